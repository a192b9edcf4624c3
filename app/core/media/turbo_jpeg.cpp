#include "core/media/turbo_jpeg.h"

#include "core/support/errors.h"

#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace ivro::turbo {

namespace {

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// One decompressor and one compressor per thread, created on first use: creating a
// handle per call costs more than decoding a small frame's header. A handle that
// has failed is thrown away: after some errors the library keeps stale state in it
// and then rejects the next, valid picture.
thread_local Handle tlsDecompressor;
thread_local Handle tlsCompressor;

tjhandle decompressor() {
    if (!tlsDecompressor)
        tlsDecompressor.reset(tjInitDecompress());
    if (!tlsDecompressor)
        throw IvroError(QStringLiteral("Could not start the JPEG decoder"));
    return tlsDecompressor.get();
}

tjhandle compressor() {
    if (!tlsCompressor)
        tlsCompressor.reset(tjInitCompress());
    if (!tlsCompressor)
        throw IvroError(QStringLiteral("Could not start the JPEG encoder"));
    return tlsCompressor.get();
}

int tjFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgba:
        return TJPF_RGBA;
    case PixelFormat::Bgra:
        return TJPF_BGRA;
    case PixelFormat::Argb:
        return TJPF_ARGB;
    case PixelFormat::Rgb:
        return TJPF_RGB;
    case PixelFormat::Gray:
        return TJPF_GRAY;
    }
    return TJPF_RGBA;
}

int tjSubsampling(Subsampling subsampling) {
    switch (subsampling) {
    case Subsampling::S444:
        return TJSAMP_444;
    case Subsampling::S422:
        return TJSAMP_422;
    case Subsampling::S420:
        return TJSAMP_420;
    case Subsampling::S440:
        return TJSAMP_440;
    case Subsampling::S411:
        return TJSAMP_411;
    case Subsampling::Gray:
        return TJSAMP_GRAY;
    }
    return TJSAMP_420;
}

Subsampling fromTjSubsampling(int value) {
    switch (value) {
    case TJSAMP_444:
        return Subsampling::S444;
    case TJSAMP_422:
        return Subsampling::S422;
    case TJSAMP_440:
        return Subsampling::S440;
    case TJSAMP_411:
        return Subsampling::S411;
    case TJSAMP_GRAY:
        return Subsampling::Gray;
    default:
        return Subsampling::S420;
    }
}

QString libraryMessage(tjhandle handle) {
    return QString::fromLatin1(tjGetErrorStr2(handle));
}

// Takes the message before the failed handle goes.
IvroError decodeFailure(const QString& text) {
    tlsDecompressor.reset();
    return IvroError(QStringLiteral("Could not decode JPEG: ") + text);
}

// The library reports a buffer that ends inside the picture data as a warning and
// fills the missing rows with grey; we treat it as the broken frame it is.
bool isPrematureEnd(tjhandle handle) {
    return libraryMessage(handle).startsWith(QLatin1String("Premature end of JPEG file"));
}

// A decode's outcome: corrupt-data warnings pass (cheap cameras pad their
// frames), errors and data that ends early throw.
void checkDecode(tjhandle handle, int result) {
    if (result == 0)
        return;
    if (tjGetErrorCode(handle) == TJERR_FATAL)
        throw decodeFailure(libraryMessage(handle));
    if (isPrematureEnd(handle))
        throw decodeFailure(QStringLiteral("data is truncated"));
}

// The library steps over a marker segment whose length field is 0 or 1 (and then
// reads its body as markers); such a header is refused here instead, as the header
// walk refuses it. Walks the segments up to the start of the picture data.
void checkMarkerSegments(QByteArrayView jpeg) {
    const qsizetype size = jpeg.size();
    auto at = [&](qsizetype i) { return quint8(jpeg[i]); };
    if (size < 4 || at(0) != 0xFF || at(1) != 0xD8)
        throw decodeFailure(QStringLiteral("not a JPEG"));
    qsizetype pos = 2;
    while (pos + 1 < size) {
        const quint8 marker = at(pos + 1);
        if (at(pos) != 0xFF || marker == 0xFF || marker == 0x00) {
            ++pos; // stray or fill bytes
            continue;
        }
        if (marker == 0xDA)
            return;
        if (marker == 0xD9)
            break;
        // Arithmetic-coded frames can code a picture of any size in a few bytes,
        // which defeats the size check below; no camera sends them.
        if (marker == 0xC9 || marker == 0xCA || marker == 0xCB || marker == 0xCD || marker == 0xCE ||
            marker == 0xCF)
            throw decodeFailure(QStringLiteral("arithmetic coding is not supported"));
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (pos + 3 >= size)
            break;
        const int length = (int(at(pos + 2)) << 8) | int(at(pos + 3));
        if (length < 2)
            throw decodeFailure(QStringLiteral("bad marker segment length"));
        pos += 2 + length;
    }
    throw decodeFailure(QStringLiteral("no picture data"));
}

} // namespace

