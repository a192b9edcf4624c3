#include "core/media/turbo_jpeg.h"

#include "core/support/tasks.h"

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
// handle per call costs more than decoding a small frame's header.
tjhandle decompressor() {
    thread_local Handle handle(tjInitDecompress());
    if (!handle)
        throw IvroError(QStringLiteral("Could not start the JPEG decoder"));
    return handle.get();
}

tjhandle compressor() {
    thread_local Handle handle(tjInitCompress());
    if (!handle)
        throw IvroError(QStringLiteral("Could not start the JPEG encoder"));
    return handle.get();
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
    case TJSAMP_GRAY:
        return Subsampling::Gray;
    default:
        return Subsampling::S420;
    }
}

QString libraryMessage(tjhandle handle) {
    return QString::fromLatin1(tjGetErrorStr2(handle));
}

IvroError decodeError(tjhandle handle) {
    return IvroError(QStringLiteral("Could not decode JPEG: ") + libraryMessage(handle));
}

// The library reports a buffer that ends inside the picture data as a warning and
// fills the missing rows with grey; we treat it as the broken frame it is.
bool isPrematureEnd(tjhandle handle) {
    return libraryMessage(handle).startsWith(QLatin1String("Premature end of JPEG file"));
}

} // namespace

int bytesPerPixel(PixelFormat format) {
    return tjPixelSize[tjFormat(format)];
}

int scaledSize(int size, int num, int denom) {
    return TJSCALED(size, (tjscalingfactor{num, denom}));
}

Header readHeader(QByteArrayView jpeg) {
    if (jpeg.isEmpty())
        throw IvroError(QStringLiteral("Could not decode JPEG: no data"));
    tjhandle handle = decompressor();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle, reinterpret_cast<const uchar*>(jpeg.data()),
                            static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                            &colorspace) != 0)
        throw decodeError(handle);
    // A header cut short is only a warning to the library and leaves the size at 0.
    if (width <= 0 || height <= 0)
        throw IvroError(QStringLiteral("Could not decode JPEG: no frame header"));
    if (qint64(width) * height > kMaxPixels)
        throw IvroError(
            QStringLiteral("Could not decode JPEG: picture too large (%1 × %2)").arg(width).arg(height));
    return Header{width, height, fromTjSubsampling(subsampling)};
}

void decodeInto(QByteArrayView jpeg, uchar* pixels, int width, int pitch, int height, PixelFormat format) {
    tjhandle handle = decompressor();
    const int result = tjDecompress2(handle, reinterpret_cast<const uchar*>(jpeg.data()),
                                     static_cast<unsigned long>(jpeg.size()), pixels, width, pitch, height,
                                     tjFormat(format), 0);
    if (result == 0)
        return;
    if (tjGetErrorCode(handle) == TJERR_FATAL)
        throw decodeError(handle);
    if (isPrematureEnd(handle))
        throw IvroError(QStringLiteral("Could not decode JPEG: data is truncated"));
}

QByteArray encode(const uchar* pixels, int width, int pitch, int height, PixelFormat format,
                  const EncodeOptions& options) {
    tjhandle handle = compressor();
    uchar* out = nullptr;
    unsigned long size = 0;
    const int flags = options.progressive ? TJFLAG_PROGRESSIVE : 0;
    const int result = tjCompress2(handle, pixels, width, pitch, height, tjFormat(format), &out, &size,
                                   tjSubsampling(options.subsampling), options.quality, flags);
    std::unique_ptr<uchar, decltype(&tjFree)> owned(out, &tjFree);
    if (result != 0)
        throw IvroError(QStringLiteral("Could not encode JPEG: ") + libraryMessage(handle));
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
}

} // namespace ivro::turbo
