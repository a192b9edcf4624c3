#pragma once

#include "core/media/jpeg_dimensions.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace ivro {

// A DCT scaling step of the decoder: num / 8 of the full size.
struct JpegScale {
    int num = 8;
    int denom = 8;
    bool operator==(const JpegScale&) const = default;
};

// The smallest eighth step at which a picture `imageWidth` wide decodes at least
// `targetWidth` wide (8/8 when the target is not below the picture's width).
JpegScale jpegScaleForWidth(int imageWidth, int targetWidth);

// Decodes a JPEG straight at about `width` pixels wide, height in proportion, as
// QImage::Format_RGB32: the decoder scales while it decodes (never the full
// picture first), and a smooth step makes up the rest. Never wider than the
// picture itself. Any thread; throws IvroError for bytes that do not decode.
QImage decodeJpegAtWidth(const QByteArray& jpeg, int width);

// A picture file (JPEG, PNG or TIFF) decoded at the width `widthFor` picks from its header's size
// (none when the header cannot be measured). Any thread; throws IvroError when
// the file cannot be read or decoded.
struct DecodedJpegFile {
    QImage image;
    std::optional<JpegDimensions> dimensions;
};
DecodedJpegFile decodeJpegFileAtWidth(const QString& path,
                                      const std::function<int(std::optional<JpegDimensions>)>& widthFor);

} // namespace ivro
