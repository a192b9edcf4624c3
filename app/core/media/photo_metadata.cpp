/*
 * Writes capture facts and the measuring scale into a photo's metadata and reads the scale back.
 * Both writers go through stamp, which opens the bytes with Exiv2, lets a callback set the tags
 * and returns a new array; the input is not changed. The scale goes into XMP for exact reading and
 * into the resolution fields that other programs use. A TIFF's resolution is set before Exiv2
 * runs, a JPEG's JFIF density after it. Failures come back as none.
 */
#include "core/media/photo_metadata.h"

#include "core/media/photo_format.h"

#include <QFile>

// The library's 0.27 interface still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <functional>
#include <mutex>

namespace ivro {

namespace {

constexpr char kScaleKey[] = "Xmp.ivroMeasure.MicrometresPerPixel";
constexpr char kNameKey[] = "Xmp.ivroMeasure.CalibrationName";
// Exif numbers the centimetre 3, JFIF numbers it 2, so the two constants cannot stand in for each
// other.
constexpr uint16_t kResolutionUnitCentimetre = 3;
constexpr uint8_t kJfifUnitsPerCentimetre = 2;

// The XMP toolkit under the library keeps process-wide state that is not safe
// to use from two threads at once without a lock of the caller's; photos are
// stamped on pool threads, so this is the one lock it gets.
std::mutex xmpMutex;

void lockXmp(void*, bool lock) {
    if (lock)
        xmpMutex.lock();
    else
        xmpMutex.unlock();
}

// Must run before any XMP key is used, since Exiv2 rejects a key whose prefix is not registered.
// The lock is handed over first, then the namespaces are registered.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A damaged photo is an answer (no scale), not something to print.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, nullptr);
        Exiv2::XmpProperties::registerNs(kPhotoScaleXmpNamespace, kPhotoScaleXmpPrefix);
        Exiv2::XmpProperties::registerNs(kPhotoFactsXmpNamespace, kPhotoFactsXmpPrefix);
    });
}

// Throws for anything but the three photo types; both callers catch that and return none. Exiv2
// may go on pointing into `photo`, so its buffer must outlive the image.
Exiv2::Image::AutoPtr openInMemory(const QByteArray& photo) {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(photo.constData()),
                                           static_cast<long>(photo.size()));
    const std::string type = image.get() ? image->mimeType() : std::string();
    if (type != "image/jpeg" && type != "image/png" && type != "image/tiff")
        throw Exiv2::Error(Exiv2::kerNotAnImage, "photo");
    image->readMetadata();
    return image;
}

// The JFIF header (APP0 "JFIF\0" before the picture data) carries a 16-bit
// density and its unit; the header is rewritten in place, never added.
void setJfifDensity(QByteArray& jpeg, double pixelsPerCentimetre) {
    const long density = std::lround(pixelsPerCentimetre);
    // The field has 16 bits. At 0.1 micrometres per pixel the density is 100000, so the header
    // stays as it was.
    if (density < 1 || density > 0xFFFF)
        return;
    // Skips the two-byte start-of-image marker.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return;
        // Big-endian, and it counts its own two bytes but not the marker's. A segment at 2 with
        // length 16 is therefore followed by one at 20.
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size())
            return;
        // 16 is the whole fixed header: length 2, identifier 5, version 2, unit 1, densities 4,
        // thumbnail size 2.
        if (marker == 0xE0 && length >= 16 && jpeg.mid(at + 4, 5) == QByteArray("JFIF\0", 5)) {
            char* p = jpeg.data() + at + 4 + 7; // after the identifier and the version
            p[0] = char(kJfifUnitsPerCentimetre);
            // High byte first, the same value for X and Y: 2000 is 0x07D0, stored as 07 D0.
            p[1] = char(density >> 8);
            p[2] = char(density & 0xFF);
            p[3] = char(density >> 8);
            p[4] = char(density & 0xFF);
            return;
        }
        at += 2 + length;
    }
}

