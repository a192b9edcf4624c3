#include "core/media/jpeg_dimensions.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace ivro {

namespace {

constexpr qint64 kHeaderReadLimit = 64 * 1024;

int bigEndian16(QByteArrayView bytes, qsizetype at) {
    return (int(quint8(bytes[at])) << 8) | int(quint8(bytes[at + 1]));
}

// Rounds half away from zero and clamps, treating NaN as the low end.
int roundClamped(double value, int low, int high) {
    const double rounded = std::round(value);
    if (!(rounded >= low))
        return low;
    if (rounded > high)
        return high;
    return int(rounded);
}

} // namespace

std::optional<JpegDimensions> readJpegDimensions(QByteArrayView bytes) {
    const qsizetype length = bytes.size();
    if (length < 10 || quint8(bytes[0]) != 0xFF || quint8(bytes[1]) != 0xD8)
        return std::nullopt;

    qsizetype pos = 2;
    while (pos + 1 < length) {
        if (quint8(bytes[pos]) != 0xFF) {
            // Stray bytes between segments are stepped over one at a time.
            ++pos;
            continue;
        }
        const quint8 marker = quint8(bytes[pos + 1]);
        if (marker == 0xD9)
            return std::nullopt;
        // Only baseline and progressive frames count: the other frame types are not
        // decodable by the pictures' consumers, so they are walked past like any segment.
        if (marker == 0xC0 || marker == 0xC2) {
            if (pos + 8 >= length)
                return std::nullopt;
            const int height = bigEndian16(bytes, pos + 5);
            const int width = bigEndian16(bytes, pos + 7);
            if (width == 0 || height == 0)
                return std::nullopt;
            return JpegDimensions{width, height};
        }
        if (pos + 3 >= length)
            return std::nullopt;
        const int segmentLength = bigEndian16(bytes, pos + 2);
        if (segmentLength < 2)
            return std::nullopt;
        pos += 2 + segmentLength;
    }
    return std::nullopt;
}

std::optional<JpegDimensions> readJpegDimensionsFromFile(const QString& path) {
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 length = file.size();
    if (length < 10)
        return std::nullopt;
    const QByteArray head = file.read(std::min(length, kHeaderReadLimit));
    if (head.isEmpty())
        return std::nullopt;
    return readJpegDimensions(head);
}

int galleryCoverCacheWidth(double imageHeight, double imageWidth, double targetWidth) {
    constexpr int kMaxWidth = 4096;
    if (!(targetWidth > 0))
        return 1;
    if (!(imageWidth > 0) || !(imageHeight > 0))
        return roundClamped(targetWidth, 1, kMaxWidth);
    double ratio = imageWidth / imageHeight;
    // Portrait and square pictures are decoded at the tile width.
    if (!(ratio >= 1))
        ratio = 1;
    return roundClamped(targetWidth * ratio, 1, kMaxWidth);
}

} // namespace ivro
