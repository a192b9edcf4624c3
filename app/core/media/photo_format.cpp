/*
 * Encodes, decodes, measures and recognises photos as JPEG, PNG or TIFF, working on bytes in
 * memory. The signature at the start of the bytes picks the branch: libjpeg-turbo wrappers for
 * JPEG, Qt for PNG, libtiff for TIFF. libtiff expects a file, so a set of callbacks lets it read,
 * write and seek in a TiffMemory instead. Encoding and decoding report failure as IvroError, while
 * the size queries and the resolution rewrite return none. The file variants load the whole file
 * and hand it to the byte versions.
 */
#include "core/media/photo_format.h"

#include "core/media/turbo_jpeg.h"
#include "core/support/errors.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <tiffio.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

namespace ivro {

namespace {

// libtiff reads and writes through these, so a photo never needs a file of its own.
struct TiffMemory {
    // Shares its buffer with the QByteArray it was made from until the first write detaches it, so
    // the caller's bytes stay unchanged.
    QByteArray bytes;
    // Offset of the next read or write; a seek may leave it beyond the end.
    qint64 at = 0;
};

tmsize_t tiffRead(thandle_t handle, void* data, tmsize_t size) {
    auto* m = static_cast<TiffMemory*>(handle);
    // A read near the end is cut short: with 10 bytes and `at` 8, a request for 4 gives 2. Beyond
    // the end the difference is negative and becomes 0.
    const qint64 n = std::max<qint64>(0, std::min<qint64>(size, m->bytes.size() - m->at));
    if (n > 0)
        std::memcpy(data, m->bytes.constData() + m->at, size_t(n));
    m->at += n;
    return tmsize_t(n);
}

tmsize_t tiffWrite(thandle_t handle, void* data, tmsize_t size) {
    auto* m = static_cast<TiffMemory*>(handle);
    // Writing over earlier bytes keeps the size; the array grows only when the write ends past it.
    // libtiff goes back to patch offsets it wrote before, so both cases occur.
    if (m->at + size > m->bytes.size())
        m->bytes.resize(m->at + size);
    std::memcpy(m->bytes.data() + m->at, data, size_t(size));
    m->at += size;
    return size;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<TiffMemory*>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = m->at;
    else if (whence == SEEK_END)
        base = m->bytes.size();
    // toff_t is unsigned, so a step back arrives as a huge number; the cast makes it negative
    // again. From `at` 100, SEEK_CUR with -20 gives 80.
    const qint64 target = base + qint64(offset);
    if (target < 0)
        return toff_t(-1);
    m->at = target;
    return toff_t(target);
}

// Nothing to release: the TiffMemory belongs to the caller, who still reads its bytes after
// TIFFClose.
int tiffClose(thandle_t) {
    return 0;
}

toff_t tiffSize(thandle_t handle) {
    return toff_t(static_cast<TiffMemory*>(handle)->bytes.size());
}

// Returning 0 declines memory mapping, so libtiff falls back to the read callback.
int tiffMap(thandle_t, void**, toff_t*) {
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

void quietTiff(const char*, const char*, va_list) {}

// Opens a TIFF over `memory`, which must stay alive and in place until TIFFClose, because the
// handle is its address. Returns null when the bytes do not open; the callers turn that into an
// error or none.
TIFF* openTiff(TiffMemory& memory, const char* mode) {
    // A damaged photo is an answer (it does not open), not something to print.
    // The handlers are process-wide and photos are read on pool threads: set once.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(quietTiff);
        TIFFSetWarningHandler(quietTiff);
    });
    return TIFFClientOpen("photo", mode, &memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                          tiffUnmap);
}

QByteArray encodeTiff(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    TiffMemory memory;
    TIFF* tiff = openTiff(memory, "w");
    if (!tiff)
        throw IvroError(QStringLiteral("the TIFF could not be started"));
    // The order matters: the predictor tag exists only once LZW is chosen, and the default strip
    // size is worked out from the width, samples and bits set before it. The first tag that fails
    // stops the chain.
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width())) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height())) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) &&
              TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
              // LZW with the horizontal predictor: lossless, and read by every
              // TIFF reader that matters here (the image analysis ones included).
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW)) &&
              TIFFSetField(tiff, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL)) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    for (int y = 0; ok && y < rgb.height(); ++y)
        ok = TIFFWriteScanline(tiff, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0) == 1;
    ok = ok && TIFFWriteDirectory(tiff);
    // Closed before `ok` is tested, so the handle is freed on the failing path too.
    TIFFClose(tiff);
    if (!ok)
        throw IvroError(QStringLiteral("the TIFF could not be written"));
    return memory.bytes;
}

