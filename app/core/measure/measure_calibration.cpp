/*
 * Makes calibrations and converts them to and from JSON, reporting a refusal as a sentence rather
 * than an exception. A drawn line, a change of picture size and a stored object are each reduced
 * to micrometres per pixel and then handed to fromScale, which makes the final checks and builds
 * the result. A rule added there therefore holds for all of these routes, reading from a file
 * included.
 */
#include "core/measure/measure_calibration.h"

#include <cmath>

namespace ivro {

namespace {

// The calibration member stays empty, which is how callers recognise a refusal; a success leaves
// the error empty instead.
CalibrationOutcome refused(QString why) {
    CalibrationOutcome out;
    out.error = std::move(why);
    return out;
}

// The finite test also turns away NaN and infinity, such as a scale that overflowed in fromLine.
bool positiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

} // namespace

CalibrationOutcome MeasureCalibration::fromScale(const QString& name, double micrometresPerPixel,
                                                 QSize sourceSize, const MeasureDevice& device) {
    if (!positiveFinite(micrometresPerPixel))
        return refused(QStringLiteral("The length per pixel must be a number above zero."));
    if (sourceSize.isEmpty())
        return refused(QStringLiteral("There is no picture to calibrate."));
    // The name is tested and stored trimmed, so one made of spaces is refused and " 10x " is kept
    // as "10x".
    if (name.trimmed().isEmpty())
        return refused(QStringLiteral("Give the calibration a name."));
    CalibrationOutcome out;
    out.calibration = MeasureCalibration{name.trimmed(), micrometresPerPixel, sourceSize, device};
    return out;
}

CalibrationOutcome MeasureCalibration::fromLine(const QString& name, QLineF sourceLine, double length,
                                                LengthUnit unit, QSize sourceSize,
                                                const MeasureDevice& device) {
    const double pixels = sourceLine.length();
    // Written as a negated >= so that a NaN length is refused too. Passing it also means the
    // division below cannot be by zero.
    if (!(pixels >= kMinLinePixels))
        return refused(
            QStringLiteral("The line is too short to calibrate: draw it across at least %1 pixels.")
                .arg(kMinLinePixels));
    const auto perUnit = micrometresPerUnit(unit);
    if (!perUnit)
        return refused(QStringLiteral("Choose the unit the length is given in."));
    if (!positiveFinite(length))
        return refused(QStringLiteral("The length must be a number above zero."));
    // Length in µm over length in pixels: 2 mm across 400 pixels is 2 * 1000 / 400 = 5 µm per
    // pixel.
    return fromScale(name, length * *perUnit / pixels, sourceSize, device);
}

CalibrationOutcome MeasureCalibration::scaledTo(QSize size) const {
    // Both sizes are divided by their height below, so an empty one has to be refused first.
    if (size.isEmpty() || sourceSize.isEmpty())
        return refused(QStringLiteral("There is no picture to calibrate."));
    // Even an unchanged size goes through fromScale, since the members are public and may hold
    // values it would refuse.
    if (size == sourceSize)
        return fromScale(name, micrometresPerPixel, size, device);
    const double made = double(sourceSize.width()) / sourceSize.height();
    const double now = double(size.width()) / size.height();
    // The tolerance is relative: 1920×1080 has a ratio of 1.778, so 1366×768 (1.779) fits and
    // 640×480 (1.333) does not.
    if (std::abs(made - now) > 0.01 * made)
        return refused(
            QStringLiteral("The calibration “%1” was made at %2×%3; it does not fit a %4×%5 picture.")
                .arg(name)
                .arg(sourceSize.width())
                .arg(sourceSize.height())
                .arg(size.width())
                .arg(size.height()));
    // Fewer pixels across the same view each cover more: 5 µm at 1920 wide becomes 5 * 1920 / 960
    // = 10 µm at 960 wide.
    return fromScale(name, micrometresPerPixel * sourceSize.width() / size.width(), size, device);
}

QJsonObject MeasureCalibration::toJson() const {
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("micrometresPerPixel"), micrometresPerPixel},
        {QStringLiteral("sourceWidth"), sourceSize.width()},
        {QStringLiteral("sourceHeight"), sourceSize.height()},
        {QStringLiteral("deviceMethod"), device.method},
        {QStringLiteral("deviceIdentity"), device.identity},
    };
}

std::optional<MeasureCalibration> MeasureCalibration::fromJson(const QJsonObject& object) {
    const auto name = object.value(QStringLiteral("name"));
    const auto scale = object.value(QStringLiteral("micrometresPerPixel"));
    const auto width = object.value(QStringLiteral("sourceWidth"));
    const auto height = object.value(QStringLiteral("sourceHeight"));
    const auto method = object.value(QStringLiteral("deviceMethod"));
    const auto identity = object.value(QStringLiteral("deviceIdentity"));
    // A missing key yields an undefined value, which fails these type tests just as a wrong type
    // does.
    if (!name.isString() || !scale.isDouble() || !width.isDouble() || !height.isDouble() ||
        !method.isString() || !identity.isString())
        return std::nullopt;
    const MeasureDevice device{method.toString(), identity.toString()};
    // toInt gives 0 for a number that is not whole, so a width of 640.5 makes an empty size and is
    // refused. The sentence explaining a refusal is dropped here; the caller just gets none.
    return fromScale(name.toString(), scale.toDouble(), QSize(width.toInt(), height.toInt()), device)
        .calibration;
}

} // namespace ivro
