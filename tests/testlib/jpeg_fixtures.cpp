/*
 * Draws test pictures, encodes them through the app's TurboJPEG wrapper and builds raw segments to
 * splice into the result. The pieces chain: a picture goes through encodeJpeg, can gain a segment
 * in withSegmentAfterSoi, and once decoded is measured with colorNear or darkPixelBounds. The
 * functions share no state.
 */
#include "testlib/jpeg_fixtures.h"

#include "core/media/turbo_jpeg.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <cstdlib>

namespace ivro::test {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray encodeJpeg(const QImage& image, const JpegOptions& options) {
    // Fixes the bytes in memory to the order R, G, B, A, which the Rgba pixel format below relies
    // on whatever format the caller's image has.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    turbo::EncodeOptions encode;
    encode.quality = options.quality;
    encode.progressive = options.progressive;
    encode.subsampling = options.fullChroma ? turbo::Subsampling::S444 : turbo::Subsampling::S420;
    return turbo::encode(rgba.constBits(), rgba.width(), int(rgba.bytesPerLine()), rgba.height(),
                         turbo::PixelFormat::Rgba, encode);
}

QImage gradientImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Dividing by the size less one makes the last column reach 255: at width 17, x = 8 gives
        // 127 and x = 16 gives 255. The max keeps a width or height of 1 from dividing by zero.
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 128);
    }
    return image;
}

QImage quadrantImage(int width, int height, QColor topLeft, QColor topRight, QColor bottomLeft,
                     QColor bottomRight) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // The image starts uninitialised, so the four rectangles must cover it. The right and bottom
    // ones take the remainder: width 33 splits into 16 and 17.
    const int hw = width / 2;
    const int hh = height / 2;
    painter.fillRect(0, 0, hw, hh, topLeft);
    painter.fillRect(hw, 0, width - hw, hh, topRight);
    painter.fillRect(0, hh, hw, height - hh, bottomLeft);
    painter.fillRect(hw, hh, width - hw, height - hh, bottomRight);
    return image;
}

QByteArray gradientJpeg(int width, int height, const JpegOptions& options) {
    return encodeJpeg(gradientImage(width, height), options);
}

QImage decodeWithQt(const QByteArray& jpeg) {
    QImage image;
    // Bytes the reader rejects leave a null image, which stays null through the conversion.
    image.loadFromData(jpeg, "JPEG");
    return image.convertToFormat(QImage::Format_RGB32);
}

QByteArray withSegmentAfterSoi(const QByteArray& jpeg, quint8 marker, const QByteArray& payload,
                               int claimedLength) {
    // The length field counts its own two bytes, so a 32-byte payload gives 34, written 00 22.
    // Zero is a claim too; only a negative value means "compute it".
    const int length = claimedLength >= 0 ? claimedLength : int(payload.size()) + 2;
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    segment.append(char((length >> 8) & 0xFF)).append(char(length & 0xFF));
    segment.append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray exifOrientationPayload(int orientation, bool bigEndian) {
    auto u16 = [&](quint16 v) {
        QByteArray b(2, 0);
        if (bigEndian)
            qToBigEndian(v, b.data());
        else
            qToLittleEndian(v, b.data());
        return b;
    };
    auto u32 = [&](quint32 v) {
        QByteArray b(4, 0);
        if (bigEndian)
            qToBigEndian(v, b.data());
        else
            qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray tiff = bigEndian ? QByteArray("MM") : QByteArray("II");
    // The first directory is at offset 8, directly after this header of 2 + 2 + 4 bytes.
    tiff += u16(42) + u32(8);
    tiff += u16(1);                                                             // one entry
    // The value fills the first half of a four-byte field in both byte orders. A big-endian u32(6)
    // would put 00 00 there instead.
    tiff += u16(0x0112) + u16(3) + u32(1) + u16(quint16(orientation)) + u16(0); // SHORT, padded
    tiff += u32(0);                                                             // no next directory
    // The explicit 6 keeps both NUL bytes; without it the text would end after "Exif".
    return QByteArray("Exif\0\0", 6) + tiff;
}

QImage rgbaFrameImage(const QByteArray& rgba, int width, int height) {
    return QImage(reinterpret_cast<const uchar*>(rgba.constData()), width, height, width * 4,
                  QImage::Format_RGBA8888);
}

bool colorNear(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QRect darkPixelBounds(const QImage& image, int threshold) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < threshold && c.green() < threshold && c.blue() < threshold)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

} // namespace ivro::test
