/*
 * Converts a picture to 32-bit RGB and compresses it in a background job, so the awaiting code
 * only receives the finished bytes.
 */
#include "core/media/image_jpeg.h"

#include "core/media/turbo_jpeg.h"
#include "core/support/background_job.h"

namespace ivro {

QCoro::Task<QByteArray> encodeImageAsJpeg(QImage image, int quality) {
    // The job holds its own QImage, which shares the pixels by reference count, so they outlive
    // whatever the caller does with its copy.
    auto job = [image, quality] {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        // RGB32 is B, G, R, A in memory on little-endian machines.
        return turbo::encode(rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                             QSysInfo::ByteOrder == QSysInfo::LittleEndian ? turbo::PixelFormat::Bgra
                                                                           : turbo::PixelFormat::Argb,
                             turbo::EncodeOptions{.quality = quality});
    };
    const QByteArray jpeg = co_await runInBackground(std::move(job));
    co_return jpeg;
}

} // namespace ivro
