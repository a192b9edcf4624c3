#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

class QVideoSink;

namespace ivro {

// The small camera layer the USB source stands on: exactly what it needs of the
// platform's capture facility, so that a fake can stand in for it in tests. The
// Qt Multimedia implementation is qt_usb_camera.h, the fake fake_usb_camera.h.

enum class UsbCameraLensDirection { front, back, external };

// One capture device. The name is unique per device and is what identity means:
// it carries whatever the platform adds to tell devices apart (on Windows a
// "(0x…)" number or a "(…usb#…)" device path), which usbCameraDisplayName strips.
struct UsbCameraDescription {
    QString name;
    UsbCameraLensDirection lensDirection = UsbCameraLensDirection::external;

    bool operator==(const UsbCameraDescription&) const = default;
};

// What a controller reports about its camera.
struct UsbCameraValue {
    bool isInitialized = false;
    // Empty while the camera is fine.
    QString errorDescription;
    // Pixels of the preview; empty when the platform does not say.
    QSize previewSize;
    // Width / height of the preview; 0 when unknown.
    double aspectRatio = 0.0;

    bool operator==(const UsbCameraValue&) const = default;
};

// One open camera. Created uninitialised; initialize() opens the device. Every
// operation fails with IvroError carrying the platform's text. Held by
// std::shared_ptr; an operation in flight keeps the controller alive. After
// dispose() the controller does nothing more and reports no more changes.
class UsbCameraController : public QObject, public std::enable_shared_from_this<UsbCameraController> {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual UsbCameraValue value() const = 0;

    virtual QCoro::Task<> initialize() = 0;
    // The preview holds its last picture; capture and recording go on.
    virtual QCoro::Task<> pausePreview() = 0;
    virtual QCoro::Task<> resumePreview() = 0;
    // A still written to a file of the controller's; gives its path.
    virtual QCoro::Task<QString> takePicture() = 0;
    virtual QCoro::Task<> startVideoRecording() = 0;
    // Gives the path of the recorded file. The file is the caller's: it outlives
    // the controller, and the caller removes it once it has filed a copy.
    virtual QCoro::Task<QString> stopVideoRecording() = 0;
    virtual QCoro::Task<> dispose() = 0;

    // Frames of the live picture go to `sink` from now on (the newest one at once)
    // until the controller is disposed or the sink destroyed. While the preview is
    // paused the sink keeps its last frame.
    virtual void attachVideoSink(QVideoSink* sink) = 0;

signals:
    // value() changed: initialised, an error, a new preview size.
    void valueChanged();
};

class UsbCameraPlatform {
public:
    virtual ~UsbCameraPlatform() = default;

    // The capture devices now present, in the platform's order. Fails with IvroError.
    virtual QCoro::Task<QList<UsbCameraDescription>> availableCameras() = 0;

    // A controller for `camera` at the highest resolution the device offers at
    // about 30 frames per second, recording with audio. Not yet initialised.
    virtual std::shared_ptr<UsbCameraController> createController(const UsbCameraDescription& camera) = 0;
};

QString printed(UsbCameraLensDirection direction);

} // namespace ivro