QImage decodeTiff(const QByteArray& bytes) {
    TiffMemory memory{bytes, 0};
    // The "m" turns off memory mapping for reading.
    TIFF* tiff = openTiff(memory, "rm");
    if (!tiff)
        throw IvroError(QStringLiteral("the TIFF does not open"));
    // TIFFGetField leaves its target alone when a tag is missing, so the zeros mark a missing
    // size.
    uint32_t w = 0;
    uint32_t h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    // Checked before the raster is allocated, since the header alone sets how much memory that
    // takes. The product is taken in 64 bits so that two large 32-bit sides cannot wrap round.
    if (w == 0 || h == 0 || qint64(w) * h > turbo::kMaxPixels) {
        TIFFClose(tiff);
        throw IvroError(QStringLiteral("the TIFF's size is out of range"));
    }
    // Packed A, B, G, R in a 32-bit word: R is the lowest byte.
    std::vector<uint32_t> raster(size_t(w) * h);
    // Asks for the top row first, matching QImage's scan lines; libtiff's plain RGBA call would
    // start with the bottom row.
    const int ok = TIFFReadRGBAImageOriented(tiff, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    if (!ok)
        throw IvroError(QStringLiteral("the TIFF's pixels do not decode"));
    QImage out(int(w), int(h), QImage::Format_RGB32);
    for (uint32_t y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(int(y)));
        // Widened to size_t before multiplying, to keep the row offset out of 32-bit arithmetic.
        const uint32_t* in = raster.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x)
            line[x] = qRgb(int(TIFFGetR(in[x])), int(TIFFGetG(in[x])), int(TIFFGetB(in[x])));
    }
    return out;
}

// Reads only the directory, not the pixels. It overloads the libtiff callback of the same name,
// and the argument type tells them apart.
std::optional<QSize> tiffSize(const QByteArray& bytes) {
    TiffMemory memory{bytes, 0};
    TIFF* tiff = openTiff(memory, "rm");
    if (!tiff)
        return std::nullopt;
    uint32_t w = 0;
    uint32_t h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tiff);
    // QSize holds ints, so a side above INT_MAX has no valid form there.
    if (w == 0 || h == 0 || w > uint32_t(INT_MAX) || h > uint32_t(INT_MAX))
        return std::nullopt;
    return QSize(int(w), int(h));
}

// Qt's PNG reader over bytes in memory, as stored (no EXIF turn).
struct PngReader {
    // Declared before the reader, which keeps a pointer to it: members are destroyed in reverse,
    // so the buffer outlives the reader.
    QBuffer buffer;
    QImageReader reader;

    explicit PngReader(const QByteArray& bytes) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setFormat("png");
        reader.setAutoTransform(false);
    }
};

QByteArray encodePng(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // RGB888 has no alpha channel, so transparency never reaches the file.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        throw IvroError(QStringLiteral("the PNG could not be written: ") + writer.errorString());
    return out;
}

} // namespace

namespace {

struct FormatNames {
    PhotoFormat format;
    const char* key;
    const char* extension;
};
// One table serves both directions, so a key written by photoFormatKey is read back by
// photoFormatFromKey. An extension used here must also be in MediaLibrary::extensions, or the
// library does not list the saved photo.
constexpr FormatNames kFormatNames[] = {{PhotoFormat::jpeg, "jpeg", ".jpg"},
                                        {PhotoFormat::png, "png", ".png"},
                                        {PhotoFormat::tiff, "tiff", ".tif"}};

const FormatNames& namesOf(PhotoFormat format) {
    for (const FormatNames& names : kFormatNames)
        if (names.format == format)
            return names;
    // Reached only by a value outside the enum, which is then treated as JPEG.
    return kFormatNames[0];
}

} // namespace

QString photoFormatExtension(PhotoFormat format) {
    return QString::fromLatin1(namesOf(format).extension);
}

QString photoFormatKey(PhotoFormat format) {
    return QString::fromLatin1(namesOf(format).key);
}

std::optional<PhotoFormat> photoFormatFromKey(const QString& key) {
    for (const FormatNames& names : kFormatNames)
        if (key == QLatin1String(names.key))
            return names.format;
    return std::nullopt;
}

std::optional<PhotoFormat> detectPhotoFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return PhotoFormat::jpeg;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return PhotoFormat::png;
    // Little-endian and big-endian TIFF. The explicit length of 4 is needed because a plain C
    // string would end at the zero byte.
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return PhotoFormat::tiff;
    return std::nullopt;
}

