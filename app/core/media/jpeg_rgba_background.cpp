/*
 * Hands jpegToRgba to a pool thread; the job takes the JPEG bytes by move, since the parameter
 * dies on return.
 */
#include "core/media/jpeg_rgba_background.h"

#include "core/media/jpeg_rgba_converter.h"
#include "core/support/background_job.h"

namespace ivro {

QCoro::Task<QByteArray> decodeJpegToRgbaBackground(QByteArray jpeg, int width, int height) {
    return runInBackground(
        [jpeg = std::move(jpeg), width, height] { return jpegToRgba(jpeg, width, height); });
}

} // namespace ivro
