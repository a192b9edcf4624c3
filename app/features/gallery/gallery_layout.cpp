/*
 * Turns window and picture sizes into grid cells, decode widths and video boxes, using plain
 * calculations that keep no state.
 */
#include "features/gallery/gallery_layout.h"

#include <algorithm>
#include <cmath>

namespace ivro {

namespace {
int roundClamped(double value, int low, int high) {
    const double rounded = std::round(value);
    // Written as a negation so that NaN, which fails every comparison, also ends up at low.
    if (!(rounded >= low))
        return low;
    return rounded > high ? high : int(rounded);
}
} // namespace

GalleryGridMetrics galleryGridMetrics(double availableWidth, double s, double devicePixelRatio) {
    using M = GalleryGridMetrics;
    GalleryGridMetrics metrics;
    // At scale 1, a width of 400 gives 408 / 72 = 5.67, so 5 columns, and each cell is (400 - 24 -
    // 32) / 5 = 68.8 wide.
    const double raw = std::floor((availableWidth + M::spacing * s) / ((M::minCell + M::spacing) * s));
    metrics.columns = std::isfinite(raw) ? int(std::clamp(raw, double(M::minColumns), double(M::maxColumns)))
                                         : M::minColumns;
    const int c = metrics.columns;
    metrics.cellSide = std::max(0.0, (availableWidth - 2 * M::padding * s - (c - 1) * M::spacing * s) / c);
    metrics.tileWidthPx = metrics.cellSide * devicePixelRatio;
    return metrics;
}

int galleryTileDecodeWidth(std::optional<JpegDimensions> size, double tileWidthPx) {
    if (size)
        return galleryCoverCacheWidth(size->height, size->width, tileWidthPx);
    return roundClamped(tileWidthPx, 1, 4096);
}

int previewPhotoCacheWidth(QSizeF windowLogicalSize, double devicePixelRatio) {
    const double longest = std::max(windowLogicalSize.width(), windowLogicalSize.height());
    return roundClamped(longest * devicePixelRatio * 2, 1, 4096);
}

QSizeF fittedVideoSize(QSizeF box, double aspect) {
    const double w = box.width();
    const double h = box.height();
    if (!(w > 0) || !(h > 0) || !(aspect > 0) || !std::isfinite(aspect))
        return {0, 0};
    // A 16:9 video in a 400 by 300 box is wider than the box, so it becomes 400 by 225.
    if (aspect > w / h)
        return {w, w / aspect};
    return {aspect * h, h};
}

} // namespace ivro
