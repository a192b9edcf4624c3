#pragma once

#include <QByteArray>
#include <QImage>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace ivro {

// Decodes a live frame at its own pixel size into QImage::Format_RGB32, the format
// the raster painter draws fastest. Runs on the calling thread; throws IvroError
// for bytes that are not a decodable JPEG. Decodes into `reuse` when it has the
// frame's size and format and nobody else holds it, else into a new image.
QImage decodeJpegPreviewImage(const QByteArray& bytes, QImage reuse = {});

// The images a live stream's decodes gave out, kept so that one nobody shows any
// more is decoded into again: a fresh 1080p image costs its pages' first-touch
// faults every frame, more than the decode itself. UI thread only.
class JpegPreviewImagePool {
public:
    // An image only the pool still holds, or a null image.
    QImage takeFree();
    void keep(const QImage& image);

private:
    // The picture shown, the one on its way and one being decoded.
    static constexpr std::size_t kKept = 3;
    std::vector<QImage> _kept;
};

// The same decode on a pool thread: the UI thread only starts it and takes the
// image. Fails (IvroError) when the bytes cannot be decoded. With `images` the
// decode reuses a free image of it and gives the result back to it.
QCoro::Task<QImage> decodeJpegPreviewCodec(QByteArray bytes,
                                           std::shared_ptr<JpegPreviewImagePool> images = {});

} // namespace ivro
