#pragma once

#include <QByteArray>
#include <QImage>

#include <QCoro/QCoroTask>

namespace ivro {

// A decoded picture (any QImage format) as a JPEG at `quality`, on the thread
// pool; empty when it cannot be encoded. For sources whose pictures are not
// JPEGs to begin with (a decoded H.264 stream): photos and thumbnails.
QCoro::Task<QByteArray> encodeImageAsJpeg(QImage image, int quality = 92);

} // namespace ivro
