/*
 * Copies 32-bit pixels through a precomputed index map and paints solid rectangles. gatherPixels
 * first asks whether output rows are unbroken source runs, then either copies row by row or looks
 * up each pixel. Bounds are not checked here, so map terms, strides and rectangles must fit the
 * caller's buffers.
 */
#include "core/media/rgba_pixel_map.h"

#include <algorithm>
#include <cstring>

namespace ivro {

bool PixelMap::rowsAreContiguous() const {
    for (int u = 1; u < width; ++u) {
        // Terms 5, 6, 7 pass; a mirrored 7, 6, 5 fails at u = 1, where 8 is needed.
        if (colTerm[size_t(u)] != colTerm[0] + u)
            return false;
    }
    return true;
}

void gatherPixels(const quint32* src, const PixelMap& map, quint32* dst, qsizetype dstStride) {
    // With width 0 the contiguity test passes, and the copy would then read colTerm[0] of an empty
    // vector.
    if (map.width <= 0 || map.height <= 0)
        return;
    if (map.rowsAreContiguous()) {
        for (int v = 0; v < map.height; ++v)
            std::memcpy(dst + v * dstStride, src + map.colTerm[0] + map.rowTerm[size_t(v)],
                        size_t(map.width) * sizeof(quint32));
        return;
    }
    // Quarter turns read the source down its columns; working in small tiles keeps
    // the source rows a tile touches in the cache.
    constexpr int kTile = 32;
    for (int v0 = 0; v0 < map.height; v0 += kTile) {
        const int v1 = std::min(v0 + kTile, map.height);
        for (int u0 = 0; u0 < map.width; u0 += kTile) {
            const int u1 = std::min(u0 + kTile, map.width);
            for (int v = v0; v < v1; ++v) {
                const quint32* row = src + map.rowTerm[size_t(v)];
                quint32* out = dst + v * dstStride;
                for (int u = u0; u < u1; ++u)
                    out[u] = row[map.colTerm[size_t(u)]];
            }
        }
    }
}

void fillPixels(quint32* pixels, qsizetype stride, int x0, int y0, int x1, int y1, quint32 value) {
    for (int y = y0; y < y1; ++y)
        std::fill(pixels + y * stride + x0, pixels + y * stride + x1, value);
}

} // namespace ivro