Exiv2::URational resolutionRational(double pixelsPerCentimetre) {
    // Three decimals where they fit the 32-bit numerator, whole numbers beyond.
    const double scaled = std::round(pixelsPerCentimetre * 1000);
    // 4.0e9 stays below the 32-bit limit of 4294967295. 2000 becomes 2000000/1000, while 5000000
    // would need 5.0e9 and becomes 5000000/1.
    if (scaled <= 4.0e9)
        return {uint32_t(scaled), 1000};
    return {uint32_t(std::min(std::round(pixelsPerCentimetre), 4.0e9)), 1};
}

void writeScale(Exiv2::Image& image, const PhotoScale& scale) {
    // A centimetre is 10000 micrometres, so 2.5 micrometres per pixel gives 4000 pixels. The scale
    // must have passed usableScale, or this could divide by zero.
    const double pixelsPerCentimetre = 10000.0 / scale.micrometresPerPixel;
    Exiv2::XmpData& xmp = image.xmpData();
    // Twelve digits, with a point as decimal sign in any locale, which is how readPhotoScale
    // parses it. The Exif values below are rounded more coarsely.
    xmp[kScaleKey] = QString::number(scale.micrometresPerPixel, 'g', 12).toStdString();
    xmp[kNameKey] = scale.calibrationName.toStdString();
    Exiv2::ExifData& exif = image.exifData();
    exif["Exif.Image.XResolution"] = resolutionRational(pixelsPerCentimetre);
    exif["Exif.Image.YResolution"] = resolutionRational(pixelsPerCentimetre);
    exif["Exif.Image.ResolutionUnit"] = kResolutionUnitCentimetre;
}

bool usableScale(const PhotoScale& scale) {
    return std::isfinite(scale.micrometresPerPixel) && scale.micrometresPerPixel > 0;
}

