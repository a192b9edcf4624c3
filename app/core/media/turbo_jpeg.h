#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace ivro::turbo {

// Thin layer over libjpeg-turbo's TurboJPEG API. Every function may run on any
// thread: each thread keeps its own codec handles. Failures throw IvroError with a
// text fit for a status line.

enum class PixelFormat {
    Rgba, // bytes R, G, B, A; alpha 255 when decoding
    Bgra, // bytes B, G, R, A; QImage::Format_RGB32 on little-endian machines
    Argb, // bytes A, R, G, B; QImage::Format_RGB32 on big-endian machines
    Rgb,  // bytes R, G, B
    Gray,
};

int bytesPerPixel(PixelFormat format);

// How the JPEG stores its two colour planes: at full size (444), half width
// (422), half width and height (420), half height (440), quarter width (411),
// or not at all (Gray).
enum class Subsampling { S444, S422, S420, S440, S411, Gray };

struct Header {
    int width = 0;
    int height = 0;
    Subsampling subsampling = Subsampling::S420;
};

// Pictures above this many pixels are refused before any memory is taken for them:
// a lying frame header must not make us allocate gigabytes.
inline constexpr qint64 kMaxPixels = qint64(8192) * 8192;

// The fewest bytes a Huffman-coded picture of this size can take. A frame with
// less claims a size its data cannot hold (a corrupt header); decoding it would
// spend the whole picture's memory and time on grey.
qint64 minimumJpegBytes(int width, int height);

// The picture's size and subsampling. Refuses what decodeInto must not be given:
// malformed marker segments, arithmetic coding, no frame header, more than
// kMaxPixels, or fewer bytes than minimumJpegBytes.
Header readHeader(QByteArrayView jpeg);

// Decodes into caller memory of `pitch` bytes per row. `width` × `height` must be
// the picture's own size or one of the library's scaled sizes (see scaledSize).
// Corrupt-data warnings are tolerated (cheap cameras pad their frames); a picture
// whose data ends early is an error.
void decodeInto(QByteArrayView jpeg, uchar* pixels, int width, int pitch, int height, PixelFormat format);

// Decodes into the JPEG's own planar YUV (full-range BT.601, the JPEG's
// subsampling, no colour conversion): plane 0 is Y, 1 is Cb, 2 is Cr, each
// yuvPlaneWidth × yuvPlaneHeight bytes at `strides[i]` bytes per row. A
// greyscale picture writes plane 0 only. Size rules and errors as decodeInto.
void decodeToYuvPlanes(QByteArrayView jpeg, uchar* const planes[3], const int strides[3], int width,
                       int height);
int yuvPlaneWidth(int plane, int width, Subsampling subsampling);
int yuvPlaneHeight(int plane, int height, Subsampling subsampling);

// Size of a decode at num/denom of the full size (denom 1, 2, 4 or 8).
int scaledSize(int size, int num, int denom);

struct EncodeOptions {
    int quality = 85;
    Subsampling subsampling = Subsampling::S420;
    bool progressive = false;
};

QByteArray encode(const uchar* pixels, int width, int pitch, int height, PixelFormat format,
                  const EncodeOptions& options);

} // namespace ivro::turbo
