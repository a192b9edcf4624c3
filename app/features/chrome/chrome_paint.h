#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

namespace ivro {

// Painting helpers shared by the chrome controls: blurs, soft shadows and the
// circular progress indicator.
struct ChromePaint {
    // Gaussian blur of `sigma` device pixels, approximated by three box blurs.
    // The image is converted to premultiplied ARGB32. With `extendEdges` pixels
    // beyond the border repeat the edge (backdrops); otherwise they are transparent
    // (shadows).
    static void blur(QImage& image, double sigma, bool extendEdges);

    // Sigma of a shadow whose blur radius is `blurRadius` (the usual
    // radius-to-sigma rule of box shadows: 0.57735 x radius + 0.5).
    static double sigmaForBlurRadius(double blurRadius);

    // How far a shadow of `blurRadius` reaches beyond its shape, in logical pixels.
    static double shadowReach(double blurRadius);

    // `shape` filled with `color` and blurred by `blurRadius`, rendered at
    // `devicePixelRatio`; *topLeft receives where the image goes (logical).
    static QImage shadowImage(const QPainterPath& shape, const QColor& color, double blurRadius,
                              double devicePixelRatio, QPointF* topLeft);
    // A soft shadow of `shape` (painter coordinates) moved by `offset`.
    static void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, QPointF offset,
                           double blurRadius);

    // A circular progress indicator in `box`: an arc of `value` (0..1) over a full
    // track, or, without a value, a spinning arc whose phase is `phase` (0..1).
    static void drawProgressRing(QPainter& painter, const QRectF& box, double stroke, const QColor& color,
                                 const QColor& track, std::optional<double> value, double phase);

    static QColor withOpacity(QColor color, double opacity);
};

} // namespace ivro
