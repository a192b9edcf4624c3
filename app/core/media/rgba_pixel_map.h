#pragma once

#include <QtGlobal>

#include <vector>

namespace ivro {

// A re-arrangement of 32-bit pixels in which output pixel (u, v) comes from source
// pixel colTerm[u] + rowTerm[v] (an index into the source, row-major). Any mix of
// flips, quarter turns, crops and nearest-neighbour resizes has this form, because
// each source coordinate follows only one of u and v; one gather then does them all
// at once, touching only the pixels that end up in the output.
struct PixelMap {
    int width = 0;
    int height = 0;
    std::vector<qint64> colTerm;
    std::vector<qint64> rowTerm;

    // `sourceOf(u, v)` gives the source (x, y) of an output pixel; it is asked only
    // for the first row and the first column.
    template <typename SourceOf>
    static PixelMap build(int width, int height, int sourceWidth, SourceOf sourceOf) {
        PixelMap map;
        map.width = width;
        map.height = height;
        map.colTerm.resize(size_t(width));
        map.rowTerm.resize(size_t(height));
        auto index = [&](int u, int v) {
            const auto [x, y] = sourceOf(u, v);
            return qint64(y) * sourceWidth + x;
        };
        const qint64 origin = index(0, 0);
        for (int u = 0; u < width; ++u)
            map.colTerm[size_t(u)] = index(u, 0);
        for (int v = 0; v < height; ++v)
            map.rowTerm[size_t(v)] = index(0, v) - origin;
        return map;
    }

    // Rows of the output are plain runs of the source (no mirror, no turn, no resize
    // across a row).
    bool rowsAreContiguous() const;
};

// Fills `dst` (rows of `dstStride` pixels) through the map.
void gatherPixels(const quint32* src, const PixelMap& map, quint32* dst, qsizetype dstStride);

// Paints columns x0..x1-1 of rows y0..y1-1 with one pixel value.
void fillPixels(quint32* pixels, qsizetype stride, int x0, int y0, int x1, int y1, quint32 value);

} // namespace ivro
