#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ivro {

// The scale a photo was taken at: what one of its pixels measures and the
// calibration that said so.
struct PhotoScale {
    double micrometresPerPixel = 0;
    QString calibrationName;

    bool operator==(const PhotoScale&) const = default;
};

// Our own XMP namespace; the scale lives there as MicrometresPerPixel and
// CalibrationName.
inline constexpr char kPhotoScaleXmpNamespace[] = "https://ivro-view.org/ns/measure/1.0/";
inline constexpr char kPhotoScaleXmpPrefix[] = "ivroMeasure";

// The JPEG with the scale written into its metadata: the XMP fields above, and
// for other programs the resolution in pixels per centimetre, in EXIF
// (XResolution, YResolution, ResolutionUnit 3) and in the JFIF header's density
// when it has one and the density fits its 16 bits. Every other byte of the
// picture and its other metadata stay as they were. None when the bytes are not
// a JPEG the metadata library can rewrite, or the scale is not a positive number.
// Blocking; any thread.
std::optional<QByteArray> withPhotoScale(const QByteArray& jpeg, const PhotoScale& scale);

// The scale written by withPhotoScale; none when the photo has none or its
// fields are malformed (it then measures in pixels). The EXIF resolution alone
// does not count: cameras write 72 dpi into every photo, which says nothing
// about what a pixel shows.
std::optional<PhotoScale> readPhotoScale(const QByteArray& jpeg);
std::optional<PhotoScale> readPhotoScaleFromFile(const QString& path);

} // namespace ivro
