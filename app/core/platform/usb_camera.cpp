/*
 * Maps a lens direction to a fixed lowercase word.
 */
#include "core/platform/usb_camera.h"

namespace ivro {

QString printed(UsbCameraLensDirection direction) {
    switch (direction) {
    case UsbCameraLensDirection::front:
        return QStringLiteral("front");
    case UsbCameraLensDirection::back:
        return QStringLiteral("back");
    case UsbCameraLensDirection::external:
        break;
    }
    // Outside the switch, so a value matching no enumerator still returns text.
    return QStringLiteral("external");
}

} // namespace ivro
