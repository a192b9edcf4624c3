/*
 * Finds the orientation in two nested walks. jpegExifOrientation steps through the JPEG segments
 * to an Exif block, and orientationFromTiff searches the first directory of the TIFF data inside
 * it through TiffReader, which handles both byte orders. Offsets taken from the data are checked
 * with has() before they are read. An unusable block gives no value, and the outer walk falls back
 * to 1.
 */
#include "core/media/jpeg_exif_orientation.h"

#include <optional>

namespace ivro {

namespace {

constexpr int kOrientationTag = 0x0112;
constexpr int kTypeShort = 3;

class TiffReader {
public:
    explicit TiffReader(QByteArrayView data) : _data(data) {}

    bool readByteOrder() {
        // Eight bytes are the whole TIFF header: order mark, the number 42 and the directory
        // offset. This check also covers the caller's u32(4).
        if (_data.size() < 8)
            return false;
        if (_data[0] == 'I' && _data[1] == 'I')
            _bigEndian = false;
        else if (_data[0] == 'M' && _data[1] == 'M')
            _bigEndian = true;
        else
            return false;
        return u16(2) == 42;
    }

    // 64-bit sums, because a 32-bit offset from the data plus a count could wrap in 32 bits and
    // pass.
    bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at + count <= _data.size(); }

    // Callers check has() first.
    quint32 u16(qint64 at) const {
        const quint32 a = quint8(_data[at]);
        const quint32 b = quint8(_data[at + 1]);
        return _bigEndian ? (a << 8 | b) : (b << 8 | a);
    }
    quint32 u32(qint64 at) const {
        // Named for the big-endian case. Little-endian 08 00 00 00 gives hi = 8 and lo = 0, which
        // the swapped return combines to 8.
        const quint32 hi = u16(at);
        const quint32 lo = u16(at + 2);
        return _bigEndian ? (hi << 16 | lo) : (lo << 16 | hi);
    }

private:
    QByteArrayView _data;
    bool _bigEndian = false;
};

std::optional<int> orientationFromTiff(QByteArrayView tiff) {
    TiffReader reader(tiff);
    if (!reader.readByteOrder())
        return std::nullopt;
    const qint64 ifd = reader.u32(4);
    if (!reader.has(ifd, 2))
        return std::nullopt;
    const quint32 count = reader.u16(ifd);
    for (quint32 i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 starts
        // at 22.
        const qint64 entry = ifd + 2 + qint64(i) * 12;
        if (!reader.has(entry, 12))
            return std::nullopt;
        if (reader.u16(entry) != kOrientationTag)
            continue;
        if (reader.u16(entry + 2) != kTypeShort)
            return std::nullopt;
        // A SHORT sits in the first two bytes of the four-byte value field in either byte order,
        // so u16 is right here and u32 would not be.
        const int value = int(reader.u16(entry + 8));
        if (value < 1 || value > 8)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

int be16(QByteArrayView bytes, qint64 at) {
    return (int(quint8(bytes[at])) << 8) | int(quint8(bytes[at + 1]));
}

} // namespace

int jpegExifOrientation(QByteArrayView jpeg) {
    const qint64 length = jpeg.size();
    if (length < 4 || quint8(jpeg[0]) != 0xFF || quint8(jpeg[1]) != 0xD8)
        return 1;
    qint64 pos = 2;
    while (pos + 4 <= length) {
        if (quint8(jpeg[pos]) != 0xFF)
            return 1;
        const quint8 marker = quint8(jpeg[pos + 1]);
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        // EXIF sits before the picture data; once the scan starts there is none.
        if (marker == 0xDA || marker == 0xD9)
            return 1;
        const int segmentLength = be16(jpeg, pos + 2);
        if (segmentLength < 2)
            return 1;
        // The length is at least 2 and the loop guarantees four bytes, so payloadEnd is never
        // below payload.
        const qint64 payload = pos + 4;
        // A segment that claims more than the buffer holds is read only as far as the buffer goes.
        const qint64 payloadEnd = std::min(pos + 2 + segmentLength, length);
        static constexpr char kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
        // APP1 also carries other data such as XMP, hence the identifier check. A block without a
        // usable orientation does not end the walk.
        if (marker == 0xE1 && payloadEnd - payload >= 6 &&
            jpeg.sliced(payload, 6) == QByteArrayView(kExifId, sizeof(kExifId))) {
            if (auto orientation = orientationFromTiff(jpeg.sliced(payload + 6, payloadEnd - payload - 6)))
                return *orientation;
        }
        // The length counts its own two bytes but not the marker: from 2, a length of 16 leads to
        // 20.
        pos += 2 + segmentLength;
    }
    return 1;
}

} // namespace ivro
