#include "core/media/live_view_photo_bake.h"

#include "core/media/rgba_pixel_map.h"
#include "core/media/turbo_jpeg.h"
#include "core/support/background_job.h"
#include "core/support/errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace ivro {

namespace {

constexpr int kPhotoQuality = 85;
// Zooms at or below this crop nothing (the steps are 0.25 apart).
constexpr double kZoomThreshold = 1.000000001;

// Clamps to low..high before converting; NaN goes to `low`.
int clampToInt(double value, int low, int high) {
    // The negated test also catches NaN, whose comparisons are false. Converting NaN or an
    // out-of-range double to int would be undefined behaviour.
    if (!(value >= low))
        return low;
    if (value > high)
        return high;
    return int(value);
}

// Copying the bytes in memory order gives the right word on any machine; a literal 0xff000000
// would be opaque black only in little-endian order.
quint32 opaqueBlack() {
    static constexpr uchar kRgba[4] = {0, 0, 0, 255};
    quint32 value;
    std::memcpy(&value, kRgba, sizeof value);
    return value;
}

// True when the map is an upright window that can be read with the source's own stride. The row
// terms must be 0, w, 2w and so on, which leaves the window's whole offset in colTerm[0].
bool isPlainCrop(const PixelMap& map, int sourceWidth) {
    if (!map.rowsAreContiguous())
        return false;
    for (int v = 0; v < map.height; ++v) {
        if (map.rowTerm[size_t(v)] != qint64(v) * sourceWidth)
            return false;
    }
    return true;
}

} // namespace

std::optional<QRect> photoBakeCoverRect(QSize size, const LiveViewTransformSnapshot& snapshot) {
    if (!snapshot.hasCover() || size.isEmpty())
        return std::nullopt;
    const int w = size.width();
    const int h = size.height();
    // Edges round outwards, so a partly covered pixel is blackened too: on 100 pixels, 0.255 to
    // 0.301 covers 25 to 30.
    const int x0 = clampToInt(std::floor(*snapshot.coverLeft * w), 0, w - 1);
    const int y0 = clampToInt(std::floor(*snapshot.coverTop * h), 0, h - 1);
    // x0 is at most w - 1, so x0 + 1 is a valid lower bound. The rectangle stays inside the
    // picture and at least one pixel wide, even when right lies left of left.
    const int x1 = clampToInt(std::ceil(*snapshot.coverRight * w), x0 + 1, w);
    const int y1 = clampToInt(std::ceil(*snapshot.coverBottom * h), y0 + 1, h);
    return QRect(QPoint(x0, y0), QSize(x1 - x0, y1 - y0));
}

QRect photoBakeCropRect(QSize size, double scale) {
    const int w = size.width();
    const int h = size.height();
    // Written as a negation so that a NaN scale also keeps the whole picture.
    if (!(scale > kZoomThreshold))
        return QRect(QPoint(0, 0), size);
    const int cw = clampToInt(std::round(w / scale), 1, w);
    const int ch = clampToInt(std::round(h / scale), 1, h);
    // An odd leftover puts the extra pixel on the left: 1920 at 1.75 keeps 1097, leaves 823 and
    // starts at 412. The crop still ends inside the picture.
    const int left = int(std::round((w - cw) / 2.0));
    const int top = int(std::round((h - ch) / 2.0));
    return QRect(left, top, cw, ch);
}