QByteArray encodePhoto(const QImage& image, const PhotoOutput& output) {
    if (image.isNull())
        throw IvroError(QStringLiteral("there is no picture to encode"));
    switch (output.format) {
    case PhotoFormat::png:
        return encodePng(image);
    case PhotoFormat::tiff:
        return encodeTiff(image);
    case PhotoFormat::jpeg:
        break;
    }
    // Four bytes per pixel in R, G, B order, the layout that PixelFormat::Rgba names; the fourth
    // byte carries no alpha.
    const QImage rgb = image.convertToFormat(QImage::Format_RGBX8888);
    // An out-of-range quality is pulled in, not refused: 0 becomes 1 and 150 becomes 100. S420
    // stores colour at half resolution in both directions.
    const turbo::EncodeOptions options{std::clamp(output.jpegQuality, 1, 100), turbo::Subsampling::S420,
                                       false};
    return turbo::encode(rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                         turbo::PixelFormat::Rgba, options);
}

QImage decodePhoto(const QByteArray& bytes) {
    // Bytes with no known signature take the JPEG path, where reading the header is what rejects
    // them.
    switch (detectPhotoFormat(bytes).value_or(PhotoFormat::jpeg)) {
    case PhotoFormat::png: {
        PngReader png(bytes);
        const QImage image = png.reader.read();
        if (image.isNull())
            throw IvroError(QStringLiteral("the PNG does not decode: ") + png.reader.errorString());
        return image.convertToFormat(QImage::Format_RGB32);
    }
    case PhotoFormat::tiff:
        return decodeTiff(bytes);
    case PhotoFormat::jpeg:
        break;
    }
    const turbo::Header header = turbo::readHeader(bytes);
    QImage image(header.width, header.height, QImage::Format_RGBX8888);
    // QImage is null when it cannot allocate the size, and writing into its bits would then be
    // invalid.
    if (image.isNull())
        throw IvroError(QStringLiteral("the photo is too large"));
    turbo::decodeInto(bytes, image.bits(), image.width(), int(image.bytesPerLine()), image.height(),
                      turbo::PixelFormat::Rgba);
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage decodePhotoFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IvroError(QStringLiteral("the photo could not be read: ") + file.errorString());
    return decodePhoto(file.readAll());
}

QImage decodePhotoFileOrNull(const QString& path) {
    try {
        return decodePhotoFile(path);
    } catch (const IvroError&) {
        return {};
    }
}

std::optional<QByteArray> withTiffResolution(const QByteArray& tiff, double pixelsPerCentimetre) {
    // Written as !(x > 0) so that NaN is refused along with zero and negatives; isfinite then
    // stops infinity.
    if (!(pixelsPerCentimetre > 0) || !std::isfinite(pixelsPerCentimetre) ||
        detectPhotoFormat(tiff) != PhotoFormat::tiff)
        return std::nullopt;
    TiffMemory memory{tiff, 0};
    TIFF* file = openTiff(memory, "r+");
    if (!file)
        return std::nullopt;
    // Changes tags only: TIFFRewriteDirectory puts the directory at the end of the data, and the
    // pixel strips stay where they are, not encoded again.
    const bool ok = TIFFSetField(file, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_CENTIMETER)) &&
                    TIFFSetField(file, TIFFTAG_XRESOLUTION, float(pixelsPerCentimetre)) &&
                    TIFFSetField(file, TIFFTAG_YRESOLUTION, float(pixelsPerCentimetre)) &&
                    TIFFRewriteDirectory(file);
    TIFFClose(file);
    if (!ok)
        return std::nullopt;
    return memory.bytes;
}

std::optional<QSize> photoPixelSize(const QByteArray& bytes) {
    switch (detectPhotoFormat(bytes).value_or(PhotoFormat::jpeg)) {
    case PhotoFormat::png: {
        PngReader png(bytes);
        // Qt takes this from the PNG header; an unreadable one gives an invalid size, which
        // becomes none.
        const QSize size = png.reader.size();
        return size.isValid() && !size.isEmpty() ? std::optional<QSize>(size) : std::nullopt;
    }
    case PhotoFormat::tiff:
        return tiffSize(bytes);
    case PhotoFormat::jpeg:
        break;
    }
    try {
        const turbo::Header header = turbo::readHeader(bytes);
        return QSize(header.width, header.height);
    } catch (const IvroError&) {
        return std::nullopt;
    }
}

std::optional<QSize> photoPixelSizeOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return photoPixelSize(file.readAll());
}

} // namespace ivro
