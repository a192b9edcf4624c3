#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace ivro {

// What a shape measures; the points it is made of, in source pixels.
enum class MeasureShapeKind { line, polyline, rectangle, circle, angle, count };

// A circle's centre and radius.
struct MeasureCircle {
    QPointF centre;
    double radius = 0;
};

// The circle through three points on its rim; none when they lie on one line
// (or two coincide).
std::optional<MeasureCircle> circleThroughPoints(QPointF a, QPointF b, QPointF c);
// The angle at `vertex` between the rays to `a` and `c`, in degrees 0..180;
// none when either ray has no length.
std::optional<double> angleAtVertex(QPointF a, QPointF vertex, QPointF c);
// The sum of the segment lengths.
double polylineLength(const QList<QPointF>& points);

// One shape as the user drew it. Points are in source pixels: a line has 2, a
// polyline 2 or more, a rectangle 2 opposite corners, a circle 3 rim points, an
// angle 3 (a ray end, the vertex, the other ray end), a count one point per mark.
struct MeasureShape {
    MeasureShapeKind kind = MeasureShapeKind::line;
    QList<QPointF> points;

    // The points a finished shape of this kind needs; none for polyline and
    // count, which take as many as the user places.
    static std::optional<int> pointsNeeded(MeasureShapeKind kind);
    // Enough points to measure.
    bool isComplete() const;

    // Source pixels. Length: line and polyline; width, height and area: rectangle;
    // diameter and area: circle (none when its points are on one line).
    std::optional<double> length() const;
    QRectF rectangle() const;
    std::optional<MeasureCircle> circle() const;
    std::optional<double> angleDegrees() const;
    int count() const { return kind == MeasureShapeKind::count ? int(points.size()) : 0; }

    // Every point moved by `offset`.
    MeasureShape translated(QPointF offset) const;

    bool operator==(const MeasureShape&) const = default;
};

// "Line", "Polyline", "Rectangle", "Circle", "Angle", "Count".
QString measureShapeKindName(MeasureShapeKind kind);

} // namespace ivro
