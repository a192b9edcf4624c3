#pragma once

#include "core/camera/camera_source.h"
#include "core/camera/recording_clock.h"
#include "core/media_capture_paths.h"
#include "core/stream/stream_types.h"

#include <QByteArray>
#include <QImage>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ivro {

class WifiJpegPreviewDecoder;
class WifiJpegVideoRecorder;
struct VideoRecordingResult;

// What a Wi-Fi source is built with; tests replace the folders, the clock and the
// recorder.
struct WifiSourceEnvironment {
    MediaCapturePaths paths;
    // Makes the source's one recorder. Without it recordings have no encoder
    // channel and fail as they start; AppServices gives the program's.
    std::function<std::shared_ptr<WifiJpegVideoRecorder>()> makeRecorder;
    const Clock* clock = &Clock::system();
    std::chrono::milliseconds tickInterval{1000};
};

// The shape shared by the three Wi-Fi JPEG sources (legacy scope, encrypted scope,
// MoLink camera): a stream client delivering states, status texts, paced frames,
// raw frames and a statistics tick; a preview decoder on the newest frame; a
// recorder fed with every raw frame; photos from the newest (or frozen) JPEG with
// the live transform baked in; and saving an open recording when the stream is
// lost. Subclasses own the client and say how they differ.
//
// UI thread only. Held by std::shared_ptr (makeShared); every coroutine keeps the
// source alive. dispose() is final and silent.
class WifiJpegCameraSource : public CameraSource, public std::enable_shared_from_this<WifiJpegCameraSource> {
    Q_OBJECT
public:
    ~WifiJpegCameraSource() override;

    bool isLive() const override { return _streaming; }
    bool isRunning() const override { return _running; }
    bool isBusy() const override { return _busy; }
    bool isRecording() const override { return _recording; }
    bool isRecordingPaused() const override { return _recording && _recordingPaused; }
    bool isSavingVideo() const override { return _savingVideo; }
    std::optional<double> videoSaveProgress() const override { return _videoSaveProgress; }
    QString statusMessage() const override { return _statusMessage; }
    bool canCapturePhoto() const override;
    bool supportsVideoRecording() const override { return true; }
    bool supportsPauseRecording() const override { return true; }
    bool isFrozen() const override { return _frozen; }
    Micros recordingElapsed() const override { return _clock.elapsed(); }
    bool suggestOpenWifiSettings() const override { return _suggestOpenWifiSettings; }
    bool needsPasswordSetup() const override { return false; }

    QCoro::Task<> startRecording() override;
    QCoro::Task<std::optional<QString>> stopRecording() override;
    QCoro::Task<> pauseRecording() override;
    QCoro::Task<> resumeRecording() override;
    QCoro::Task<std::optional<QString>>
    capturePhoto(std::optional<LiveViewTransformSnapshot> snapshot) override {
        return capturePhotoInFormat(std::move(snapshot), PhotoOutput{});
    }
    QCoro::Task<std::optional<QString>>
    capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot, PhotoOutput output) override;
    QCoro::Task<> setFrozen(bool frozen) override;
    QImage previewImage() const override { return _previewImage; }
    std::optional<double> previewAspectRatio() const override { return _aspectRatio; }
    QString previewEmptyText() const override;

    const std::optional<MoLinkStreamStats>& stats() const { return _stats; }

signals:
    // The stop of a recording in flight has ended (its result is kept for waiters).
    void _stopRecordingSettled();

protected:
    WifiJpegCameraSource(QString initialStatus, WifiSourceEnvironment environment);

    // --- what a subclass says about its client ---
    virtual std::optional<QByteArray> _clientLatestJpeg() const = 0;
    virtual QString _noPreviewText() const = 0;
    // Whether the "open Wi-Fi settings" suggestion follows the connection states.
    virtual bool _tracksWifiSuggestion() const { return true; }
    // A photo was asked for with no frame at hand.
    virtual void _photoWithoutFrame() {}
    // The bytes a photo writes (the shared buffer unless a private copy is wanted).
    // Every photo is on the disk before its path is given out.
    virtual QByteArray _photoBytes(const QByteArray& jpeg) const { return jpeg; }

    // --- events of the client, wired by the subclass ---
    // A client's connection state, of whichever of the clients' state types: a
    // source needs only whether it streams (live; leaving it is a stream loss)
    // and whether it reconnects.
    template <typename ConnectionState> void _handleState(ConnectionState state) {
        _handleLink(state == ConnectionState::streaming, state == ConnectionState::reconnecting);
    }
    virtual void _handleLink(bool streaming, bool reconnecting);
    void _handleStatus(const QString& text);
    void _onFrame(const QByteArray& jpeg);
    // Every frame of the stream (not only the display-paced ones), for recording.
    void _onRawFrame(const QByteArray& jpeg);
    void _handleStats(const MoLinkStreamStats& stats);

    // --- pieces of start, stop and dispose ---
    void _setStatus(const QString& text);
    void _setBusy(bool busy);
    void _setRunning(bool running) { _running = running; }
    void _beginStart();
    // Stop step 1 and 2: finish an open recording without save texts, stop the
    // clock, go busy.
    QCoro::Task<> _finishRecordingForStop();
    // Stop step 4: everything back to the not-running state, "Disconnected.".
    void _resetAfterStop();
    // The common part of dispose(); subclasses dispose their clients after it.
    void _disposeShape();
    bool _disposed() const { return isDisposed(); }
    std::shared_ptr<WifiJpegVideoRecorder> _recorderRef() const { return _recorder; }

private:
    QCoro::Task<> _onStreamLost();
    QCoro::Task<std::optional<QString>> _stopRecordingBody();
    void _onImage(QImage image, int width, int height);
    void _setAspectRatioFromJpegHeader(const QByteArray& jpeg);
    void _clearPreview();
    void _connectRecorder();

    WifiSourceEnvironment _env;
    std::shared_ptr<WifiJpegVideoRecorder> _recorder;
    std::shared_ptr<WifiJpegPreviewDecoder> _previewDecoder;
    MoLinkFpsCounter _fpsCounter;
    std::optional<MoLinkStreamStats> _stats;
    QImage _previewImage;
    std::optional<double> _aspectRatio;
    bool _running = false;
    bool _recording = false;
    bool _recordingPaused = false;
    bool _busy = false;
    bool _frozen = false;
    bool _savingVideo = false;
    // The single stop of a recording in flight; later callers wait for its end.
    bool _stopInFlight = false;
    std::optional<QString> _lastStopResult;
    std::optional<double> _videoSaveProgress;
    std::optional<QByteArray> _frozenJpeg;
    RecordingClock _clock;
    QTimer _tickTimer;
    bool _streaming = false;
    // Counts the times the stream stopped streaming, so a step that awaited
    // can tell whether a loss happened meanwhile.
    quint64 _streamLosses = 0;
    bool _everStreamed = false;
    bool _suggestOpenWifiSettings = false;
    QString _statusMessage;
};

} // namespace ivro
