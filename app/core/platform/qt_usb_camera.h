#pragma once

#include "core/platform/usb_camera.h"

#include <QList>
#include <QSize>

#include <chrono>

namespace ivro {

// How long the Qt Multimedia layer waits for the device before giving up. The
// backend reports most failures as errors; these only catch a device that goes
// silent.
struct QtUsbCameraTimeouts {
    std::chrono::milliseconds initialize{10000};
    std::chrono::milliseconds picture{10000};
    std::chrono::milliseconds recordingStart{10000};
    // A long recording may take a while to be finalised.
    std::chrono::milliseconds recordingStop{60000};
};

// USB cameras through Qt Multimedia (QMediaDevices, QCamera, QMediaCaptureSession,
// QImageCapture, QMediaRecorder, QAudioInput, QVideoWidget). UI thread only.
class QtUsbCameraPlatform final : public UsbCameraPlatform {
public:
    explicit QtUsbCameraPlatform(QtUsbCameraTimeouts timeouts = {});

    QCoro::Task<QList<UsbCameraDescription>> availableCameras() override;
    std::shared_ptr<UsbCameraController> createController(const UsbCameraDescription& camera) override;

private:
    QtUsbCameraTimeouts _timeouts;
};

// The platform's name for a device: its description followed by its id in
// parentheses (on Windows the id is the "\\?\usb#…" device path, on macOS a
// "0x…" number, on Linux the device node), so that two identical cameras keep
// apart. An empty id, or one the description already carries, adds nothing.
QString usbCameraDeviceName(const QString& description, const QString& id);

// One format a device offers.
struct UsbCameraFormatOption {
    QSize resolution;
    float minFrameRate = 0;
    float maxFrameRate = 0;
};

// The index of the format to open: the largest picture among those that reach
// about 30 frames per second (ties go to the higher rate); when none does, the
// largest picture at its best rate. -1 for an empty list.
int chooseUsbCameraFormat(const QList<UsbCameraFormatOption>& formats);

} // namespace ivro
