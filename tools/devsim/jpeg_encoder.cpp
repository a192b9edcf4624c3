/*
 * Compresses pictures to JPEG through one TurboJPEG handle, and separately grows a finished JPEG
 * to a wanted size. The padding works on bytes alone and needs no encoder.
 */
#include "jpeg_encoder.h"

#include <turbojpeg.h>

namespace ivro::devsim {

JpegEncoder::JpegEncoder() : _handle(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
    if (_handle)
        tjDestroy(static_cast<tjhandle>(_handle));
}

QByteArray JpegEncoder::encode(const QImage& image, int quality) {
    if (!_handle || image.isNull())
        return {};
    // RGBX8888 has the same byte order on every machine, unlike RGB32.
    const QImage rgbx =
        image.format() == QImage::Format_RGBX8888 ? image : image.convertToFormat(QImage::Format_RGBX8888);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(static_cast<tjhandle>(_handle), rgbx.constBits(), rgbx.width(),
                               int(rgbx.bytesPerLine()), rgbx.height(), TJPF_RGBX, &out, &size, TJSAMP_420,
                               qBound(1, quality, 100), TJFLAG_FASTDCT);
    QByteArray jpeg;
    if (rc == 0)
        jpeg = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    // TurboJPEG allocated this buffer because out went in as null, so tjFree must release it,
    // after the copy above and also when compression failed.
    tjFree(out);
    return jpeg;
}

QByteArray padJpeg(const QByteArray& jpeg, qsizetype minimumSize) {
    if (jpeg.size() < 2 || jpeg.size() >= minimumSize)
        return jpeg;
    // The length field counts itself; keeping both of its bytes below 0xFF keeps
    // the whole padding free of marker bytes.
    constexpr qsizetype maxPayload = 0xFE00 - 2;
    QByteArray out;
    out.reserve(minimumSize + maxPayload + 4);
    out.append(jpeg.left(2));
    while (out.size() + (jpeg.size() - 2) < minimumSize) {
        const qsizetype wanted = qMin(maxPayload, minimumSize - out.size() - (jpeg.size() - 2));
        // The four bytes of marker and length come on top of the payload, so the result can pass
        // minimumSize slightly: with 3 bytes missing, length is 5 and the segment adds 7.
        qsizetype length = qMax<qsizetype>(wanted, 1) + 2;
        // A low byte of 0xFF moves up by one, so 0x01FF becomes 0x0200 and the segment carries one
        // more filler byte.
        if ((length & 0xFF) == 0xFF)
            ++length;
        out.append(char(0xFF));
        out.append(char(0xFE));
        out.append(char(length >> 8));
        out.append(char(length & 0xFF));
        out.append(QByteArray(length - 2, 'p'));
    }
    out.append(jpeg.mid(2));
    return out;
}

} // namespace ivro::devsim
