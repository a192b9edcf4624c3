#pragma once

#include "core/measure/length_unit.h"
#include "core/measure/measure_geometry.h"

#include <QList>
#include <QString>

#include <optional>

namespace ivro {

// One value a shape reads: "Length 12.35 µm", "Area 50 µm²", "Angle 90.0°".
struct MeasureReading {
    QString quantity; // "Length", "Width", "Height", "Area", "Diameter", "Angle", "Count"
    double value = 0; // in `unit`
    QString unit;     // "µm", "µm²", "px", "°", "" for a count

    // "12.35 µm" (a count has no unit; angles keep one decimal).
    QString text() const;
    // The number alone: "12.35", "90.0", "3".
    QString valueText() const;
};

// How lengths are read out: the scale (none: pixels) and the unit asked for.
// Without a scale every length reads in pixels whatever the unit.
struct MeasureScale {
    std::optional<double> micrometresPerPixel;
    LengthUnit unit = LengthUnit::automatic;

    // The unit `sourcePixels` of length read in (px without a scale).
    LengthUnit unitFor(double sourcePixels) const;
    // `sourcePixels` in that unit.
    double convert(double sourcePixels, LengthUnit unit) const;
    // "12.35 µm" for a length of `sourcePixels`.
    QString formatLength(double sourcePixels) const;
};

// What a shape reads, from values in source pixels. A rectangle's and a
// circle's readings share one unit, chosen by the shape's size, so the area's
// unit is the square of the sides'. A circle on one line reads nothing.
QList<MeasureReading> measureReadings(const MeasureShape& shape, const MeasureScale& scale);
// The readings joined for a label beside the shape ("W 10 µm · H 5 µm · A 50 µm²").
QString measureLabel(const MeasureShape& shape, const MeasureScale& scale);

// The list of every shape's readings, one row per reading: shape number
// (from 1), kind, quantity, value, unit. The header row comes first.
QString measurementsAsTabText(const QList<MeasureShape>& shapes, const MeasureScale& scale);
QString measurementsAsCsv(const QList<MeasureShape>& shapes, const MeasureScale& scale);

} // namespace ivro
