/*
 * Opens a USB camera for the capture tool, or a simulated one when the options name it, and prints
 * the cameras on request. Both coroutines build a source of their own with makeSource, await
 * refreshCameras() and only then read the list, the selection or the status text, which describe
 * the outcome of that refresh. A source that is not handed to the caller is disposed of before the
 * coroutine returns; a prepared one is returned undisposed.
 */
#include "capture_method.h"

#include "core/camera/usb_camera_source.h"
#include "core/platform/qt_usb_camera.h"
#include "core/support/shared_qobject.h"
#include "fake_usb_camera.h"

namespace ivro::capture {

namespace {

std::shared_ptr<UsbCameraSource> makeSource(const CaptureContext& context) {
    UsbCameraSource::Options options;
    const QString simulated = context.options.simulatedCamera;
    if (simulated.isEmpty())
        options.platform = std::make_shared<QtUsbCameraPlatform>();
    else
        options.platform = std::make_shared<FakeUsbCameraPlatform>(
            QList<UsbCameraDescription>{{simulated, UsbCameraLensDirection::external}});
    options.paths = context.paths;
    return makeShared<UsbCameraSource>(std::move(options));
}

// Accepts the full or the displayed name, compared exactly, case included. The first match in list
// order wins, so cameras that share a displayed name are told apart by the full one.
std::optional<UsbCameraDescription> findCamera(const QList<UsbCameraDescription>& cameras,
                                               const QString& wanted) {
    for (const UsbCameraDescription& camera : cameras) {
        if (camera.name == wanted || usbCameraDisplayName(camera.name) == wanted)
            return camera;
    }
    return std::nullopt;
}

QCoro::Task<PreparedSource> prepare(CaptureContext context) {
    const std::shared_ptr<UsbCameraSource> source = makeSource(context);
    co_await source->refreshCameras();
    // No selection after the refresh stands for an empty list and for a failed listing alike; the
    // status text tells which, and is copied before the source is disposed of.
    if (!source->selectedCamera()) {
        // "No cameras found. …" or "Failed to list cameras: …"
        const QString status = source->statusMessage();
        source->dispose();
        co_return PreparedSource{nullptr, status};
    }
    const QString wanted = context.options.camera;
    if (!wanted.isEmpty()) {
        const auto camera = findCamera(source->cameras(), wanted);
        if (!camera) {
            // The message offers full names, a form findCamera accepts.
            QStringList names;
            for (const UsbCameraDescription& c : source->cameras())
                names << c.name;
            source->dispose();
            co_return PreparedSource{nullptr,
                                     "No camera named \"" + wanted + "\". Cameras: " + names.join("; ")};
        }
        source->selectCamera(*camera);
    }
    co_return PreparedSource{source, {}};
}

// One line per camera: displayed name, full name, lens direction, and a mark on
// the one that would be opened without --camera.
QCoro::Task<int> list(CaptureContext context) {
    const std::shared_ptr<UsbCameraSource> source = makeSource(context);
    co_await source->refreshCameras();
    const QList<UsbCameraDescription> cameras = source->cameras();
    // Tests the list, not the selection as prepare does, so cameras are still printed when none is
    // preselected.
    if (cameras.isEmpty()) {
        printError(source->statusMessage());
        source->dispose();
        co_return 1;
    }
    const auto selected = source->selectedCamera();
    for (const UsbCameraDescription& camera : cameras) {
        const bool preselected = selected && selected->name == camera.name;
        printLine(
            QStringList{usbCameraDisplayName(camera.name), camera.name, printed(camera.lensDirection)}.join(
                '\t') +
            (preselected ? QStringLiteral("\tpreselected") : QString()));
    }
    source->dispose();
    co_return 0;
}

} // namespace

CaptureMethod usbCaptureMethod() {
    return CaptureMethod{QStringLiteral("usb"),
                         &prepare,
                         &list,
                         {QStringLiteral("camera"), QStringLiteral("simulated-camera")}};
}

} // namespace ivro::capture
