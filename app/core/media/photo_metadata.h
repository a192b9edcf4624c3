#pragma once

#include "core/media/live_view_transform_snapshot.h"

#include <QByteArray>
#include <QDateTime>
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

// What a photo says about itself, besides its scale.
struct PhotoFacts {
    QDateTime captured; // local time, with its offset from UTC
    QString program;    // "Ivro-View"
    QString version;
    QString sourceMethod; // how the device was reached: "Wi-Fi camera", "USB camera", …
    QString deviceName;
    // How the live view was changed before the photo was taken; none: as it came.
    std::optional<LiveViewTransformSnapshot> transform;
    std::optional<PhotoScale> scale;
};

// Our own XMP namespace for the source and the view.
inline constexpr char kPhotoFactsXmpNamespace[] = "https://ivro-view.org/ns/photo/1.0/";
inline constexpr char kPhotoFactsXmpPrefix[] = "ivroPhoto";

// The photo (JPEG, PNG or TIFF) with its facts written into its metadata: the
// capture time (EXIF DateTimeOriginal with its offset, XMP CreateDate), the
// program (EXIF Software, XMP CreatorTool), the device (EXIF Model) and in our
// XMP namespace SourceMethod, Device, and the view as QuarterTurns,
// FlipHorizontal, FlipVertical, Zoom and Cover ("left top right bottom"
// fractions) when it was changed; the scale as withPhotoScale writes it. In a
// TIFF the EXIF resolution is the file's own resolution tags. The pixels stay
// as they were. None when the metadata library cannot rewrite the bytes.
// Blocking; any thread.
std::optional<QByteArray> withPhotoFacts(const QByteArray& photo, const PhotoFacts& facts);

// The photo (JPEG, PNG or TIFF) with the scale written into its metadata: the
// XMP fields above, and for other programs the resolution in pixels per
// centimetre, in EXIF (XResolution, YResolution, ResolutionUnit 3), in a JPEG's
// JFIF header density when it has one and the density fits its 16 bits, and in
// a TIFF's own resolution tags. The picture and its other metadata stay as they
// were. None when the bytes are not a photo the metadata library can rewrite,
// or the scale is not a positive number. Blocking; any thread.
std::optional<QByteArray> withPhotoScale(const QByteArray& photo, const PhotoScale& scale);

// The scale written by withPhotoScale; none when the photo has none or its
// fields are malformed (it then measures in pixels). The EXIF resolution alone
// does not count: cameras write 72 dpi into every photo, which says nothing
// about what a pixel shows.
// JPEG, PNG and TIFF alike.
std::optional<PhotoScale> readPhotoScale(const QByteArray& photo);
std::optional<PhotoScale> readPhotoScaleFromFile(const QString& path);

} // namespace ivro
