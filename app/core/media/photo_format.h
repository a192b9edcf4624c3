#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace ivro {

// How a photo is written. JPEG keeps a device's own bytes when nothing was
// changed and is encoded at `jpegQuality` otherwise; PNG and TIFF are lossless,
// 8-bit RGB, from one decode of the device's picture.
enum class PhotoFormat { jpeg, png, tiff };

struct PhotoOutput {
    static constexpr int defaultJpegQuality = 85;

    PhotoFormat format = PhotoFormat::jpeg;
    int jpegQuality = defaultJpegQuality; // 1..100

    bool operator==(const PhotoOutput&) const = default;
};

// ".jpg", ".png", ".tif".
QString photoFormatExtension(PhotoFormat format);
// "jpeg", "png", "tiff": how settings keep it.
QString photoFormatKey(PhotoFormat format);
std::optional<PhotoFormat> photoFormatFromKey(const QString& key);

// What the bytes are, from their signature; none for anything else.
std::optional<PhotoFormat> detectPhotoFormat(const QByteArray& bytes);

// `image` in `output`'s format; the alpha channel is dropped. Throws IvroError
// when the picture cannot be encoded. Any thread.
QByteArray encodePhoto(const QImage& image, const PhotoOutput& output);

// A JPEG, PNG or TIFF photo as Format_RGB32, upright as stored (EXIF
// orientation is not applied). Throws IvroError for anything else or damaged
// bytes. Any thread.
QImage decodePhoto(const QByteArray& bytes);
QImage decodePhotoFile(const QString& path);
// For readers that fall back here when Qt's own cannot read a file (Qt has no
// TIFF reader without an extra plugin): a null image instead of an error.
QImage decodePhotoFileOrNull(const QString& path);

// The TIFF with its resolution tags set to `pixelsPerCentimetre` (ResolutionUnit
// centimetre, X and Y resolution), every other tag and the pixels kept; none
// when it is not a TIFF libtiff can rewrite or the value is not positive. The
// metadata library leaves these tags of a TIFF alone, so they are set here.
std::optional<QByteArray> withTiffResolution(const QByteArray& tiff, double pixelsPerCentimetre);

// The pixel size its header states, without decoding; none when unreadable.
std::optional<QSize> photoPixelSize(const QByteArray& bytes);
std::optional<QSize> photoPixelSizeOfFile(const QString& path);

} // namespace ivro
