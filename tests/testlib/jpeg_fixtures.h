#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <initializer_list>

namespace ivro::test {

// JPEG fixtures made at test time with the app's TurboJPEG encoder.

// Bytes written out as numbers, for hand-made markers and segments.
QByteArray bytes(std::initializer_list<int> values);

struct JpegOptions {
    int quality = 92;
    bool progressive = false;
    // 4:4:4 keeps colour edges where they are, so tests can look at single pixels.
    bool fullChroma = true;
};

QByteArray encodeJpeg(const QImage& image, const JpegOptions& options = {});

// A smooth two-way gradient: every pixel differs from its neighbours a little.
QImage gradientImage(int width, int height);

// Four solid quadrants (top-left, top-right, bottom-left, bottom-right) on a
// picture whose sizes are multiples of 16, so JPEG blocks never straddle colours.
QImage quadrantImage(int width, int height, QColor topLeft = Qt::red, QColor topRight = Qt::green,
                     QColor bottomLeft = Qt::blue, QColor bottomRight = Qt::yellow);

QByteArray gradientJpeg(int width, int height, const JpegOptions& options = {});

// Decodes with Qt's own JPEG reader (not the code under test).
QImage decodeWithQt(const QByteArray& jpeg);

// The JPEG with one extra segment (marker, then the 16-bit length, then payload)
// right after its start-of-image marker. `claimedLength` overrides the length field.
QByteArray withSegmentAfterSoi(const QByteArray& jpeg, quint8 marker, const QByteArray& payload,
                               int claimedLength = -1);

// An APP1 "Exif" payload holding only an orientation entry.
QByteArray exifOrientationPayload(int orientation, bool bigEndian = false);

// Bytes of an RGBA frame as a QImage (no copy; the frame must outlive the image).
QImage rgbaFrameImage(const QByteArray& rgba, int width, int height);

// Colours count as equal when each channel is within `tolerance` (JPEG is lossy).
bool colorNear(QColor a, QColor b, int tolerance = 24);

// Bounding box of the pixels darker than `threshold` in every channel; empty if none.
QRect darkPixelBounds(const QImage& image, int threshold = 40);

} // namespace ivro::test