namespace {

// What the bake leaves: a window into the decoded pixels (a plain crop), or
// pixels of its own.
struct BakedPixels {
    std::unique_ptr<quint32[]> own;
    const quint32* origin = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0; // bytes
};

// Covers, flips, turns and crops `pixels` (R, G, B, A bytes; w × h, no padding),
// which it may change.
BakedPixels bakePixels(quint32* pixels, int w, int h, const LiveViewTransformSnapshot& snapshot) {
    // The cover is in the untransformed picture's frame, so it is painted first.
    if (const auto cover = photoBakeCoverRect(QSize(w, h), snapshot))
        fillPixels(pixels, w, cover->left(), cover->top(), cover->right() + 1, cover->bottom() + 1,
                   opaqueBlack());

    // Flips, quarter turns and the crop are one re-arrangement, done for the
    // cropped pixels only: each output pixel is traced back through the crop, the
    // turn and the flips to its source.
    const int turns = ((snapshot.quarterTurns % 4) + 4) % 4;
    const QSize turned = turns % 2 ? QSize(h, w) : QSize(w, h);
    const QRect crop = photoBakeCropRect(turned, snapshot.scale);
    const PixelMap map = PixelMap::build(crop.width(), crop.height(), w, [&](int u, int v) {
        const int rx = crop.left() + u;
        const int ry = crop.top() + v;
        int fx = rx;
        int fy = ry;
        switch (turns) {
        case 1:
            fx = ry;
            fy = h - 1 - rx;
            break;
        case 2:
            fx = w - 1 - rx;
            fy = h - 1 - ry;
            break;
        case 3:
            fx = w - 1 - ry;
            fy = rx;
            break;
        default:
            break;
        }
        return std::pair{snapshot.flipX ? w - 1 - fx : fx, snapshot.flipY ? h - 1 - fy : fy};
    });

    BakedPixels out;
    out.width = map.width;
    out.height = map.height;
    if (isPlainCrop(map, w)) {
        out.origin = pixels + map.colTerm[0];
        out.pitch = w * 4;
        return out;
    }
    out.own.reset(new quint32[size_t(map.width) * size_t(map.height)]);
    gatherPixels(pixels, map, out.own.get(), map.width);
    out.origin = out.own.get();
    out.pitch = map.width * 4;
    return out;
}

QByteArray encodeBaked(const BakedPixels& baked, const PhotoOutput& output) {
    if (output.format == PhotoFormat::jpeg) {
        const turbo::EncodeOptions options{std::clamp(output.jpegQuality, 1, 100), turbo::Subsampling::S420,
                                           false};
        return turbo::encode(reinterpret_cast<const uchar*>(baked.origin), baked.width, baked.pitch,
                             baked.height, turbo::PixelFormat::Rgba, options);
    }
    // A view of the pixels, not a copy.
    const QImage view(reinterpret_cast<const uchar*>(baked.origin), baked.width, baked.height, baked.pitch,
                      QImage::Format_RGBX8888);
    return encodePhoto(view, output);
}

} // namespace

QByteArray renderPhotoSync(const QByteArray& jpegBytes,
                           const std::optional<LiveViewTransformSnapshot>& snapshot,
                           const PhotoOutput& output) {
    const bool identity = !snapshot || snapshot->isIdentity();
    if (identity && output.format == PhotoFormat::jpeg)
        return jpegBytes;
    const turbo::Header header = turbo::readHeader(jpegBytes);
    const int w = header.width;
    const int h = header.height;
    std::unique_ptr<quint32[]> pixels(new quint32[size_t(w) * size_t(h)]);
    turbo::decodeInto(jpegBytes, reinterpret_cast<uchar*>(pixels.get()), w, w * 4, h,
                      turbo::PixelFormat::Rgba);
    return encodeBaked(bakePixels(pixels.get(), w, h, snapshot.value_or(LiveViewTransformSnapshot{})),
                       output);
}

QByteArray renderImagePhotoSync(const QImage& picture,
                                const std::optional<LiveViewTransformSnapshot>& snapshot,
                                const PhotoOutput& output) {
    if (picture.isNull())
        throw IvroError(QStringLiteral("there is no picture"));
    // R, G, B, X bytes without padding, as the bake works on them; a copy of its own.
    QImage pixels = picture.convertToFormat(QImage::Format_RGBX8888);
    pixels.detach();
    return encodeBaked(bakePixels(reinterpret_cast<quint32*>(pixels.bits()), pixels.width(), pixels.height(),
                                  snapshot.value_or(LiveViewTransformSnapshot{})),
                       output);
}

QByteArray bakeLiveViewPhotoSync(const QByteArray& jpegBytes, const LiveViewTransformSnapshot& snapshot) {
    return renderPhotoSync(jpegBytes, snapshot, PhotoOutput{});
}

QCoro::Task<QByteArray> bakeLiveViewPhoto(LiveViewTransformSnapshot snapshot, QByteArray jpegBytes) {
    return renderPhoto(snapshot, std::move(jpegBytes), PhotoOutput{});
}

QCoro::Task<QByteArray> renderPhoto(std::optional<LiveViewTransformSnapshot> snapshot, QByteArray jpegBytes,
                                    PhotoOutput output) {
    // Saved as it came: the very same bytes, never decoded.
    if ((!snapshot || snapshot->isIdentity()) && output.format == PhotoFormat::jpeg)
        return readyTask(std::move(jpegBytes));
    return runInBackground([snapshot, jpegBytes = std::move(jpegBytes), output] {
        return renderPhotoSync(jpegBytes, snapshot, output);
    });
}

QCoro::Task<QByteArray> renderImagePhoto(std::optional<LiveViewTransformSnapshot> snapshot, QImage picture,
                                         PhotoOutput output) {
    return runInBackground([snapshot, picture = std::move(picture), output] {
        return renderImagePhotoSync(picture, snapshot, output);
    });
}

} // namespace ivro