// Gives "+05:30" for 330 minutes. The sign is written separately because -30 / 60 is 0 and would
// lose it; this way it reads "-00:30".
QString offsetText(const QDateTime& time) {
    const int minutes = time.offsetFromUtc() / 60;
    return QStringLiteral("%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

// A fact that is empty or invalid is skipped, so a tag the photo already has for it stays.
void writeFacts(Exiv2::Image& image, const PhotoFacts& facts) {
    Exiv2::ExifData& exif = image.exifData();
    Exiv2::XmpData& xmp = image.xmpData();
    if (facts.captured.isValid()) {
        const std::string stamp =
            facts.captured.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        // The Exif date has no room for a zone, so the offset gets tags of its own; the XMP date
        // below carries it at the end.
        const std::string offset = offsetText(facts.captured).toStdString();
        exif["Exif.Image.DateTime"] = stamp;
        exif["Exif.Photo.DateTimeOriginal"] = stamp;
        exif["Exif.Photo.OffsetTime"] = offset;
        exif["Exif.Photo.OffsetTimeOriginal"] = offset;
        xmp["Xmp.xmp.CreateDate"] =
            (facts.captured.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + offsetText(facts.captured))
                .toStdString();
    }
    // With both parts empty only the space is left, and trimming makes the text empty.
    const QString tool = (facts.program + QLatin1Char(' ') + facts.version).trimmed();
    if (!tool.isEmpty()) {
        exif["Exif.Image.Software"] = tool.toStdString();
        xmp["Xmp.xmp.CreatorTool"] = tool.toStdString();
    }
    if (!facts.deviceName.isEmpty()) {
        exif["Exif.Image.Model"] = facts.deviceName.toStdString();
        xmp["Xmp.ivroPhoto.Device"] = facts.deviceName.toStdString();
    }
    if (!facts.sourceMethod.isEmpty())
        xmp["Xmp.ivroPhoto.SourceMethod"] = facts.sourceMethod.toStdString();
    if (facts.transform && !facts.transform->isIdentity()) {
        const LiveViewTransformSnapshot& t = *facts.transform;
        const auto yesNo = [](bool value) { return std::string(value ? "True" : "False"); };
        // Brings any count into 0..3: -1 becomes 3 and 5 becomes 1.
        xmp["Xmp.ivroPhoto.QuarterTurns"] = std::to_string(((t.quarterTurns % 4) + 4) % 4);
        xmp["Xmp.ivroPhoto.FlipHorizontal"] = yesNo(t.flipX);
        xmp["Xmp.ivroPhoto.FlipVertical"] = yesNo(t.flipY);
        xmp["Xmp.ivroPhoto.Zoom"] = QString::number(t.scale, 'g', 6).toStdString();
        if (t.hasCover())
            xmp["Xmp.ivroPhoto.Cover"] = QStringLiteral("%1 %2 %3 %4")
                                             .arg(*t.coverLeft, 0, 'g', 6)
                                             .arg(*t.coverTop, 0, 'g', 6)
                                             .arg(*t.coverRight, 0, 'g', 6)
                                             .arg(*t.coverBottom, 0, 'g', 6)
                                             .toStdString();
    }
    if (facts.scale)
        writeScale(image, *facts.scale);
}

std::optional<QByteArray> stamp(const QByteArray& photo, const std::function<void(Exiv2::Image&)>& write,
                                std::optional<double> pixelsPerCentimetre) {
    initialiseOnce();
    // A TIFF's own resolution tags first: the metadata library keeps them as
    // they are in the file.
    const bool scaledTiff = pixelsPerCentimetre && detectPhotoFormat(photo) == PhotoFormat::tiff;
    const std::optional<QByteArray> tiff =
        scaledTiff ? withTiffResolution(photo, *pixelsPerCentimetre) : std::nullopt;
    // Gives up rather than return a TIFF whose metadata and resolution tags disagree.
    if (scaledTiff && !tiff)
        return std::nullopt;
    try {
        // The temporary shares its buffer with `tiff` or `photo`, which both outlive `image`.
        auto image = openInMemory(tiff.value_or(photo));
        const bool jpeg = image->mimeType() == "image/jpeg";
        write(*image);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // Writing can leave the position anywhere, and the read must begin at the first byte.
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
        QByteArray out(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
        // Patched in the finished bytes, after Exiv2 has written its segments.
        if (jpeg && pixelsPerCentimetre)
            setJfifDensity(out, *pixelsPerCentimetre);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QByteArray> withPhotoScale(const QByteArray& photo, const PhotoScale& scale) {
    if (!usableScale(scale))
        return std::nullopt;
    return stamp(
        photo, [&](Exiv2::Image& image) { writeScale(image, scale); }, 10000.0 / scale.micrometresPerPixel);
}

std::optional<QByteArray> withPhotoFacts(const QByteArray& photo, const PhotoFacts& facts) {
    // An unusable scale refuses the whole stamp, not just the scale.
    if (facts.scale && !usableScale(*facts.scale))
        return std::nullopt;
    return stamp(
        photo, [&](Exiv2::Image& image) { writeFacts(image, facts); },
        facts.scale ? std::optional<double>(10000.0 / facts.scale->micrometresPerPixel) : std::nullopt);
}

std::optional<PhotoScale> readPhotoScale(const QByteArray& photo) {
    initialiseOnce();
    try {
        auto image = openInMemory(photo);
        const Exiv2::XmpData& xmp = image->xmpData();
        // Only the program's own XMP field counts. Ordinary resolution tags are not taken for a
        // calibration.
        const auto scaleField = xmp.findKey(Exiv2::XmpKey(kScaleKey));
        if (scaleField == xmp.end())
            return std::nullopt;
        bool ok = false;
        const double micrometresPerPixel =
            QString::fromStdString(scaleField->toString()).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(micrometresPerPixel) || micrometresPerPixel <= 0)
            return std::nullopt;
        PhotoScale out{micrometresPerPixel, {}};
        // The name is optional: without it the scale is still returned, with an empty name.
        const auto nameField = xmp.findKey(Exiv2::XmpKey(kNameKey));
        if (nameField != xmp.end())
            out.calibrationName = QString::fromStdString(nameField->toString());
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A file that cannot be opened gives the same answer as a photo without a scale.
std::optional<PhotoScale> readPhotoScaleFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readPhotoScale(file.readAll());
}

} // namespace ivro

#pragma GCC diagnostic pop
