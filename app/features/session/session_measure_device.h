#pragma once

#include "core/measure/measure_calibration.h"
#include "features/chrome/app_variant.h"
#include "features/session/connect_session_screen.h"

namespace ivro {

// The device a session's calibrations belong to: the connection method (a
// stable name, not the words shown) and the device's own identity, the
// address of a Wi-Fi device or the name of the USB camera chosen.
MeasureDevice sessionMeasureDevice(ConnectionMethod method, const SessionSource& source);

} // namespace ivro
