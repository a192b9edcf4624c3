#include "core/media/jpeg_rgba_converter.h"

#include "core/media/jpeg_exif_orientation.h"
#include "core/media/rgba_pixel_map.h"
#include "core/media/turbo_jpeg.h"
#include "core/support/errors.h"

#include <memory>
#include <utility>

namespace ivro {

namespace {

// Where displayed pixel (x, y) of a picture stored as width × height lives in the
// stored picture, for each EXIF orientation.
std::pair<int, int> storedPixel(int orientation, int x, int y, int width, int height) {
    switch (orientation) {
    case 2: // mirrored left-right
        return {width - 1 - x, y};
    case 3: // turned half way
        return {width - 1 - x, height - 1 - y};
    case 4: // mirrored top-bottom
        return {x, height - 1 - y};
    case 5: // transposed
        return {y, x};
    case 6: // shown turned a quarter clockwise
        return {y, height - 1 - x};
    case 7: // transversed
        return {width - 1 - y, height - 1 - x};
    case 8: // shown turned a quarter anticlockwise
        return {width - 1 - y, x};
    default:
        return {x, y};
    }
}

// Nearest source index for output index i of n when resampling `from` samples.
int nearest(int i, int n, int from) {
    return int((qint64(2 * i + 1) * from) / (qint64(2) * n));
}

} // namespace

QByteArray jpegToRgba(const QByteArray& jpeg, int width, int height) {
    if (width <= 0 || height <= 0 || qint64(width) * height > turbo::kMaxPixels)
        throw IvroError(QStringLiteral("Invalid RGBA frame size %1 × %2").arg(width).arg(height));
    const turbo::Header header = turbo::readHeader(jpeg);

    QByteArray rgba(qsizetype(width) * height * 4, Qt::Uninitialized);
    if (header.width == width && header.height == height) {
        turbo::decodeInto(jpeg, reinterpret_cast<uchar*>(rgba.data()), width, width * 4, height,
                          turbo::PixelFormat::Rgba);
        return rgba;
    }

    std::unique_ptr<quint32[]> decoded(new quint32[size_t(header.width) * size_t(header.height)]);
    turbo::decodeInto(jpeg, reinterpret_cast<uchar*>(decoded.get()), header.width, header.width * 4,
                      header.height, turbo::PixelFormat::Rgba);

    const int orientation = jpegExifOrientation(jpeg);
    const bool swapsAxes = orientation >= 5;
    const int shownWidth = swapsAxes ? header.height : header.width;
    const int shownHeight = swapsAxes ? header.width : header.height;
    const PixelMap map = PixelMap::build(width, height, header.width, [&](int u, int v) {
        return storedPixel(orientation, nearest(u, width, shownWidth), nearest(v, height, shownHeight),
                           header.width, header.height);
    });
    gatherPixels(decoded.get(), map, reinterpret_cast<quint32*>(rgba.data()), width);
    return rgba;
}

int evenDimension(int n) {
    return n % 2 == 0 ? n : n - 1;
}

} // namespace ivro
