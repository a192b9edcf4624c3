#pragma once

#include <QByteArray>
#include <QImage>

namespace ivro::devsim {

// TurboJPEG compressor kept open across frames. Not thread-safe: one per thread.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Baseline JPEG, 4:2:0, at `quality` (1..100); empty on failure.
    QByteArray encode(const QImage& image, int quality);

private:
    void* _handle = nullptr;
};

// The same picture made at least `minimumSize` bytes long by comment segments
// right after the start marker. The padding holds no 0xFF byte, so it never
// looks like a marker to a stream cutter.
QByteArray padJpeg(const QByteArray& jpeg, qsizetype minimumSize);

} // namespace ivro::devsim
