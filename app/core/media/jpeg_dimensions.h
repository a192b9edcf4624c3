#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ivro {

// A JPEG's pixel size as its frame header states it (each 1..65535).
struct JpegDimensions {
    int width = 0;
    int height = 0;

    bool operator==(const JpegDimensions&) const = default;
};

// Walks the marker segments up to the first baseline or progressive frame header.
// Never decodes and never fails: anything malformed or truncated gives none.
std::optional<JpegDimensions> readJpegDimensions(QByteArrayView bytes);

// The same walk over the first 64 KiB of a file. Synchronous; none on any I/O error.
std::optional<JpegDimensions> readJpegDimensionsFromFile(const QString& path);

// Width (1..4096) at which a gallery tile decodes its picture: at least as tall as
// the tile is wide, so wide pictures are decoded wider than the tile.
int galleryCoverCacheWidth(double imageHeight, double imageWidth, double targetWidth);

} // namespace ivro
