/*
 * Decodes a picture no wider than the caller needs. decodeJpegFileAtWidth reads the file, measures
 * the picture, passes the size to the caller's function and decodes at the width it returns. JPEG
 * bytes go on to decodeJpegAtWidth, which lets the decoder shrink by eighths and resamples the
 * remainder; other recognised formats are decoded whole and then scaled.
 */
#include "core/media/jpeg_scaled_decode.h"

#include "core/media/photo_format.h"
#include "core/media/turbo_jpeg.h"
#include "core/support/tasks.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace ivro {

namespace {
// QImage::Format_RGB32 is one 32-bit 0xffRRGGBB word per pixel in machine order.
constexpr turbo::PixelFormat kRgb32Layout =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? turbo::PixelFormat::Bgra : turbo::PixelFormat::Argb;

// Same limit as the header walk: the frame header sits within the first 64 KiB.
constexpr qsizetype kHeaderBytes = 64 * 1024;
// A photo of the largest decodable size is far below this; a bigger file is not one.
constexpr qint64 kMaxFileBytes = qint64(256) * 1024 * 1024;
} // namespace

JpegScale jpegScaleForWidth(int imageWidth, int targetWidth) {
    // Tried from the smallest step up, so the first one that covers the target decodes the fewest
    // pixels. For a picture 1920 wide and a target of 700, the steps give 240, 480 and 720, so the
    // result is {3, 8}.
    for (int num = 1; num < 8; ++num) {
        if (turbo::scaledSize(imageWidth, num, 8) >= targetWidth)
            return {num, 8};
    }
    return {8, 8};
}

QImage decodeJpegAtWidth(const QByteArray& jpeg, int width) {
    const turbo::Header header = turbo::readHeader(jpeg);
    // Zero and negative widths become 1, and widths beyond the picture's become its own, so
    // nothing is enlarged.
    const int target = std::clamp(width, 1, header.width);
    const JpegScale scale = jpegScaleForWidth(header.width, target);
    const int decodedWidth = turbo::scaledSize(header.width, scale.num, scale.denom);
    const int decodedHeight = turbo::scaledSize(header.height, scale.num, scale.denom);
    QImage image(decodedWidth, decodedHeight, QImage::Format_RGB32);
    if (image.isNull())
        throw IvroError(QStringLiteral("Could not decode JPEG: out of memory"));
    turbo::decodeInto(jpeg, image.bits(), decodedWidth, int(image.bytesPerLine()), decodedHeight,
                      kRgb32Layout);
    if (decodedWidth == target)
        return image;
    // Taken from the full size, not the decoded one, so the decoder's rounding does not carry
    // over: 1920 × 1080 at 700 gives 393.75, so 394. The floor of 1 keeps a very flat picture from
    // losing its only row.
    const int targetHeight = std::max(1, int(std::lround(double(header.height) * target / header.width)));
    return image.scaled(target, targetHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

DecodedJpegFile decodeJpegFileAtWidth(const QString& path,
                                      const std::function<int(std::optional<JpegDimensions>)>& widthFor) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IvroError(
            QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // Checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > kMaxFileBytes)
        throw IvroError(
            QStringLiteral("Could not read %1: file too large").arg(QDir::toNativeSeparators(path)));
    const QByteArray bytes = file.readAll();
    DecodedJpegFile decoded;
    const std::optional<PhotoFormat> format = detectPhotoFormat(bytes);
    // Bytes of no recognised format take the JPEG path below, where the decoder throws for them.
    if (format && *format != PhotoFormat::jpeg) {
        // Lossless photos have no scaled decode: the whole picture, then one smooth step.
        const QImage full = decodePhoto(bytes);
        decoded.dimensions = JpegDimensions{full.width(), full.height()};
        const int width = std::clamp(widthFor(decoded.dimensions), 1, full.width());
        decoded.image =
            width == full.width()
                ? full
                : full.scaledToWidth(width, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
        return decoded;
    }
    // The min keeps first() within a file shorter than the limit; only the measuring is bounded,
    // the decode gets all the bytes.
    decoded.dimensions =
        readJpegDimensions(QByteArrayView(bytes).first(std::min(bytes.size(), kHeaderBytes)));
    decoded.image = decodeJpegAtWidth(bytes, widthFor(decoded.dimensions));
    return decoded;
}

} // namespace ivro
