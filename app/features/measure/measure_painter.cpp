/*
 * Draws a measuring scene in a fixed order, so that later parts lie on top: reticle, shapes,
 * draft, calibration line, scale bar. Reticle and outlines are painted in source coordinates under
 * the mapping's transform and so turn and zoom with the picture. Count marks, handles, labels and
 * the scale bar are placed in surface coordinates, which keeps them upright. paintMeasureScene
 * runs the whole sequence, and scaleBarLayout only computes a position, so it can be used without
 * painting. No drawing state is kept between calls.
 */
#include "features/measure/measure_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ivro {

namespace {

// Lines closer than this on the surface would fill the picture rather than grid it.
constexpr double kMinReticleGap = 6.0;
constexpr int kMaxReticleLines = 4000;
const QColor kShadow(0, 0, 0, 160);

QPen cosmeticPen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour, width, style, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    return pen;
}

void paintReticle(QPainter& p, const MeasureScene& scene, const MeasureViewMapping& m,
                  const MeasureStyle& style) {
    const ReticleSettings& r = scene.reticle;
    if (!r.any())
        return;
    const double w = m.sourceSize.width(), h = m.sourceSize.height();
    const QPointF centre(w / 2, h / 2);
    p.save();
    p.setTransform(m.sourceToSurface, true);
    // Set after the transform, so the clip is the picture itself, also when it is turned.
    // Intersecting keeps the clip the caller has set.
    p.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    p.setBrush(Qt::NoBrush);
    QColor faint = r.colour;
    faint.setAlpha(150);
    auto spacing = reticleSpacingInSourcePixels(r, scene.scale);
    if (spacing) {
        // A grid finer than the eye can use is shown at the next coarser 1-2-5 step.
        const double ppx = m.surfacePixelsPerSourcePixel();
        // The factors 2, 2.5 and 2 repeat: a spacing of 1 at one surface pixel per source pixel
        // grows to 2, 5 and then 10, the first to reach the gap of 6. The limit of 40 rounds ends
        // the loop even if the gap cannot be reached.
        for (int i = 0; i < 40 && *spacing * ppx < kMinReticleGap; ++i)
            *spacing *= (i % 3 == 1) ? 2.5 : 2;
        // Drops grid and circles together when there would still be too many lines, such as 10000
        // pixels at a spacing of 2, which makes 5000. The crosshair does not depend on the spacing
        // and is still drawn.
        if (std::max(w, h) / *spacing > kMaxReticleLines)
            spacing.reset();
    }
    if (r.grid && spacing) {
        p.setPen(cosmeticPen(faint, std::max(1.0, style.lineWidth / 2)));
        // Lines go outwards from the centre in pairs: for a width of 100 and a spacing of 20 they
        // stand at 50, then 70 and 30, then 90 and 10. The centre line is drawn once, as a second
        // pass in this half transparent colour would make it darker.
        for (double d = 0; d <= w / 2; d += *spacing) {
            p.drawLine(QLineF(centre.x() + d, 0, centre.x() + d, h));
            if (d > 0)
                p.drawLine(QLineF(centre.x() - d, 0, centre.x() - d, h));
        }
        for (double d = 0; d <= h / 2; d += *spacing) {
            p.drawLine(QLineF(0, centre.y() + d, w, centre.y() + d));
            if (d > 0)
                p.drawLine(QLineF(0, centre.y() - d, w, centre.y() - d));
        }
    }
    if (r.circles && spacing) {
        p.setPen(cosmeticPen(r.colour, style.lineWidth * 0.75));
        // The small allowance keeps a circle that just touches the edge when the summed radius is
        // off by a rounding error.
        for (double radius = *spacing; radius <= std::min(w, h) / 2 + 1e-9; radius += *spacing)
            p.drawEllipse(centre, radius, radius);
    }
    if (r.crosshair) {
        p.setPen(cosmeticPen(r.colour, style.lineWidth * 0.75));
        p.drawLine(QLineF(centre.x(), 0, centre.x(), h));
        p.drawLine(QLineF(0, centre.y(), w, centre.y()));
    }
    p.restore();
}

// The outline of a shape in source pixels (a count has none: its marks are drawn upright).
QPainterPath shapePath(const MeasureShape& shape) {
    QPainterPath path;
    const auto& pts = shape.points;
    switch (shape.kind) {
    case MeasureShapeKind::line:
    case MeasureShapeKind::polyline:
    case MeasureShapeKind::angle:
        if (pts.isEmpty())
            break;
        path.moveTo(pts[0]);
        for (qsizetype i = 1; i < pts.size(); ++i)
            path.lineTo(pts[i]);
        break;
    case MeasureShapeKind::rectangle:
        if (pts.size() >= 2)
            path.addRect(shape.rectangle());
        break;
    case MeasureShapeKind::circle:
        if (const auto circle = shape.circle())
            path.addEllipse(circle->centre, circle->radius, circle->radius);
        else if (pts.size() >= 2) // still being placed: the chord so far
        {
            path.moveTo(pts[0]);
            path.lineTo(pts[1]);
        }
        break;
    // The empty path makes paintShape skip the outline.
    case MeasureShapeKind::count:
        break;
    }
    return path;
}

