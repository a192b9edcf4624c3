#include "core/media/jpeg_preview_codec.h"

#include "core/media/turbo_jpeg.h"
#include "core/support/background_job.h"

#include <QtEndian>

namespace ivro {

namespace {
// QImage::Format_RGB32 is one 32-bit 0xffRRGGBB word per pixel in machine order.
constexpr turbo::PixelFormat kRgb32Layout =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? turbo::PixelFormat::Bgra : turbo::PixelFormat::Argb;
} // namespace

QImage decodeJpegPreviewImage(const QByteArray& bytes) {
    const turbo::Header header = turbo::readHeader(bytes);
    QImage image(header.width, header.height, QImage::Format_RGB32);
    if (image.isNull())
        throw IvroError(QStringLiteral("Could not decode JPEG: out of memory"));
    turbo::decodeInto(bytes, image.bits(), header.width, int(image.bytesPerLine()), header.height,
                      kRgb32Layout);
    return image;
}

QCoro::Task<QImage> decodeJpegPreviewCodec(QByteArray bytes) {
    return runInBackground([bytes = std::move(bytes)] { return decodeJpegPreviewImage(bytes); });
}

} // namespace ivro
