#pragma once

#include "core/measure/length_unit.h"

#include <QJsonObject>
#include <QLineF>
#include <QSize>
#include <QString>

#include <optional>

namespace ivro {

// Which camera a calibration belongs to: how the picture arrives (the source's
// method, "usb", "scopeWifi", …) and that device's own identity (a camera's id,
// a scope's address). Calibrations of one device are not offered for another.
struct MeasureDevice {
    QString method;
    QString identity;

    // One string for both, for maps and files.
    QString key() const { return method + QLatin1Char('|') + identity; }
    bool operator==(const MeasureDevice&) const = default;
};

struct CalibrationOutcome;

// A length per source pixel, at the source size it was made at. Source pixels
// are the picture's own, before the view is turned, mirrored or zoomed.
struct MeasureCalibration {
    // Shorter lines put too much of the reading on where a pixel was hit.
    static constexpr double kMinLinePixels = 10.0;

    QString name;
    double micrometresPerPixel = 0;
    QSize sourceSize;
    MeasureDevice device;

    // From a line across something of known length. Refused: lines under
    // kMinLinePixels source pixels, lengths that are not positive finite numbers,
    // pixel or automatic units, an empty source size.
    static CalibrationOutcome fromLine(const QString& name, QLineF sourceLine, double length, LengthUnit unit,
                                       QSize sourceSize, const MeasureDevice& device);
    // From a typed µm per pixel; refused unless positive and finite.
    static CalibrationOutcome fromScale(const QString& name, double micrometresPerPixel, QSize sourceSize,
                                        const MeasureDevice& device);

    // The same calibration for a picture of `size`: scaled by the width ratio when
    // the aspect ratio matches (within 1 %), refused when it does not.
    CalibrationOutcome scaledTo(QSize size) const;

    QJsonObject toJson() const;
    // None when a member is missing or out of range.
    static std::optional<MeasureCalibration> fromJson(const QJsonObject& object);

    bool operator==(const MeasureCalibration&) const = default;
};

// A calibration, or the sentence that says why there is none.
struct CalibrationOutcome {
    std::optional<MeasureCalibration> calibration;
    QString error;
};

} // namespace ivro