// Draws the text on a dark box near the anchor, in surface pixels. A box wider than the bounds is
// lined up with their left edge: 120 wide in bounds from 0 to 100, it gets its right edge at 120
// and so starts at 0. Font, pen and brush stay changed on the painter, so callers set their own
// again before drawing on.
void paintLabel(QPainter& p, const QString& text, QPointF anchor, const MeasureStyle& style,
                const QColor& colour, const QRectF& bounds) {
    if (text.isEmpty())
        return;
    QFont font = p.font();
    // The lower limit keeps the size positive, as setPixelSize requires.
    font.setPixelSize(std::max(6, int(std::lround(style.fontPixels))));
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double pad = style.fontPixels * 0.3;
    QRectF box(QPointF(0, 0), QSizeF(metrics.horizontalAdvance(text) + 2 * pad, metrics.height() + pad));
    // Just above and right of the anchor, so the point measured stays visible.
    box.moveBottomLeft(anchor + QPointF(style.handleRadius + 2, -style.handleRadius - 2));
    // Kept whole on the surface: pushed back in where it would run off an edge.
    if (box.right() > bounds.right())
        box.moveRight(std::max(bounds.left() + box.width(), bounds.right()));
    if (box.top() < bounds.top())
        box.moveTop(bounds.top());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawRoundedRect(box, pad, pad);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

// Gives a point in source pixels, which the caller maps to the surface. The shape must already
// have the points read here, so paintShape asks only for complete ones.
QPointF labelAnchor(const MeasureShape& shape) {
    const auto& pts = shape.points;
    switch (shape.kind) {
    case MeasureShapeKind::line:
        return (pts[0] + pts[1]) / 2;
    case MeasureShapeKind::rectangle:
        return shape.rectangle().topRight();
    case MeasureShapeKind::circle:
        // 0.7071 is the cosine of 45 degrees, which puts the anchor on the ring, up and to the
        // right: for radius 100 it is about 71 right of the centre and 71 above it.
        if (const auto circle = shape.circle())
            return circle->centre + QPointF(circle->radius * 0.7071, -circle->radius * 0.7071);
        break;
    case MeasureShapeKind::angle:
        return pts[1];
    case MeasureShapeKind::polyline:
    case MeasureShapeKind::count:
        break;
    }
    return pts.last();
}

void paintShape(QPainter& p, const MeasureShape& shape, const MeasureScene& scene,
                const MeasureViewMapping& m, const MeasureStyle& style, const QColor& colour, bool handles,
                const QRectF& bounds) {
    if (shape.points.isEmpty())
        return;
    const QPainterPath path = shapePath(shape);
    if (!path.isEmpty()) {
        p.save();
        p.setTransform(m.sourceToSurface, true);
        p.setBrush(Qt::NoBrush);
        // The dark line is 2 wider and drawn first, so it shows by 1 on each side of the coloured
        // one and sets it off from a bright picture.
        p.setPen(cosmeticPen(kShadow, style.lineWidth + 2));
        p.drawPath(path);
        p.setPen(cosmeticPen(colour, style.lineWidth));
        p.drawPath(path);
        p.restore();
    }
    const double r = style.handleRadius;
    if (shape.kind == MeasureShapeKind::count) {
        for (qsizetype i = 0; i < shape.points.size(); ++i) {
            // Only the position is mapped. The cross is drawn in surface pixels, so its arms keep
            // their length at any zoom.
            const QPointF at = m.sourceToSurface.map(shape.points[i]);
            // Set again for every mark, because paintLabel leaves another pen behind.
            p.setPen(QPen(kShadow, style.lineWidth + 2));
            p.drawLine(at - QPointF(r, 0), at + QPointF(r, 0));
            p.drawLine(at - QPointF(0, r), at + QPointF(0, r));
            p.setPen(QPen(colour, style.lineWidth));
            p.drawLine(at - QPointF(r, 0), at + QPointF(r, 0));
            p.drawLine(at - QPointF(0, r), at + QPointF(0, r));
            paintLabel(p, QString::number(i + 1), at, style, colour, bounds);
        }
    }
    if (handles)
        for (const QPointF& handle : measureHandles(shape)) {
            const QPointF at = m.sourceToSurface.map(handle);
            p.setPen(QPen(kShadow, 1));
            p.setBrush(colour);
            p.drawRect(QRectF(at - QPointF(r, r), QSizeF(2 * r, 2 * r)));
        }
    // A draft that still lacks points shows its outline without a label, since there is nothing to
    // measure yet and labelAnchor could read a point that is not there. The total of a count is
    // placed two font sizes lower than the number of its last mark, so the two do not cover each
    // other.
    if (shape.kind != MeasureShapeKind::count && shape.isComplete())
        paintLabel(p, measureLabel(shape, scene.scale), m.sourceToSurface.map(labelAnchor(shape)), style,
                   colour, bounds);
    else if (shape.kind == MeasureShapeKind::count)
        paintLabel(p, QStringLiteral("Total %1").arg(shape.count()),
                   m.sourceToSurface.map(shape.points.last()) + QPointF(0, 2 * style.fontPixels), style,
                   colour, bounds);
}

QString scaleBarText(double length, LengthUnit unit) {
    // Six significant digits without trailing zeros: 0.5 stays 0.5, and a rounding remainder as in
    // 0.30000000000000004 disappears.
    return QString::number(length, 'g', 6) + QLatin1Char(' ') + lengthUnitSymbol(unit);
}

void paintScaleBar(QPainter& p, const ScaleBarLayout& bar, const MeasureStyle& style) {
    QFont font = p.font();
    font.setPixelSize(std::max(6, int(std::lround(style.fontPixels))));
    font.setBold(true);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(bar.label);
    const QRectF text(bar.bar.center().x() - textWidth / 2 - 2, bar.bar.top() - metrics.height() - 2,
                      textWidth + 4, metrics.height());
    const double pad = style.fontPixels * 0.4;
    // One dark backing under bar and label, so both read on any picture.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(bar.bar.united(text).adjusted(-pad, -pad / 2, pad, pad / 2), pad, pad);
    p.setBrush(Qt::white);
    p.drawRect(bar.bar);
    p.setPen(Qt::white);
    p.drawText(text, Qt::AlignCenter, bar.label);
}

} // namespace

