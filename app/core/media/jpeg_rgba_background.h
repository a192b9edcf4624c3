#pragma once

#include <QByteArray>

#include <QCoro/QCoroTask>

namespace ivro {

// jpegToRgba as a one-shot job on the thread pool; the RGBA frame (or the decode's
// failure, as IvroError) comes back on the awaiting thread. Calls are independent:
// they may overlap and share nothing but the immutable JPEG bytes.
QCoro::Task<QByteArray> decodeJpegToRgbaBackground(QByteArray jpeg, int width, int height);

} // namespace ivro
