#pragma once

#include "core/camera/camera_source.h"
#include "core/camera/camera_source_capabilities.h"
#include "core/camera/recording_clock.h"
#include "core/media_capture_paths.h"
#include "core/platform/app_settings.h"
#include "core/platform/usb_camera.h"

#include <QList>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace ivro {

// Some camera in `cameras` has exactly the name of `camera`.
bool usbCameraIsPresent(const QList<UsbCameraDescription>& cameras, const UsbCameraDescription& camera);

struct UsbCameraSourceTimings {
    // The presence watch lists the cameras this often; two checks in a row
    // without the camera mean it is gone.
    std::chrono::milliseconds presenceCheckInterval{1000};
    // The recording badge's refresh.
    std::chrono::milliseconds recordingTickInterval{1000};
};

// A camera the operating system exposes as a capture device (USB microscopes,
// document cameras), through the camera layer of core/platform. Lists and
// preselects cameras, previews one, watches that it stays plugged in, takes
// photos and records videos into the capture folders.
//
// Create with makeShared: every coroutine keeps the source alive while it runs.
class UsbCameraSource final : public CameraSource,
                              public CameraChoice,
                              public std::enable_shared_from_this<UsbCameraSource> {
    Q_OBJECT
public:
    struct Options {
        // The Qt Multimedia layer when empty.
        std::shared_ptr<UsbCameraPlatform> platform;
        MediaCapturePaths paths;
        UsbCameraSourceTimings timings;
        const Clock* clock = &Clock::system();
        // Remembers the last camera that opened; it is preselected while plugged in.
        std::shared_ptr<AppSettings> settings;
    };

    UsbCameraSource();
    explicit UsbCameraSource(Options options);
    ~UsbCameraSource() override;

    // Camera enumeration and selection (the camera selector's side).
    QCoro::Task<> refreshCameras() override;
    QList<UsbCameraDescription> cameras() const override { return _cameras; }
    std::optional<UsbCameraDescription> selectedCamera() const override { return _selected; }
    // Ignored while previewing: the camera cannot change under an open preview.
    void selectCamera(const UsbCameraDescription& camera) override;
    CameraChoice* cameraChoice() override { return this; }

    bool isLive() const override;
    bool isRunning() const override { return _controller != nullptr; }
    bool isBusy() const override { return _busy; }
    bool isRecording() const override { return _recording; }
    bool isRecordingPaused() const override { return false; }
    bool isSavingVideo() const override { return _busy && _recording; }
    std::optional<double> videoSaveProgress() const override { return std::nullopt; }
    QString statusMessage() const override { return _statusMessage; }
    bool canCapturePhoto() const override { return isLive() && !_recording; }
    bool supportsVideoRecording() const override { return true; }
    bool supportsPauseRecording() const override { return false; }
    bool isFrozen() const override { return _frozen; }
    Micros recordingElapsed() const override { return _recordingClock.elapsed(); }
    bool suggestOpenWifiSettings() const override { return false; }
    bool needsPasswordSetup() const override { return false; }

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void dispose() final;
    QCoro::Task<> startRecording() override;
    QCoro::Task<std::optional<QString>> stopRecording() override;
    QCoro::Task<> pauseRecording() override { co_return; }
    QCoro::Task<> resumeRecording() override { co_return; }
    QCoro::Task<std::optional<QString>>
    capturePhoto(std::optional<LiveViewTransformSnapshot> snapshot = std::nullopt) override {
        return capturePhotoInFormat(std::move(snapshot), PhotoOutput{});
    }
    QCoro::Task<std::optional<QString>>
    capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot, PhotoOutput output) override;
    QCoro::Task<> setFrozen(bool frozen) override;
    // The camera draws its own frames into previewVideoSink() while it is open.
    QImage previewImage() const override { return {}; }
    std::optional<double> previewAspectRatio() const override;
    QString previewEmptyText() const override;
    QVideoSink* previewVideoSink() const override;

    // The open camera; none while not running.
    std::shared_ptr<UsbCameraController> controller() const { return _controller; }

private:
    // The camera that opened last time when it is listed, else the first camera
    // that does not face the user, else the first one.
    std::optional<UsbCameraDescription> _preferredCamera(const QList<UsbCameraDescription>& cameras) const;
    QCoro::Task<> _disposeController();
    void _startPresenceWatch();
    void _stopPresenceWatch();
    QCoro::Task<> _checkCameraStillPresent();
    void _onControllerChanged();
    QCoro::Task<> _handleLostCamera(std::optional<QString> error);
    void _startRecordingClock();
    void _stopRecordingClock();
    // The platform's files are its own temporaries; once copied they are not needed.
    static void _removeTemporary(const QString& path);

    std::shared_ptr<UsbCameraPlatform> _platform;
    MediaCapturePaths _paths;
    UsbCameraSourceTimings _timings;
    const Clock& _clock;
    std::shared_ptr<AppSettings> _settings;

    QList<UsbCameraDescription> _cameras;
    std::optional<UsbCameraDescription> _selected;
    std::shared_ptr<UsbCameraController> _controller;
    QMetaObject::Connection _controllerSubscription;
    QTimer _presenceTimer;
    RecordingClock _recordingClock;
    qint64 _presenceMisses = 0;
    bool _presenceCheckInFlight = false;
    bool _busy = false;
    bool _recording = false;
    bool _frozen = false;
    bool _handlingLoss = false;
    QString _statusMessage = QStringLiteral("Select a USB camera and tap Connect.");
    // Outlives controllers: whatever shows the picture stays connected to it.
    std::unique_ptr<QVideoSink> _videoSink;
};

} // namespace ivro
