#include "core/media/jpeg_rgba_background.h"

#include "core/media/background_job.h"
#include "core/media/jpeg_rgba_converter.h"

namespace ivro {

QCoro::Task<QByteArray> decodeJpegToRgbaBackground(QByteArray jpeg, int width, int height) {
    return runInBackground(
        [jpeg = std::move(jpeg), width, height] { return jpegToRgba(jpeg, width, height); });
}

} // namespace ivro
