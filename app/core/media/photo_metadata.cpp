#include "core/media/photo_metadata.h"

#include <QFile>

// The library's 0.27 interface still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <mutex>

namespace ivro {

namespace {

constexpr char kScaleKey[] = "Xmp.ivroMeasure.MicrometresPerPixel";
constexpr char kNameKey[] = "Xmp.ivroMeasure.CalibrationName";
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

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A damaged photo is an answer (no scale), not something to print.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, nullptr);
        Exiv2::XmpProperties::registerNs(kPhotoScaleXmpNamespace, kPhotoScaleXmpPrefix);
    });
}

Exiv2::Image::AutoPtr openInMemory(const QByteArray& jpeg) {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()),
                                           static_cast<long>(jpeg.size()));
    if (image.get() == nullptr || image->mimeType() != "image/jpeg")
        throw Exiv2::Error(Exiv2::kerNotAnImage, "jpeg");
    image->readMetadata();
    return image;
}

// The JFIF header (APP0 "JFIF\0" before the picture data) carries a 16-bit
// density and its unit; the header is rewritten in place, never added.
void setJfifDensity(QByteArray& jpeg, double pixelsPerCentimetre) {
    const long density = std::lround(pixelsPerCentimetre);
    if (density < 1 || density > 0xFFFF)
        return;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return;
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size())
            return;
        if (marker == 0xE0 && length >= 16 && jpeg.mid(at + 4, 5) == QByteArray("JFIF\0", 5)) {
            char* p = jpeg.data() + at + 4 + 7; // after the identifier and the version
            p[0] = char(kJfifUnitsPerCentimetre);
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
    if (scaled <= 4.0e9)
        return {uint32_t(scaled), 1000};
    return {uint32_t(std::min(std::round(pixelsPerCentimetre), 4.0e9)), 1};
}

} // namespace

std::optional<QByteArray> withPhotoScale(const QByteArray& jpeg, const PhotoScale& scale) {
    if (!std::isfinite(scale.micrometresPerPixel) || scale.micrometresPerPixel <= 0)
        return std::nullopt;
    initialiseOnce();
    const double pixelsPerCentimetre = 10000.0 / scale.micrometresPerPixel;
    try {
        auto image = openInMemory(jpeg);
        Exiv2::XmpData& xmp = image->xmpData();
        xmp[kScaleKey] = QString::number(scale.micrometresPerPixel, 'g', 12).toStdString();
        xmp[kNameKey] = scale.calibrationName.toStdString();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.XResolution"] = resolutionRational(pixelsPerCentimetre);
        exif["Exif.Image.YResolution"] = resolutionRational(pixelsPerCentimetre);
        exif["Exif.Image.ResolutionUnit"] = kResolutionUnitCentimetre;
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
        QByteArray out(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
        setJfifDensity(out, pixelsPerCentimetre);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PhotoScale> readPhotoScale(const QByteArray& jpeg) {
    initialiseOnce();
    try {
        auto image = openInMemory(jpeg);
        const Exiv2::XmpData& xmp = image->xmpData();
        const auto scaleField = xmp.findKey(Exiv2::XmpKey(kScaleKey));
        if (scaleField == xmp.end())
            return std::nullopt;
        bool ok = false;
        const double micrometresPerPixel =
            QString::fromStdString(scaleField->toString()).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(micrometresPerPixel) || micrometresPerPixel <= 0)
            return std::nullopt;
        PhotoScale out{micrometresPerPixel, {}};
        const auto nameField = xmp.findKey(Exiv2::XmpKey(kNameKey));
        if (nameField != xmp.end())
            out.calibrationName = QString::fromStdString(nameField->toString());
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PhotoScale> readPhotoScaleFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readPhotoScale(file.readAll());
}

} // namespace ivro

#pragma GCC diagnostic pop
