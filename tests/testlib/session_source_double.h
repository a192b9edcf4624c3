#pragma once

#include "core/camera/camera_source.h"
#include "core/support/await_signal.h"

#include <QCoro/QCoroSignal>
#include <QList>

namespace ivro::test {

// A camera source for session screen tests: its flags are plain fields, and each
// photo it is asked for stays running until the test ends it with finishPhoto().
// It has a snapshot button, like the scopes.
class SessionSourceDouble : public CameraSource {
    Q_OBJECT
public:
    bool live = false, running = false, busy = false, capturable = true, recording = false, paused = false,
         saving = false, frozen = false, suggestSettings = false, passwordSetup = false;
    QString status;
    QImage picture;
    // Every capturePhoto call's snapshot, in order.
    QList<std::optional<LiveViewTransformSnapshot>> photoRequests;
    // The format each photo was asked in, in order.
    QList<PhotoOutput> photoOutputs;
    // Counts calls, not changes of state: a second start() on a running source still adds one.
    int starts = 0, stops = 0, recordingStops = 0;
    // What the next stopRecording returns.
    std::optional<QString> videoPath = QStringLiteral("/videos/v.mp4");
    // A stopRecording then stays saving (busy, still recording) until finishVideoSave().
    bool holdVideoSave = false;

    void set(bool isLive) {
        live = isLive;
        _emit();
    }
    void changed() { _emit(); }
    // A new frame, announced as a source does.
    void showPicture(const QImage& next) {
        picture = next;
        emit previewChanged();
    }
    void pressShutter() { emit hardwareShutterPressed(); }
    // Ends the oldest running photo with `path` (none: the photo failed).
    void finishPhoto(std::optional<QString> path) { emit _photoDone(path); }
    void finishVideoSave() { emit _videoSaved(); }
    int photosRunning() const { return _running; }

    bool isLive() const override { return live; }
    bool isRunning() const override { return running; }
    bool isBusy() const override { return busy; }
    bool isRecording() const override { return recording; }
    bool isRecordingPaused() const override { return recording && paused; }
    bool isSavingVideo() const override { return saving; }
    std::optional<double> videoSaveProgress() const override { return std::nullopt; }
    QString statusMessage() const override { return status; }
    bool canCapturePhoto() const override { return capturable; }
    bool supportsVideoRecording() const override { return true; }
    bool supportsPauseRecording() const override { return true; }
    bool isFrozen() const override { return frozen; }
    Micros recordingElapsed() const override { return Micros{12'000'000}; }
    bool suggestOpenWifiSettings() const override { return suggestSettings; }
    bool needsPasswordSetup() const override { return passwordSetup; }
    QCoro::Task<> start() override {
        ++starts;
        running = true;
        _emit();
        co_return;
    }
    QCoro::Task<> stop() override {
        ++stops;
        running = false;
        live = false;
        _emit();
        co_return;
    }
    QCoro::Task<> startRecording() override {
        recording = true;
        _emit();
        co_return;
    }
    QCoro::Task<std::optional<QString>> stopRecording() override {
        ++recordingStops;
        if (holdVideoSave) {
            saving = busy = true;
            _emit();
            co_await awaitSignal(this, &SessionSourceDouble::_videoSaved);
            saving = busy = false;
        }
        recording = false;
        _emit();
        co_return videoPath;
    }
    QCoro::Task<> pauseRecording() override {
        paused = true;
        _emit();
        co_return;
    }
    QCoro::Task<> resumeRecording() override {
        paused = false;
        _emit();
        co_return;
    }
    QCoro::Task<std::optional<QString>>
    capturePhoto(std::optional<LiveViewTransformSnapshot> snapshot) override {
        photoRequests << snapshot;
        ++_running;
        const std::optional<QString> result = co_await qCoro(this, &SessionSourceDouble::_photoDone);
        --_running;
        co_return result;
    }
    QCoro::Task<std::optional<QString>>
    capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot, PhotoOutput output) override {
        photoOutputs << output;
        return capturePhoto(std::move(snapshot));
    }
    QCoro::Task<> setFrozen(bool value) override {
        frozen = value;
        _emit();
        co_return;
    }
    QImage previewImage() const override { return picture; }
    std::optional<double> previewAspectRatio() const override { return std::nullopt; }
    QString previewEmptyText() const override { return QStringLiteral("No preview"); }

signals:
    void _photoDone(std::optional<QString> path);
    void _videoSaved();

private:
    int _running = 0;
};

} // namespace ivro::test
