/*
 * Stands in for a live capture session in the shell tests. A test sets plain fields on the host,
 * and code under test reads them back through the host's `CameraSource`, which refers to those
 * same fields, so a change shows at the next read with no signal sent. Commands go the other way:
 * the host's own photo, record and reset calls append their name to `calls` and change no other
 * field.
 */
#pragma once

#include "core/support/shared_qobject.h"
#include "features/shell/live_capture_controller.h"

#include <QStringList>

namespace ivro::test {

// Kept apart from the host so that the source can refer to it and assignment can copy it whole,
// the `calls` log included. By default the session is not live and cannot take a photo, but
// supports video and pausing.
struct FakeCaptureValues {
    bool live = false, busy = false, recording = false, paused = false, saving = false;
    bool canPhoto = false, video = true, pause = true;
    std::optional<double> progress;
    QStringList calls;
};

// A live session stand-in: every value is a plain field, every command is logged.
struct FakeLiveCaptureHost : LiveCaptureHost, FakeCaptureValues {
    FakeLiveCaptureHost() = default;
    // A copied host would share `fields`, whose reference still points at the first host, and so
    // would report that host's state.
    FakeLiveCaptureHost(const FakeLiveCaptureHost&) = delete;
    // Takes the other's values and keeps its own source, which reads this host.
    FakeLiveCaptureHost& operator=(const FakeLiveCaptureHost& other) {
        // Without the cast this would call itself again. Only the values part is assigned, so
        // `transform` stays as it was too.
        static_cast<FakeCaptureValues&>(*this) = other;
        return *this;
    }

    // The values, read through the source as the shell reads a session's.
    class FieldSource : public CameraSource {
    public:
        // Holds a reference, not a copy, so the source must not be read once the host is gone.
        explicit FieldSource(const FakeCaptureValues& host) : _host(host) {}
        bool isLive() const override { return _host.live; }
        bool isRunning() const override { return _host.live; }
        bool isBusy() const override { return _host.busy; }
        bool isRecording() const override { return _host.recording; }
        bool isRecordingPaused() const override { return _host.paused; }
        bool isSavingVideo() const override { return _host.saving; }
        std::optional<double> videoSaveProgress() const override { return _host.progress; }
        QString statusMessage() const override { return {}; }
        bool canCapturePhoto() const override { return _host.canPhoto; }
        bool supportsVideoRecording() const override { return _host.video; }
        bool supportsPauseRecording() const override { return _host.pause; }
        bool isFrozen() const override { return false; }
        Micros recordingElapsed() const override { return Micros{0}; }
        bool suggestOpenWifiSettings() const override { return false; }
        bool needsPasswordSetup() const override { return false; }
        // Commands given straight to the source finish at once and log nothing; only the host's
        // own commands reach `calls`.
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
        QImage previewImage() const override { return {}; }
        std::optional<double> previewAspectRatio() const override { return std::nullopt; }
        QString previewEmptyText() const override { return {}; }

    private:
        const FakeCaptureValues& _host;
    };
    std::shared_ptr<FieldSource> fields = makeShared<FieldSource>(*this);

    // Returns the source even while `live` is false, so callers have to ask `isLive()`. The host
    // keeps ownership.
    CameraSource* source() const override { return fields.get(); }
    // The live picture's transform the keys act on; none unless a test gives one.
    LiveViewTransform* transform = nullptr;
    LiveViewTransform* liveViewTransform() const override { return transform; }
    QCoro::Task<> takePhoto() override {
        calls << "takePhoto";
        co_return;
    }
    QCoro::Task<> startRecord() override {
        calls << "startRecord";
        co_return;
    }
    QCoro::Task<> stopRecord() override {
        calls << "stopRecord";
        co_return;
    }
    QCoro::Task<> pauseRecord() override {
        calls << "pauseRecord";
        co_return;
    }
    void resetLiveView() override { calls << "resetLiveView"; }
};

} // namespace ivro::test
