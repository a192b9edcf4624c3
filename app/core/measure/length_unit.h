#pragma once

#include <QString>

#include <optional>

namespace ivro {

// The units a measurement reads in. Pixels are the picture's source pixels;
// the others need a calibration. Automatic picks nm, µm or mm by magnitude.
enum class LengthUnit { pixel, nanometre, micrometre, millimetre, inch, mil, automatic };

// Micrometres in one of `unit` (none for pixel and automatic).
std::optional<double> micrometresPerUnit(LengthUnit unit);
// "px", "nm", "µm", "mm", "in", "mil"; automatic has none ("").
QString lengthUnitSymbol(LengthUnit unit);
// The words a unit menu shows ("Automatic", "Micrometres (µm)", …).
QString lengthUnitLabel(LengthUnit unit);
// The unit a length of `micrometres` reads best in: nm below 1 µm, mm from
// 1000 µm on, µm between. A concrete unit is returned as it is.
LengthUnit resolvedLengthUnit(LengthUnit unit, double micrometres);
// A stable name for settings files ("px", "nm", "um", "mm", "in", "mil", "auto").
QString lengthUnitKey(LengthUnit unit);
std::optional<LengthUnit> lengthUnitFromKey(const QString& key);

// `value` with four significant digits, at most three decimals, never in
// scientific notation (0.1234, 12.35, 1235, 123457).
QString formatMeasureNumber(double value);

// The longest 1-2-5 number (…, 0.5, 1, 2, 5, 10, 20, …) not above `limit`;
// none for a limit that is not a positive finite number.
std::optional<double> roundScaleBarLength(double limit);

} // namespace ivro
