#pragma once

#include "core/platform/usb_camera.h"

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace ivro {

class FakeUsbCameraPlatform;

// The fake camera's picture at `size` (640 × 480 when empty): a left-to-right grey
// ramp with a red top-left quarter, so turned or mirrored copies differ from the
// original.
QImage fakeCameraPicture(QSize size);

// A camera that exists only in memory, steered by tests (and by ivro_capture's
// simulated camera): every operation is logged, any of them can be told to fail,
// and the device events of a real camera (an error, falling out of the
// initialised state) can be raised by hand. Pictures are real JPEG files;
// recordings are small placeholder files, not playable videos.
class FakeUsbCameraController final : public UsbCameraController {
    Q_OBJECT
public:
    FakeUsbCameraController(UsbCameraDescription camera, FakeUsbCameraPlatform* platform);

    UsbCameraValue value() const override { return _value; }
    QCoro::Task<> initialize() override;
    QCoro::Task<> pausePreview() override;
    QCoro::Task<> resumePreview() override;
    QCoro::Task<QString> takePicture() override;
    QCoro::Task<> startVideoRecording() override;
    QCoro::Task<QString> stopVideoRecording() override;
    QCoro::Task<> dispose() override;
    void attachVideoSink(QVideoSink* sink) override;

    // Scripted failures: while set, that operation fails with the text.
    std::optional<QString> initializeError;
    std::optional<QString> pauseError;
    std::optional<QString> resumeError;
    std::optional<QString> pictureError;
    std::optional<QString> startRecordingError;
    std::optional<QString> stopRecordingError;

    // Device events.
    void reportError(const QString& description);
    void setInitialized(bool initialized);

    const UsbCameraDescription& camera() const { return _camera; }
    // Operations in the order they were asked for: "initialize", "pausePreview",
    // "resumePreview", "takePicture", "startVideoRecording", "stopVideoRecording",
    // "dispose".
    const QStringList& calls() const { return _calls; }
    bool isDisposed() const { return _disposed; }
    bool isPreviewPaused() const { return _previewPaused; }
    bool isRecording() const { return _recording; }
    // Every file the controller handed out, in order.
    const QStringList& files() const { return _files; }

    // Sends one frame of the test picture to the attached sinks, as a running
    // camera does continually (unless the preview is paused).
    void deliverFrame();

private:
    QCoro::Task<> _step(const char* operation);
    void _setValue(const UsbCameraValue& value);
    QString _nextFile(const QString& stem, const QString& extension);

    UsbCameraDescription _camera;
    FakeUsbCameraPlatform* _platform;
    UsbCameraValue _value;
    QStringList _calls;
    QStringList _files;
    QList<QPointer<QVideoSink>> _sinks;
    bool _disposed = false;
    bool _previewPaused = false;
    bool _recording = false;
};

class FakeUsbCameraPlatform final : public QObject, public UsbCameraPlatform {
    Q_OBJECT
public:
    explicit FakeUsbCameraPlatform(QList<UsbCameraDescription> cameras = {}, QObject* parent = nullptr);

    // What listings report; read afresh on every call.
    QList<UsbCameraDescription> cameras;
    // Answers for the next listings, used up one per listing before `cameras`.
    QList<QList<UsbCameraDescription>> nextListings;
    // While set, listings fail with this text.
    std::optional<QString> listError;
    // Listings asked for so far, and the most that ran at once.
    int listCount = 0;
    int mostListingsAtOnce = 0;

    // What new controllers report once initialised; picture files are this size.
    QSize previewSize{1280, 720};
    // Given to each new controller as its initializeError.
    std::optional<QString> initializeError;
    // While true, initialize() waits for releaseInitialize() before it finishes.
    bool holdInitialize = false;
    // How long each operation takes (listing included); zero still goes round
    // the event loop once, as the platform's answers do.
    std::chrono::milliseconds operationDelay{0};

    void releaseInitialize() {
        holdInitialize = false;
        emit initializeReleased();
    }

    // Every controller made, oldest first.
    const QList<std::shared_ptr<FakeUsbCameraController>>& controllers() const { return _controllers; }
    std::shared_ptr<FakeUsbCameraController> lastController() const {
        return _controllers.isEmpty() ? nullptr : _controllers.last();
    }

    // Where pictures and recordings are written (a temporary folder of ours).
    QString filesFolder() const { return _files.path(); }
    QString newFilePath(const QString& stem, const QString& extension);

    QCoro::Task<QList<UsbCameraDescription>> availableCameras() override;
    std::shared_ptr<UsbCameraController> createController(const UsbCameraDescription& camera) override;

signals:
    void initializeReleased();
    void controllerCreated();

private:
    QList<std::shared_ptr<FakeUsbCameraController>> _controllers;
    QTemporaryDir _files;
    int _fileCounter = 0;
    int _listingsRunning = 0;
};

} // namespace ivro
