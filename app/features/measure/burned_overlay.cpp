#include "features/measure/burned_overlay.h"

#include "core/media/live_view_photo_bake.h"
#include "core/media/photo_format.h"
#include "core/support/errors.h"
#include "features/measure/measure_painter.h"

#include <QImage>
#include <QPainter>

namespace ivro {

namespace {

// Burned photos are encoded once more; a little above the bake's quality keeps
// that second generation from showing.
constexpr int kBurnQuality = 92;

// x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
QTransform affine(double m11, double m12, double m21, double m22, double dx, double dy) {
    return QTransform(m11, m12, m21, m22, dx, dy);
}

} // namespace

QTransform photoSourceTransform(QSize liveSource, QSize photo,
                                const std::optional<LiveViewTransformSnapshot>& bakedWith) {
    if (liveSource.isEmpty() || photo.isEmpty())
        return {};
    QTransform t = QTransform::fromScale(double(photo.width()) / liveSource.width(),
                                         double(photo.height()) / liveSource.height());
    if (!bakedWith || bakedWith->isIdentity())
        return t;
    const double w = photo.width(), h = photo.height();
    // The bake traces each saved pixel back through crop, turn and flips; these
    // are the same steps forwards, for points rather than pixel indices.
    t *= affine(bakedWith->flipX ? -1 : 1, 0, 0, bakedWith->flipY ? -1 : 1, bakedWith->flipX ? w : 0,
                bakedWith->flipY ? h : 0);
    const int turns = ((bakedWith->quarterTurns % 4) + 4) % 4;
    switch (turns) {
    case 1: // clockwise: (x, y) → (h − y, x)
        t *= affine(0, 1, -1, 0, h, 0);
        break;
    case 2:
        t *= affine(-1, 0, 0, -1, w, h);
        break;
    case 3: // (x, y) → (y, w − x)
        t *= affine(0, -1, 1, 0, 0, w);
        break;
    default:
        break;
    }
    const QSize turned = turns % 2 ? QSize(photo.height(), photo.width()) : photo;
    const QRect crop = photoBakeCropRect(turned, bakedWith->scale);
    t *= QTransform::fromTranslate(-crop.left(), -crop.top());
    return t;
}

QTransform bakedPhotoTransform(QSize liveSource, QSize baked,
                               const std::optional<LiveViewTransformSnapshot>& bakedWith) {
    if (liveSource.isEmpty() || baked.isEmpty())
        return {};
    const bool identity = !bakedWith || bakedWith->isIdentity();
    const int turns = identity ? 0 : ((bakedWith->quarterTurns % 4) + 4) % 4;
    const QSize turned = turns % 2 ? liveSource.transposed() : liveSource;
    const QSize kept = identity ? liveSource : photoBakeCropRect(turned, bakedWith->scale).size();
    return photoSourceTransform(liveSource, liveSource, bakedWith) *
           QTransform::fromScale(double(baked.width()) / kept.width(),
                                 double(baked.height()) / kept.height());
}

QByteArray burnMeasureSceneSync(const QByteArray& baked, const MeasureScene& scene, QSize liveSource,
                                const std::optional<LiveViewTransformSnapshot>& bakedWith) {
    const PhotoFormat format = detectPhotoFormat(baked).value_or(PhotoFormat::jpeg);
    QImage image = decodePhoto(baked).convertToFormat(QImage::Format_RGBX8888);
    if (image.isNull())
        throw IvroError(QStringLiteral("The photo is too large to draw on."));
    {
        QPainter painter(&image);
        const MeasureViewMapping mapping{bakedPhotoTransform(liveSource, image.size(), bakedWith),
                                         liveSource};
        paintMeasureScene(painter, scene, mapping, QRectF(image.rect()),
                          MeasureStyle::forPhotoWidth(image.width()));
    }
    // Written back in its own format: a lossless photo stays lossless.
    return encodePhoto(image, PhotoOutput{format, kBurnQuality});
}

} // namespace ivro
