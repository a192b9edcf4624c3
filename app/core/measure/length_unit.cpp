/*
 * Turns lengths kept in micrometres into text: a unit's factor, symbol, menu words and settings
 * key, the unit a length suits, and the digits of its number. A caller first settles automatic
 * into a concrete unit with resolvedLengthUnit, then divides by micrometresPerUnit and formats the
 * quotient. The functions share no changing state, just a constant key table, so they can be
 * called in any order.
 */
#include "core/measure/length_unit.h"

#include <algorithm>
#include <cmath>

namespace ivro {

// An empty result marks units without a fixed physical size: MeasureCalibration::fromLine refuses
// them, and MeasureScale::convert leaves the pixels as they are.
std::optional<double> micrometresPerUnit(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::nanometre:
        return 0.001;
    case LengthUnit::micrometre:
        return 1.0;
    case LengthUnit::millimetre:
        return 1000.0;
    case LengthUnit::inch:
        return 25400.0;
    case LengthUnit::mil:
        return 25.4;
    case LengthUnit::pixel:
    case LengthUnit::automatic:
        break;
    }
    return std::nullopt;
}

QString lengthUnitSymbol(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::pixel:
        return QStringLiteral("px");
    case LengthUnit::nanometre:
        return QStringLiteral("nm");
    case LengthUnit::micrometre:
        return QStringLiteral("µm");
    case LengthUnit::millimetre:
        return QStringLiteral("mm");
    case LengthUnit::inch:
        return QStringLiteral("in");
    case LengthUnit::mil:
        return QStringLiteral("mil");
    case LengthUnit::automatic:
        break;
    }
    return {};
}

QString lengthUnitLabel(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::pixel:
        return QStringLiteral("Pixels (px)");
    case LengthUnit::nanometre:
        return QStringLiteral("Nanometres (nm)");
    case LengthUnit::micrometre:
        return QStringLiteral("Micrometres (µm)");
    case LengthUnit::millimetre:
        return QStringLiteral("Millimetres (mm)");
    case LengthUnit::inch:
        return QStringLiteral("Inches (in)");
    case LengthUnit::mil:
        return QStringLiteral("Mils (mil)");
    case LengthUnit::automatic:
        break;
    }
    return QStringLiteral("Automatic");
}

LengthUnit resolvedLengthUnit(LengthUnit unit, double micrometres) {
    if (unit != LengthUnit::automatic)
        return unit;
    const double magnitude = std::abs(micrometres);
    // Zero is kept out of this branch, so a length of nothing reads in µm; 0.5 µm gives nm.
    if (magnitude > 0 && magnitude < 1.0)
        return LengthUnit::nanometre;
    if (magnitude >= 1000.0)
        return LengthUnit::millimetre;
    return LengthUnit::micrometre;
}

namespace {
struct UnitKey {
    LengthUnit unit;
    const char* key;
};
// Both directions of the key conversion search this table, so a unit added here is written and
// read alike. The keys are plain ASCII (um, not µm) because they are handled as Latin-1, where a
// UTF-8 µ would become two characters.
constexpr UnitKey kUnitKeys[] = {
    {LengthUnit::pixel, "px"},       {LengthUnit::nanometre, "nm"}, {LengthUnit::micrometre, "um"},
    {LengthUnit::millimetre, "mm"},  {LengthUnit::inch, "in"},      {LengthUnit::mil, "mil"},
    {LengthUnit::automatic, "auto"},
};
} // namespace

QString lengthUnitKey(LengthUnit unit) {
    for (const auto& entry : kUnitKeys)
        if (entry.unit == unit)
            return QString::fromLatin1(entry.key);
    return QStringLiteral("auto");
}

// The match is exact and case-sensitive. An unknown key gives none, so a caller can tell it from a
// stored "auto".
std::optional<LengthUnit> lengthUnitFromKey(const QString& key) {
    for (const auto& entry : kUnitKeys)
        if (key == QLatin1String(entry.key))
            return entry.unit;
    return std::nullopt;
}

QString formatMeasureNumber(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("—");
    const double magnitude = std::abs(value);
    int decimals = 0;
    if (magnitude > 0) {
        // Four significant digits: 1234 needs none after the point, 0.1234 four,
        // capped at three so tiny values do not read as noise.
        decimals = 3 - static_cast<int>(std::floor(std::log10(magnitude)));
        // 12.345 gets 2 decimals as it is; 123457 would get -2 and 0.02 would get 5, which become
        // 0 and 3.
        decimals = std::clamp(decimals, 0, 3);
    }
    // Rounding may carry into a new digit (9.9996 → 10.000): one decimal fewer then.
    const double rounded = std::round(magnitude * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    // 9.9996 starts with 3 decimals and so prints as 10.00, still four digits. A value that rounds
    // to zero is left out because zero has no logarithm.
    if (decimals > 0 && rounded > 0 && std::floor(std::log10(rounded)) > std::floor(std::log10(magnitude)))
        --decimals;
    QString text = QString::number(value, 'f', decimals);
    // -0.0001 comes out as "-0.000"; dropping the sign keeps it from reading as minus zero.
    if (text.startsWith('-') && text.toDouble() == 0)
        text.remove(0, 1);
    return text;
}

std::optional<double> roundScaleBarLength(double limit) {
    if (!std::isfinite(limit) || limit <= 0)
        return std::nullopt;
    // The power of ten at or below the limit: for 37 it is 10, so 50 is too long and 20 is
    // returned; for 0.7 it is 0.1, which gives 0.5.
    const double decade = std::pow(10.0, std::floor(std::log10(limit)));
    // A small tolerance keeps 5 from reading as 2 through 4.9999999.
    for (const double step : {5.0, 2.0, 1.0})
        if (step * decade <= limit * (1 + 1e-9))
            return step * decade;
    return decade;
}

} // namespace ivro
