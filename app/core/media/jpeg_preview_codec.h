#pragma once

#include <QByteArray>
#include <QImage>

#include <QCoro/QCoroTask>

namespace ivro {

// Decodes a live frame at its own pixel size into QImage::Format_RGB32, the format
// the raster painter draws fastest. Runs on the calling thread; throws IvroError
// for bytes that are not a decodable JPEG.
QImage decodeJpegPreviewImage(const QByteArray& bytes);

// The same decode on a pool thread: the UI thread only starts it and takes the
// image. Fails (IvroError) when the bytes cannot be decoded.
QCoro::Task<QImage> decodeJpegPreviewCodec(QByteArray bytes);

} // namespace ivro
