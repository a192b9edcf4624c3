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

QImage decodeJpegPreviewImage(const QByteArray& bytes, QImage reuse) {
    const turbo::Header header = turbo::readHeader(bytes);
    // isDetached: nobody else holds it, so bits() below writes in place.
    const bool fits = reuse.size() == QSize(header.width, header.height) &&
                      reuse.format() == QImage::Format_RGB32 && reuse.isDetached();
    QImage image = fits ? std::move(reuse) : QImage(header.width, header.height, QImage::Format_RGB32);
    if (image.isNull())
        throw IvroError(QStringLiteral("Could not decode JPEG: out of memory"));
    turbo::decodeInto(bytes, image.bits(), header.width, int(image.bytesPerLine()), header.height,
                      kRgb32Layout);
    return image;
}

QImage JpegPreviewImagePool::takeFree() {
    for (auto it = _kept.begin(); it != _kept.end(); ++it) {
        if (it->isDetached()) {
            QImage free = std::move(*it);
            _kept.erase(it);
            return free;
        }
    }
    return {};
}

void JpegPreviewImagePool::keep(const QImage& image) {
    if (image.isNull())
        return;
    if (_kept.size() == kKept)
        _kept.erase(_kept.begin());
    _kept.push_back(image);
}

QCoro::Task<QImage> decodeJpegPreviewCodec(QByteArray bytes, std::shared_ptr<JpegPreviewImagePool> images) {
    // Handed over, not shared: the pool lets go of the image before the pool
    // thread writes into it.
    QImage reuse = images ? images->takeFree() : QImage();
    auto job = [bytes = std::move(bytes), reuse = std::move(reuse)]() mutable {
        return decodeJpegPreviewImage(bytes, std::move(reuse));
    };
    QImage image = co_await runInBackground(std::move(job));
    if (images)
        images->keep(image);
    co_return image;
}

} // namespace ivro
