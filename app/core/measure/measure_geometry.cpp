/*
 * Computes lengths, circles and angles from points in source pixels, without any knowledge of
 * calibration or units. The free functions do the mathematics; the MeasureShape methods check the
 * shape's kind and number of points before passing its points on in the order they were placed. A
 * shape still being drawn can thus be asked for any value and answers with none, or with an empty
 * rectangle.
 */
#include "core/measure/measure_geometry.h"

#include <QLineF>

#include <cmath>
#include <numbers>

namespace ivro {

std::optional<MeasureCircle> circleThroughPoints(QPointF a, QPointF b, QPointF c) {
    // The centre is where the perpendicular bisectors of ab and ac cross.
    const double bx = b.x() - a.x(), by = b.y() - a.y();
    // Working relative to a keeps the numbers small; a is added back when the centre is formed.
    const double cx = c.x() - a.x(), cy = c.y() - a.y();
    const double d = 2 * (bx * cy - by * cx);
    // d grows with the square of the distances, so the limit does too and "on one line" means the
    // same for large and small shapes. The floor of 1.0 keeps the limit above zero when all three
    // points coincide.
    const double scale = std::max({std::abs(bx), std::abs(by), std::abs(cx), std::abs(cy), 1.0});
    if (std::abs(d) < 1e-9 * scale * scale)
        return std::nullopt;
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    // For (0,0), (4,0) and (0,2), d is 16, b2 is 16 and c2 is 4, which puts the centre at (2,1)
    // with radius √5.
    const QPointF centre(a.x() + (cy * b2 - by * c2) / d, a.y() + (bx * c2 - cx * b2) / d);
    return MeasureCircle{centre, QLineF(centre, a).length()};
}

std::optional<double> angleAtVertex(QPointF a, QPointF vertex, QPointF c) {
    const QPointF u = a - vertex, v = c - vertex;
    const double lu = std::hypot(u.x(), u.y()), lv = std::hypot(v.x(), v.y());
    // The lengths serve just this test: atan2 needs no unit vectors, because both products carry
    // the same factor lu * lv.
    if (lu <= 0 || lv <= 0)
        return std::nullopt;
    // atan2 of the cross and dot products stays accurate near 0° and 180°.
    const double cross = u.x() * v.y() - u.y() * v.x();
    const double dot = u.x() * v.x() + u.y() * v.y();
    // The sign tells which way the turn goes; dropping it gives the same angle when a and c are
    // swapped.
    return std::abs(std::atan2(cross, dot)) * 180.0 / std::numbers::pi;
}

// Fewer than two points give 0, as the loop then has no segment to add.
double polylineLength(const QList<QPointF>& points) {
    double total = 0;
    for (qsizetype i = 1; i < points.size(); ++i)
        total += QLineF(points[i - 1], points[i]).length();
    return total;
}

std::optional<int> MeasureShape::pointsNeeded(MeasureShapeKind kind) {
    switch (kind) {
    case MeasureShapeKind::line:
    case MeasureShapeKind::rectangle:
        return 2;
    case MeasureShapeKind::circle:
    case MeasureShapeKind::angle:
        return 3;
    case MeasureShapeKind::polyline:
    case MeasureShapeKind::count:
        break;
    }
    return std::nullopt;
}

bool MeasureShape::isComplete() const {
    // Kinds with a fixed number must match it exactly, so a line with three points is not
    // complete.
    if (const auto needed = pointsNeeded(kind))
        return points.size() == *needed;
    return points.size() >= (kind == MeasureShapeKind::polyline ? 2 : 1);
}

std::optional<double> MeasureShape::length() const {
    if ((kind != MeasureShapeKind::line && kind != MeasureShapeKind::polyline) || points.size() < 2)
        return std::nullopt;
    return polylineLength(points);
}

QRectF MeasureShape::rectangle() const {
    if (kind != MeasureShapeKind::rectangle || points.size() < 2)
        return {};
    // The corners may be placed in any order: (30,5) and (10,25) give x 10, y 5 and a size of 20
    // by 20 instead of a negative width.
    return QRectF(points[0], points[1]).normalized();
}

std::optional<MeasureCircle> MeasureShape::circle() const {
    if (kind != MeasureShapeKind::circle || points.size() < 3)
        return std::nullopt;
    return circleThroughPoints(points[0], points[1], points[2]);
}

std::optional<double> MeasureShape::angleDegrees() const {
    if (kind != MeasureShapeKind::angle || points.size() < 3)
        return std::nullopt;
    return angleAtVertex(points[0], points[1], points[2]);
}

MeasureShape MeasureShape::translated(QPointF offset) const {
    MeasureShape out = *this;
    // The loop writes to the copy's own points, so the shape it was called on stays where it was.
    for (QPointF& point : out.points)
        point += offset;
    return out;
}

QString measureShapeKindName(MeasureShapeKind kind) {
    switch (kind) {
    case MeasureShapeKind::line:
        return QStringLiteral("Line");
    case MeasureShapeKind::polyline:
        return QStringLiteral("Polyline");
    case MeasureShapeKind::rectangle:
        return QStringLiteral("Rectangle");
    case MeasureShapeKind::circle:
        return QStringLiteral("Circle");
    case MeasureShapeKind::angle:
        return QStringLiteral("Angle");
    case MeasureShapeKind::count:
        break;
    }
    return QStringLiteral("Count");
}

} // namespace ivro
