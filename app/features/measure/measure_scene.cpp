/*
 * Works out the geometry for drawing over a picture: how source pixels map to a surface, how large
 * lines and lettering are, the reticle's spacing and a shape's handles.
 */
#include "features/measure/measure_scene.h"

#include <cmath>

namespace ivro {

double MeasureViewMapping::surfacePixelsPerSourcePixel() const {
    // The determinant is the factor for areas, so its root is the factor for lengths. Mirroring
    // makes it negative: a mirrored zoom of 2 has -4 and still gives 2.
    return std::sqrt(std::abs(sourceToSurface.determinant()));
}

QRectF MeasureViewMapping::pictureOnSurface() const {
    return sourceToSurface.mapRect(QRectF(QPointF(0, 0), QSizeF(sourceSize)));
}

MeasureViewMapping fittedMapping(QSize source, const QRectF& box, const QTransform& boxToSurface) {
    if (source.isEmpty() || box.isEmpty())
        return {QTransform(), source};
    // The tighter side decides: 1920×1080 in a 960×960 box gives 0.5, a 960×540 picture placed 210
    // below the box's top.
    const double fit = std::min(box.width() / source.width(), box.height() / source.height());
    const QPointF offset = box.center() - QPointF(source.width() * fit / 2, source.height() * fit / 2);
    // Qt composes left to right: fit first, then place, then the box's own transform.
    return {QTransform::fromScale(fit, fit) * QTransform::fromTranslate(offset.x(), offset.y()) *
                boxToSurface,
            source};
}

MeasureStyle MeasureStyle::forPhotoWidth(int width) {
    // Photos narrower than 1000 pixels keep the base sizes; at 4000 the line width becomes 8.
    const double k = std::max(1.0, width / 1000.0);
    MeasureStyle style;
    style.lineWidth *= k;
    style.fontPixels *= k;
    style.handleRadius *= k;
    style.margin *= k;
    return style;
}

std::optional<double> reticleSpacingInSourcePixels(const ReticleSettings& reticle,
                                                   const MeasureScale& scale) {
    if (!std::isfinite(reticle.spacing) || reticle.spacing <= 0)
        return std::nullopt;
    const auto perUnit = micrometresPerUnit(reticle.spacingUnit);
    if (!perUnit || !scale.micrometresPerPixel)
        return reticle.spacing;
    // For example, 100 µm at 0.5 µm per pixel is 200 source pixels.
    return reticle.spacing * *perUnit / *scale.micrometresPerPixel;
}

QList<QPointF> measureHandles(const MeasureShape& shape) {
    if (shape.kind != MeasureShapeKind::rectangle || shape.points.size() < 2)
        return shape.points;
    const QPointF a = shape.points[0], b = shape.points[1];
    // Goes round the outline, so opposite corners are two places apart.
    return {a, QPointF(b.x(), a.y()), b, QPointF(a.x(), b.y())};
}

} // namespace ivro