// Chooses the length first and then derives the width from it, so the bar matches its label
// exactly. Gives nothing for an invalid mapping, for too little visible picture, or when no round
// length is found.
std::optional<ScaleBarLayout> scaleBarLayout(const MeasureScene& scene, const MeasureViewMapping& mapping,
                                             const QRectF& visible, const MeasureStyle& style) {
    if (!mapping.isValid())
        return std::nullopt;
    // Only the part of the picture that can be seen counts, so the bar lies on the picture and not
    // beside it.
    const QRectF area = visible.intersected(mapping.pictureOnSurface());
    const double ppx = mapping.surfacePixelsPerSourcePixel();
    if (area.width() < 4 * style.margin || area.height() < 4 * style.margin || ppx <= 0)
        return std::nullopt;
    // Aims at a quarter of the visible width: 800 surface pixels at 2 per source pixel give 800 /
    // 4 / 2 = 100 source pixels.
    const double longestSource = area.width() / 4 / ppx;
    const LengthUnit unit = scene.scale.unitFor(longestSource);
    const auto length = roundScaleBarLength(scene.scale.convert(longestSource, unit));
    if (!length)
        return std::nullopt;
    // Goes back from the unit to the surface: at 0.5 units per source pixel, a length of 50 is 100
    // source pixels, and at 2 surface pixels each the bar is 200 wide.
    const double barWidth = *length / scene.scale.convert(1.0, unit) * ppx;
    const double thickness = std::max(4.0, style.lineWidth * 2);
    const bool left = scene.scaleBar.corner == ScaleBarCorner::bottomLeft ||
                      scene.scaleBar.corner == ScaleBarCorner::topLeft;
    const bool top =
        scene.scaleBar.corner == ScaleBarCorner::topLeft || scene.scaleBar.corner == ScaleBarCorner::topRight;
    // On the right the bar's far end is held at the margin, so its changing width grows inwards.
    const double x = left ? area.left() + style.margin : area.right() - style.margin - barWidth;
    // Room for the label above the bar either way.
    const double y =
        top ? area.top() + style.margin + style.fontPixels * 1.6 : area.bottom() - style.margin - thickness;
    return ScaleBarLayout{QRectF(x, y, barWidth, thickness), scaleBarText(*length, unit), *length, unit};
}

void paintMeasureScene(QPainter& p, const MeasureScene& scene, const MeasureViewMapping& m,
                       const QRectF& visible, const MeasureStyle& style, const MeasureSceneExtras& extras) {
    if (!m.isValid())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setClipRect(visible, Qt::IntersectClip);
    paintReticle(p, scene, m, style);
    // Later shapes cover earlier ones, which matches the overlay's hit test going from the last
    // shape down.
    for (qsizetype i = 0; i < scene.shapes.size(); ++i) {
        const bool selected = extras.selected == i;
        paintShape(p, scene.shapes[i], scene, m, style, selected ? style.selectedColour : style.shapeColour,
                   selected && extras.handles, visible);
    }
    // The draft gets no handles, as it cannot be grabbed before it is committed.
    if (extras.draft)
        paintShape(p, *extras.draft, scene, m, style, style.selectedColour, false, visible);
    if (extras.calibrationLine) {
        const MeasureShape line{MeasureShapeKind::line,
                                {extras.calibrationLine->p1(), extras.calibrationLine->p2()}};
        // A default scene is passed in, so the label of this line does not use the scale currently
        // set.
        paintShape(p, line, MeasureScene{}, m, style, style.selectedColour, extras.handles, visible);
    }
    if (scene.scaleBar.shown)
        if (const auto bar = scaleBarLayout(scene, m, visible, style))
            paintScaleBar(p, *bar, style);
    p.restore();
}

} // namespace ivro
