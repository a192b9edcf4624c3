#pragma once

#include "core/camera/camera_source.h"
#include "core/camera/recording_clock.h"
#include "core/camera/wifi_jpeg_camera_source.h"
#include "core/netcam/av_stream_reader.h"
#include "core/netcam/network_camera_address.h"
#include "core/netcam/network_camera_http_access.h"
#include "core/netcam/network_http_video_input.h"

#include <QTimer>

#include <memory>
#include <optional>

namespace ivro {

class WifiJpegVideoRecorder;

// A network stream read through FFmpeg (RTSP, or a video container over HTTP;
// H.264, H.265 or MJPEG) as a camera source. The picture is decoded on the reader's thread and shown newest
// first; photos are the newest decoded picture with the view baked in; recordings of H.264 and H.265 copy the
// camera's own video into the MP4, MJPEG goes through the JPEG recorder. A drop is reported and retried after
// the reconnect delay; a recording open at a drop is saved first. When the picture changes size during a
// copied recording, that recording is saved and a new one started (a copied MP4 holds one size).
//
// UI thread only; held by std::shared_ptr (makeShared). dispose() is final and silent.
class NetworkStreamCameraSource : public CameraSource,
                                  public std::enable_shared_from_this<NetworkStreamCameraSource> {
    Q_OBJECT
public:
    struct Options {
        NetworkCameraAddress address;
        NetworkCameraTimings timings;
        bool rtspOverTcp = true;
        // For an http(s) address: the connection FFmpeg reads from, maybe with
        // its first answer still open (the one that told it was video).
        std::shared_ptr<NetworkHttpVideoInput> httpInput;
        WifiSourceEnvironment environment;
    };

    explicit NetworkStreamCameraSource(Options options);
    ~NetworkStreamCameraSource() override;

    bool isLive() const override { return _state == NetworkCameraState::streaming; }
    bool isRunning() const override { return _running; }
    bool isBusy() const override { return _busy; }
    bool isRecording() const override { return _recording; }
    bool isRecordingPaused() const override { return _recording && _clock.isPaused(); }
    bool isSavingVideo() const override { return _savingVideo; }
    std::optional<double> videoSaveProgress() const override {
        return _savingVideo ? std::optional(0.0) : std::nullopt;
    }
    QString statusMessage() const override { return _statusMessage; }
    bool canCapturePhoto() const override { return isLive() && !_shownImage().isNull(); }
    bool supportsVideoRecording() const override { return true; }
    bool supportsPauseRecording() const override { return true; }
    bool isFrozen() const override { return _frozen; }
    Micros recordingElapsed() const override { return _clock.elapsed(); }
    bool suggestOpenWifiSettings() const override { return false; }
    bool needsPasswordSetup() const override { return false; }

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void dispose() override;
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

    QImage previewImage() const override { return _shownImage(); }
    std::optional<double> previewAspectRatio() const override { return _aspectRatio; }
    QString previewEmptyText() const override {
        return isLive() ? QStringLiteral("Waiting for frames...")
                        : QStringLiteral("No network camera preview");
    }

    NetworkCameraState linkState() const { return _state; }
    const std::optional<AvStreamInfo>& streamInfo() const { return _info; }

signals:
    void _attemptOver();
    void _stopSettled();

private:
    QImage _shownImage() const { return _frozen ? _frozenImage : _previewImage; }
    void _connect();
    QCoro::Task<> _connectHttp(quint64 connection);
    void _startReader(quint64 connection, std::shared_ptr<AvByteFeed> feed);
    void _onOpened(quint64 connection, const AvStreamInfo& info);
    void _onPicture(quint64 connection, QImage image);
    void _onFailed(quint64 connection, const QString& reason);
    QCoro::Task<> _onStreamLost(QString reason);
    QCoro::Task<> _restartRecordingAtNewSize();
    QCoro::Task<std::optional<QString>> _stopRecordingBody();
    QCoro::Task<> _startCopyRecording();
    QCoro::Task<> _startJpegRecording();
    void _setState(NetworkCameraState state) {
        _state = state;
        _emit();
    }
    void _setStatus(const QString& text) {
        _statusMessage = text;
        _emit();
    }
    void _clearPreview();

    Options _options;
    std::shared_ptr<AvStreamReader> _reader;
    // The reader a recording copies from; kept past a drop until the file is done.
    std::shared_ptr<AvStreamReader> _recordingReader;
    QString _copyPath;
    std::shared_ptr<WifiJpegVideoRecorder> _jpegRecorder;
    std::optional<AvStreamInfo> _info;
    std::optional<QByteArray> _latestJpeg;
    QImage _previewImage;
    QImage _frozenImage;
    std::optional<double> _aspectRatio;
    RecordingClock _clock;
    QTimer _reconnectTimer;
    QTimer _tickTimer;
    NetworkCameraState _state = NetworkCameraState::disconnected;
    QString _statusMessage;
    bool _running = false;
    bool _busy = false;
    bool _recording = false;
    bool _savingVideo = false;
    bool _frozen = false;
    bool _stopInFlight = false;
    std::optional<QString> _lastStopResult;
    // Bumped by every new connection and by stop(): late reader events are dropped.
    quint64 _connection = 0;
};

} // namespace ivro
