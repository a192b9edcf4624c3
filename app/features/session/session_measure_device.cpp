#include "features/session/session_measure_device.h"

#include "core/camera/camera_source_capabilities.h"

namespace ivro {

MeasureDevice sessionMeasureDevice(ConnectionMethod method, const SessionSource& source) {
    // Calibrations belong to a lens on a camera: the way the picture comes, and
    // which camera it is where a method can reach several.
    QString name;
    switch (method) {
    case ConnectionMethod::usb:
        name = QStringLiteral("usb");
        break;
    case ConnectionMethod::wifi:
        name = QStringLiteral("wifi");
        break;
    case ConnectionMethod::ivroScope:
        name = QStringLiteral("ivroScope");
        break;
    case ConnectionMethod::encrypted:
        name = QStringLiteral("encrypted");
        break;
    case ConnectionMethod::scopeWifi:
        name = QStringLiteral("scopeWifi");
        break;
    case ConnectionMethod::network:
        name = QStringLiteral("network");
        break;
    }
    MeasureDevice device{name, source.hostAddress.value_or(QString())};
    if (CameraChoice* cameras = source.source ? source.source->cameraChoice() : nullptr)
        if (const auto camera = cameras->selectedCamera())
            device.identity = camera->name;
    return device;
}

} // namespace ivro
