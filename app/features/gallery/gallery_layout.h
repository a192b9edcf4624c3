#pragma once

#include "core/media/jpeg_dimensions.h"

#include <QSizeF>

#include <optional>

namespace ivro {

// How the gallery grid fills an available width W (logical pixels) at chrome
// scale s: 8·s between cells, 12·s padding left and right, square cells.
struct GalleryGridMetrics {
    // floor((W + 8·s) ÷ (64·s + 8·s)), clamped to 4..10.
    int columns = 4;
    // Side of one cell in logical pixels.
    double cellSide = 0;
    // The cell's width in physical pixels: what a tile decodes for.
    double tileWidthPx = 0;

    static constexpr double spacing = 8;
    static constexpr double padding = 12;
    static constexpr double minCell = 64;
    static constexpr int minColumns = 4;
    static constexpr int maxColumns = 10;
};

GalleryGridMetrics galleryGridMetrics(double availableWidth, double scale, double devicePixelRatio);

// Width a tile decodes its picture at: wide enough to cover the cell when the
// picture's size is known (galleryCoverCacheWidth), else the cell's width;
// always 1..4096.
int galleryTileDecodeWidth(std::optional<JpegDimensions> size, double tileWidthPx);

// Width the preview page decodes photos at: twice the window's longest side in
// physical pixels, 1..4096.
int previewPhotoCacheWidth(QSizeF windowLogicalSize, double devicePixelRatio);

// The largest box of `aspect` (width ÷ height) inside `box`; empty when the box
// or the aspect is not a positive finite size.
QSizeF fittedVideoSize(QSizeF box, double aspect);

} // namespace ivro
