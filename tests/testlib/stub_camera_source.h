#pragma once

#include "core/camera/camera_source.h"

namespace ivro::test {

// A camera source whose state a test sets by hand: idle, no recording, and a
// preview made of the fields below. Screens under test draw it like any source.
class StubCameraSource : public CameraSource {
    Q_OBJECT
public:
    bool live = false;
    QString status;
    QImage picture;
    std::optional<double> aspect;
    QString emptyText = QStringLiteral("No preview");

    // A new picture, announced as a source does.
    void showPicture(const QImage& next) {
        picture = next;
        emit previewChanged();
    }
    // Any other field changed.
    void changed() { _emit(); }

    bool isLive() const override { return live; }
    bool isRunning() const override { return live; }
    bool isBusy() const override { return false; }
    bool isRecording() const override { return false; }
    bool isRecordingPaused() const override { return false; }
    bool isSavingVideo() const override { return false; }
    std::optional<double> videoSaveProgress() const override { return std::nullopt; }
    QString statusMessage() const override { return status; }
    bool canCapturePhoto() const override { return live; }
    bool supportsVideoRecording() const override { return false; }
    bool supportsPauseRecording() const override { return false; }
    bool isFrozen() const override { return false; }
    Micros recordingElapsed() const override { return Micros{0}; }
    bool suggestOpenWifiSettings() const override { return false; }
    bool needsPasswordSetup() const override { return false; }
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> startRecording() override { co_return; }
    QCoro::Task<std::optional<QString>> stopRecording() override { co_return std::nullopt; }
    QCoro::Task<> pauseRecording() override { co_return; }
    QCoro::Task<> resumeRecording() override { co_return; }
    QCoro::Task<std::optional<QString>> capturePhoto(std::optional<LiveViewTransformSnapshot>) override {
        co_return std::nullopt;
    }
    QCoro::Task<> setFrozen(bool) override { co_return; }
    QImage previewImage() const override { return picture; }
    std::optional<double> previewAspectRatio() const override { return aspect; }
    QString previewEmptyText() const override { return emptyText; }
};

} // namespace ivro::test
