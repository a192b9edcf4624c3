/*
 * Turns shapes into readings with a number and a unit, then into a label or a table for export.
 * measureReadings is the common source: it takes pixel values from the shape, lets the scale pick
 * a unit and converts, and both the label and the export rows are built from its result. The
 * unit's text also steers the formatting: an empty one marks a count and "°" an angle, so lengths
 * need a real symbol.
 */
#include "core/measure/measure_readings.h"

#include <QStringList>

#include <cmath>
#include <numbers>

namespace ivro {

// Angles and counts are picked out first because formatMeasureNumber would give them a varying
// number of decimals: 90° would read 90.00 and a count of 3 would read 3.000.
QString MeasureReading::valueText() const {
    if (unit == QStringLiteral("°"))
        return QString::number(value, 'f', 1);
    if (unit.isEmpty())
        return QString::number(qRound64(value));
    return formatMeasureNumber(value);
}

QString MeasureReading::text() const {
    // A count has nothing to append and a degree sign sits against its number; other units are set
    // off by a space.
    if (unit.isEmpty() || unit == QStringLiteral("°"))
        return valueText() + unit;
    return valueText() + QLatin1Char(' ') + unit;
}

LengthUnit MeasureScale::unitFor(double sourcePixels) const {
    if (!micrometresPerPixel || unit == LengthUnit::pixel)
        return LengthUnit::pixel;
    // The choice is made on the length in µm: at 5 µm per pixel, 400 pixels are 2000 µm and
    // automatic settles on mm.
    return resolvedLengthUnit(unit, sourcePixels * *micrometresPerPixel);
}

double MeasureScale::convert(double sourcePixels, LengthUnit to) const {
    const auto perUnit = micrometresPerUnit(to);
    // Without a scale or a physical unit the number stays in pixels. Pass a unit that came from
    // unitFor, so that the symbol shown beside the number agrees with it.
    if (!micrometresPerPixel || !perUnit)
        return sourcePixels;
    return sourcePixels * *micrometresPerPixel / *perUnit;
}

QString MeasureScale::formatLength(double sourcePixels) const {
    const LengthUnit to = unitFor(sourcePixels);
    return formatMeasureNumber(convert(sourcePixels, to)) + QLatin1Char(' ') + lengthUnitSymbol(to);
}

namespace {

MeasureReading lengthReading(const QString& quantity, double pixels, const MeasureScale& scale,
                             LengthUnit unit) {
    return {quantity, scale.convert(pixels, unit), lengthUnitSymbol(unit)};
}

MeasureReading areaReading(double squarePixels, const MeasureScale& scale, LengthUnit unit) {
    // An area needs the factor twice. At 5 µm per pixel in mm the side is 0.005, so 400 by 200
    // pixels are 80000 * 0.005 * 0.005 = 2 mm², matching sides of 2 mm and 1 mm.
    const double side = scale.convert(1.0, unit);
    return {QStringLiteral("Area"), squarePixels * side * side, lengthUnitSymbol(unit) + QStringLiteral("²")};
}

} // namespace

QList<MeasureReading> measureReadings(const MeasureShape& shape, const MeasureScale& scale) {
    switch (shape.kind) {
    case MeasureShapeKind::line:
    case MeasureShapeKind::polyline:
        if (const auto length = shape.length())
            return {lengthReading(QStringLiteral("Length"), *length, scale, scale.unitFor(*length))};
        return {};
    case MeasureShapeKind::rectangle: {
        // With one corner placed, rectangle() is empty and would read as zeros; this gives no
        // readings instead.
        if (shape.points.size() < 2)
            return {};
        const QRectF r = shape.rectangle();
        // The longer side decides for all three readings: at 5 µm per pixel, 400 by 20 pixels read
        // 2 mm and 0.1 mm rather than mixing mm with µm.
        const LengthUnit unit = scale.unitFor(std::max(r.width(), r.height()));
        return {lengthReading(QStringLiteral("Width"), r.width(), scale, unit),
                lengthReading(QStringLiteral("Height"), r.height(), scale, unit),
                areaReading(r.width() * r.height(), scale, unit)};
    }
    case MeasureShapeKind::circle: {
        const auto circle = shape.circle();
        if (!circle)
            return {};
        const double diameter = 2 * circle->radius;
        const LengthUnit unit = scale.unitFor(diameter);
        return {lengthReading(QStringLiteral("Diameter"), diameter, scale, unit),
                areaReading(std::numbers::pi * circle->radius * circle->radius, scale, unit)};
    }
    case MeasureShapeKind::angle:
        // Angles and counts do not depend on the scale, so they read the same with or without a
        // calibration.
        if (const auto angle = shape.angleDegrees())
            return {{QStringLiteral("Angle"), *angle, QStringLiteral("°")}};
        return {};
    case MeasureShapeKind::count:
        return {{QStringLiteral("Count"), double(shape.count()), QString()}};
    }
    return {};
}

QString measureLabel(const MeasureShape& shape, const MeasureScale& scale) {
    const QList<MeasureReading> readings = measureReadings(shape, scale);
    // A single reading needs no letter to tell it apart. Several get the first letter of their
    // quantity, which works while the quantities of one shape start differently; no readings give
    // an empty label.
    if (readings.size() == 1)
        return readings.first().text();
    QStringList parts;
    for (const auto& reading : readings)
        parts.append(reading.quantity.left(1) + QLatin1Char(' ') + reading.text());
    return parts.join(QStringLiteral(" · "));
}

namespace {

QList<QStringList> measurementRows(const QList<MeasureShape>& shapes, const MeasureScale& scale) {
    QList<QStringList> rows{{QStringLiteral("Shape"), QStringLiteral("Kind"), QStringLiteral("Quantity"),
                             QStringLiteral("Value"), QStringLiteral("Unit")}};
    // The number is the shape's place in the list, so a rectangle's three rows share it and a
    // shape without readings leaves a gap.
    for (qsizetype i = 0; i < shapes.size(); ++i)
        for (const auto& reading : measureReadings(shapes[i], scale)) {
            // Values go out with the point, whatever the user's locale, so that
            // spreadsheets and scripts read them the same everywhere.
            const QString value = reading.unit.isEmpty() ? QString::number(qRound64(reading.value))
                                  : reading.unit == QStringLiteral("°")
                                      ? QString::number(reading.value, 'f', 2)
                                      : formatMeasureNumber(reading.value);
            rows.append({QString::number(i + 1), measureShapeKindName(shapes[i].kind), reading.quantity,
                         value, reading.unit});
        }
    return rows;
}

QString csvField(const QString& field) {
    // Fields without a comma, quote or line feed go out bare.
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')))
        return field;
    QString quoted = field;
    // Inner quotes are doubled before the outer ones are added, or those would be doubled as well:
    // a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// Cells are joined without quoting: they hold fixed words, numbers and unit symbols, none of which
// contains a tab. An empty list still gives the header row.
QString measurementsAsTabText(const QList<MeasureShape>& shapes, const MeasureScale& scale) {
    QString out;
    for (const QStringList& row : measurementRows(shapes, scale))
        out += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    return out;
}

QString measurementsAsCsv(const QList<MeasureShape>& shapes, const MeasureScale& scale) {
    QString out;
    for (const QStringList& row : measurementRows(shapes, scale)) {
        QStringList fields;
        for (const QString& field : row)
            fields.append(csvField(field));
        // RFC 4180 ends every record with CRLF.
        out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

} // namespace ivro