int bytesPerPixel(PixelFormat format) {
    return tjPixelSize[tjFormat(format)];
}

qint64 minimumJpegBytes(int width, int height) {
    // Huffman coding spends at least one bit on the DC value of every 8×8 block
    // of the fullest component, whatever the quality, the tables and the scans.
    const qint64 blocks = ((qint64(width) + 7) / 8) * ((qint64(height) + 7) / 8);
    return (blocks + 7) / 8;
}

int scaledSize(int size, int num, int denom) {
    return TJSCALED(size, (tjscalingfactor{num, denom}));
}

Header readHeader(QByteArrayView jpeg) {
    checkMarkerSegments(jpeg);
    tjhandle handle = decompressor();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle, reinterpret_cast<const uchar*>(jpeg.data()),
                            static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                            &colorspace) != 0)
        throw decodeFailure(libraryMessage(handle));
    // A header cut short is only a warning to the library and leaves the size at 0.
    if (width <= 0 || height <= 0)
        throw decodeFailure(QStringLiteral("no frame header"));
    if (qint64(width) * height > kMaxPixels)
        throw IvroError(
            QStringLiteral("Could not decode JPEG: picture too large (%1 × %2)").arg(width).arg(height));
    if (jpeg.size() < minimumJpegBytes(width, height))
        throw IvroError(QStringLiteral("Could not decode JPEG: %1 bytes cannot hold %2 × %3")
                            .arg(jpeg.size())
                            .arg(width)
                            .arg(height));
    return Header{width, height, fromTjSubsampling(subsampling)};
}

void decodeInto(QByteArrayView jpeg, uchar* pixels, int width, int pitch, int height, PixelFormat format) {
    tjhandle handle = decompressor();
    const int result = tjDecompress2(handle, reinterpret_cast<const uchar*>(jpeg.data()),
                                     static_cast<unsigned long>(jpeg.size()), pixels, width, pitch, height,
                                     tjFormat(format), 0);
    checkDecode(handle, result);
}

void decodeToYuvPlanes(QByteArrayView jpeg, uchar* const planes[3], const int strides[3], int width,
                       int height) {
    tjhandle handle = decompressor();
    const int result = tjDecompressToYUVPlanes(
        handle, reinterpret_cast<const uchar*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()),
        const_cast<uchar**>(planes), width, const_cast<int*>(strides), height, 0);
    checkDecode(handle, result);
}

int yuvPlaneWidth(int plane, int width, Subsampling subsampling) {
    if (subsampling == Subsampling::Gray && plane > 0)
        return 0;
    return tjPlaneWidth(plane, width, tjSubsampling(subsampling));
}

int yuvPlaneHeight(int plane, int height, Subsampling subsampling) {
    if (subsampling == Subsampling::Gray && plane > 0)
        return 0;
    return tjPlaneHeight(plane, height, tjSubsampling(subsampling));
}

QByteArray encode(const uchar* pixels, int width, int pitch, int height, PixelFormat format,
                  const EncodeOptions& options) {
    // libjpeg-turbo 2.1.5: once a handle has written a progressive JPEG, the baseline
    // JPEGs it writes afterwards have broken Huffman data. Progressive output (rare
    // here) therefore gets a handle of its own that is dropped right after.
    Handle progressiveHandle;
    tjhandle handle = nullptr;
    if (options.progressive) {
        progressiveHandle.reset(tjInitCompress());
        handle = progressiveHandle.get();
        if (!handle)
            throw IvroError(QStringLiteral("Could not start the JPEG encoder"));
    } else {
        handle = compressor();
    }
    uchar* out = nullptr;
    unsigned long size = 0;
    const int flags = options.progressive ? TJFLAG_PROGRESSIVE : 0;
    const int result = tjCompress2(handle, pixels, width, pitch, height, tjFormat(format), &out, &size,
                                   tjSubsampling(options.subsampling), options.quality, flags);
    std::unique_ptr<uchar, decltype(&tjFree)> owned(out, &tjFree);
    if (result != 0) {
        const QString message = libraryMessage(handle);
        if (!options.progressive)
            tlsCompressor.reset();
        throw IvroError(QStringLiteral("Could not encode JPEG: ") + message);
    }
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
}

} // namespace ivro::turbo
