#pragma once

#include "core/media/live_view_transform_snapshot.h"
#include "core/media/photo_format.h"
#include "core/support/clock.h"
#include "core/support/observable.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

class QVideoSink;

namespace ivro {

class CameraChoice;
class CertificateTrust;
class WifiPasswordSetup;

// The one interface through which screens drive a camera. Getters are cheap and
// read on every redraw; operations never throw for device, network or file
// failures: those land in statusMessage() and in the result. Every change a getter
// reports is followed by _emit(). UI thread only.
//
// Sources are held by std::shared_ptr (see makeShared); their coroutines keep a
// strong reference to the source for their whole run.
class CameraSource : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    virtual bool isLive() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool isBusy() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isRecordingPaused() const = 0;
    virtual bool isSavingVideo() const = 0;
    virtual std::optional<double> videoSaveProgress() const = 0;
    virtual QString statusMessage() const = 0;
    virtual bool canCapturePhoto() const = 0;
    virtual bool supportsVideoRecording() const = 0;
    virtual bool supportsPauseRecording() const = 0;
    virtual bool isFrozen() const = 0;
    virtual Micros recordingElapsed() const = 0;
    virtual bool suggestOpenWifiSettings() const = 0;
    virtual bool needsPasswordSetup() const = 0;

    // Completes when the first connection attempt is over.
    virtual QCoro::Task<> start() = 0;
    // Completes when everything is closed; the source may be started again.
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> startRecording() = 0;
    // Path of the saved video, or none (statusMessage() says why).
    virtual QCoro::Task<std::optional<QString>> stopRecording() = 0;
    virtual QCoro::Task<> pauseRecording() = 0;
    virtual QCoro::Task<> resumeRecording() = 0;
    // Path of the saved photo, or none. A non-identity snapshot is baked in.
    virtual QCoro::Task<std::optional<QString>>
    capturePhoto(std::optional<LiveViewTransformSnapshot> snapshot = std::nullopt) = 0;
    // The same in `output`'s format and quality. A source that cannot choose
    // saves what capturePhoto saves.
    virtual QCoro::Task<std::optional<QString>>
    capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot, PhotoOutput output) {
        (void)output;
        return capturePhoto(std::move(snapshot));
    }
    virtual QCoro::Task<> setFrozen(bool frozen) = 0;
    // How the device is named in the videos it records ("Wi-Fi camera
    // 192.168.10.123"); the session says it once it knows.
    virtual void setRecordingDevice(QString device) { _recordingDevice = std::move(device); }
    QString recordingDevice() const { return _recordingDevice; }

    // --- the live picture, as data for whatever draws it ---
    // The newest decoded picture; null while there is none, and for a camera
    // whose platform delivers frames to previewVideoSink() instead.
    virtual QImage previewImage() const = 0;
    // Width / height of the stream, once known: the picture is shown inside a box
    // of this shape.
    virtual std::optional<double> previewAspectRatio() const = 0;
    // The short text shown where there is no picture.
    virtual QString previewEmptyText() const = 0;
    // Where a camera that decodes its own picture (USB) delivers frames while it
    // is open; null otherwise. The sink belongs to the source.
    virtual QVideoSink* previewVideoSink() const { return nullptr; }

    // --- what only some sources can do (core/camera/camera_source_capabilities.h);
    // none by default. Owned by the source and alive as long as it is. ---
    // The Wi-Fi password flow of a device that asks for a new password.
    virtual WifiPasswordSetup* passwordSetup() { return nullptr; }
    // The list of cameras to choose one from.
    virtual CameraChoice* cameraChoice() { return nullptr; }
    // The choice to trust a certificate the checks refused.
    virtual CertificateTrust* certificateTrust() { return nullptr; }

signals:
    // One event per press of the device's own shutter button; a source without
    // one never emits it.
    void hardwareShutterPressed();
    // previewImage() or previewVideoSink() changed. The aspect ratio and the text
    // follow the source's state and are announced to observers with it.
    void previewChanged();

private:
    QString _recordingDevice;
};

} // namespace ivro
