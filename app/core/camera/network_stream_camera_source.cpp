#include "core/camera/network_stream_camera_source.h"

#include "core/media/image_jpeg.h"
#include "core/media/live_view_photo_bake.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/atomic_file.h"
#include "core/support/await_signal.h"
#include "core/support/errors.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

#include <QFile>

namespace ivro {

namespace {

// A recording left open at dispose still gets its file finished.
QCoro::Task<> finishJpegRecording(std::shared_ptr<WifiJpegVideoRecorder> recorder) {
    co_await captureOutcome(recorder->stop());
}

QCoro::Task<> finishCopiedRecording(std::shared_ptr<AvStreamReader> reader) {
    co_await reader->finishCopyRecording();
    co_await reader->stop();
}

} // namespace

NetworkStreamCameraSource::NetworkStreamCameraSource(Options options)
    : _options(std::move(options)),
      _clock(
          *_options.environment.clock, [this] { _emit(); }, _options.environment.tickInterval),
      _statusMessage(QStringLiteral("Ready to connect to %1.").arg(_options.address.displayText())) {
    _reconnectTimer.setSingleShot(true);
    connect(&_reconnectTimer, &QTimer::timeout, this, [this] {
        if (_running && !isDisposed())
            _connect();
    });
    _tickTimer.setInterval(_options.environment.tickInterval);
    connect(&_tickTimer, &QTimer::timeout, this, [this] { _emit(); });
    _tickTimer.start();
}

NetworkStreamCameraSource::~NetworkStreamCameraSource() = default;

void NetworkStreamCameraSource::_clearPreview() {
    _frozen = false;
    _frozenImage = QImage();
    _previewImage = QImage();
    _aspectRatio.reset();
    _latestJpeg.reset();
    if (!isDisposed())
        emit previewChanged();
}

// ---------------------------------------------------------------------------
// Connection

QCoro::Task<> NetworkStreamCameraSource::start() {
    auto self = shared_from_this();
    if (_running || isDisposed())
        co_return;
    _running = true;
    _busy = true;
    _connect();
    const quint64 connection = _connection;
    if (_state == NetworkCameraState::connecting)
        co_await awaitSignal(this, &NetworkStreamCameraSource::_attemptOver,
                             _options.timings.connectTimeout + std::chrono::seconds(2));
    if (isDisposed() || connection != _connection)
        co_return;
    _busy = false;
    _emit();
}

void NetworkStreamCameraSource::_connect() {
    const quint64 connection = ++_connection;
    if (_reader && _reader != _recordingReader)
        spawn(_reader->stop(), "network stream reader stop");
    AvStreamOptions options;
    options.url = _options.address.urlWithCredentials();
    options.withCredentials = !_options.address.userName.isEmpty();
    options.rtspOverTcp = _options.rtspOverTcp;
    options.openTimeout = _options.timings.connectTimeout;
    options.readTimeout = _options.timings.frameWatchdog;
    _reader = makeShared<AvStreamReader>(std::move(options));
    // The reader emits on its own thread; these run queued on ours.
    connect(
        _reader.get(), &AvStreamReader::opened, this,
        [this, connection](const AvStreamInfo& info) { _onOpened(connection, info); }, Qt::QueuedConnection);
    connect(
        _reader.get(), &AvStreamReader::picture, this,
        [this, connection](QImage image) { _onPicture(connection, std::move(image)); }, Qt::QueuedConnection);
    connect(
        _reader.get(), &AvStreamReader::failed, this,
        [this, connection](const QString& reason) { _onFailed(connection, reason); }, Qt::QueuedConnection);
    connect(
        _reader.get(), &AvStreamReader::jpegPacket, this,
        [this, connection](const QByteArray& jpeg) {
            if (connection != _connection)
                return;
            _latestJpeg = jpeg;
            if (_jpegRecorder && _recording)
                _jpegRecorder->addFrame(jpeg);
        },
        Qt::QueuedConnection);
    connect(
        _reader.get(), &AvStreamReader::sizeChanged, this,
        [this, connection](int width, int height) {
            if (connection != _connection || height <= 0)
                return;
            _aspectRatio = double(width) / height;
            if (_recording && _recordingReader && !_stopInFlight)
                spawn(_restartRecordingAtNewSize(), "network recording at a new size");
            _emit();
        },
        Qt::QueuedConnection);
    _statusMessage = QStringLiteral("Connecting to %1…").arg(_options.address.displayText());
    _setState(NetworkCameraState::connecting);
    _reader->start();
}

void NetworkStreamCameraSource::_onOpened(quint64 connection, const AvStreamInfo& info) {
    if (connection != _connection || isDisposed())
        return;
    _info = info;
    _reader->setPublishJpegPackets(info.packetsAreJpeg);
    if (info.height > 0)
        _aspectRatio = double(info.width) / info.height;
    _statusMessage =
        QStringLiteral("Streaming %1 from %2.").arg(info.codec.toUpper(), _options.address.displayText());
    _setState(NetworkCameraState::streaming);
    emit _attemptOver();
}

void NetworkStreamCameraSource::_onPicture(quint64 connection, QImage image) {
    if (connection != _connection || isDisposed())
        return;
    _reader->pictureTaken();
    if (_frozen || image.isNull())
        return;
    _previewImage = std::move(image);
    if (!_aspectRatio)
        _aspectRatio = double(_previewImage.width()) / _previewImage.height();
    emit previewChanged();
    _emit();
}

void NetworkStreamCameraSource::_onFailed(quint64 connection, const QString& reason) {
    if (connection != _connection || isDisposed())
        return;
    const bool wasStreaming = _state == NetworkCameraState::streaming;
    if (_reader != _recordingReader)
        spawn(_reader->stop(), "network stream reader stop");
    _info.reset();
    if (_running) {
        _statusMessage = reason.isEmpty() ? QStringLiteral("Stream ended.") : reason;
        _setState(NetworkCameraState::reconnecting);
        _reconnectTimer.start(_options.timings.reconnectDelay);
    }
    emit _attemptOver();
    if (wasStreaming)
        spawn(_onStreamLost(reason), "network stream lost");
}

QCoro::Task<> NetworkStreamCameraSource::_onStreamLost(QString reason) {
    auto self = shared_from_this();
    if (_recording || _stopInFlight) {
        _setStatus(QStringLiteral("Connection lost — finishing video save…"));
        co_await stopRecording();
        if (isDisposed())
            co_return;
    }
    if (_state != NetworkCameraState::streaming)
        _clearPreview();
    _emit();
}

QCoro::Task<> NetworkStreamCameraSource::stop() {
    auto self = shared_from_this();
    ++_connection;
    _running = false;
    _reconnectTimer.stop();
    if (_recording || _stopInFlight)
        co_await stopRecording();
    _busy = true;
    _emit();
    if (auto reader = std::exchange(_reader, nullptr))
        co_await reader->stop();
    _clock.clear();
    _busy = false;
    _recording = false;
    _info.reset();
    _state = NetworkCameraState::disconnected;
    _clearPreview();
    _setStatus(QStringLiteral("Disconnected."));
}

void NetworkStreamCameraSource::dispose() {
    if (isDisposed())
        return;
    ++_connection;
    _running = false;
    _clock.disable();
    _reconnectTimer.stop();
    _tickTimer.stop();
    Observable::dispose();
    if (_jpegRecorder && _jpegRecorder->isRecording())
        spawn(finishJpegRecording(_jpegRecorder), "network recording dispose");
    if (_recordingReader)
        spawn(finishCopiedRecording(_recordingReader), "network recording dispose");
    if (_reader && _reader != _recordingReader)
        spawn(_reader->stop(), "network stream dispose");
}

// ---------------------------------------------------------------------------
// Recording

QCoro::Task<> NetworkStreamCameraSource::startRecording() {
    auto self = shared_from_this();
    if (_recording && _clock.isPaused()) {
        co_await resumeRecording();
        co_return;
    }
    if (_recording || _busy || _stopInFlight)
        co_return;
    if (!isLive() || !_info || _previewImage.isNull()) {
        _setStatus(QStringLiteral("No frame available to start recording."));
        co_return;
    }
    _busy = true;
    _emit();
    if (_info->copiesForRecording)
        co_await _startCopyRecording();
    else if (_info->packetsAreJpeg)
        co_await _startJpegRecording();
    else
        _statusMessage =
            QStringLiteral("Recording error: recording %1 video is not supported.").arg(_info->codec);
    if (isDisposed())
        co_return;
    _busy = false;
    _emit();
}

QCoro::Task<> NetworkStreamCameraSource::_startCopyRecording() {
    auto self = shared_from_this();
    const std::shared_ptr<AvStreamReader> reader = _reader;
    QString path;
    try {
        path = co_await _options.environment.paths.newCaptureFile(
            QString::fromLatin1(MediaCapturePaths::kVideos), QStringLiteral(".mp4"));
        const QByteArray thumbnail = co_await encodeImageAsJpeg(_previewImage);
        // Without a thumbnail the gallery shows a placeholder; the video still counts.
        co_await captureOutcome(_options.environment.paths.writeVideoThumbnail(thumbnail, path));
        if (isDisposed() || reader != _reader || !isLive())
            throw IvroError(QStringLiteral("the stream ended"));
        const RecordingFacts facts{_options.environment.clock->now(), recordingDevice()};
        if (const QString failure = reader->startCopyRecording(path, facts); !failure.isEmpty())
            throw IvroError(failure);
    } catch (...) {
        if (!path.isEmpty())
            QFile::remove(path);
        _statusMessage = QStringLiteral("Recording error: ") + currentExceptionText();
        co_return;
    }
    _recordingReader = reader;
    _copyPath = path;
    _recording = true;
    _clock.start(_options.environment.clock->now());
    _statusMessage = QStringLiteral("Recording… tap Stop when finished.");
}

QCoro::Task<> NetworkStreamCameraSource::_startJpegRecording() {
    auto self = shared_from_this();
    if (!_jpegRecorder) {
        _jpegRecorder = _options.environment.makeRecorder
                            ? _options.environment.makeRecorder()
                            // Without the program's recorder a recording fails as it starts.
                            : WifiJpegVideoRecorder::create(
                                  RgbaMp4Encoder::platform(nullptr),
                                  {.paths = _options.environment.paths, .clock = _options.environment.clock});
        connect(_jpegRecorder.get(), &WifiJpegVideoRecorder::started, this, [this](WallTime at) {
            _recording = true;
            _clock.start(at);
            _setStatus(QStringLiteral("Recording… tap Stop when finished."));
        });
        connect(_jpegRecorder.get(), &WifiJpegVideoRecorder::stopped, this,
                [this](Micros recorded) { _clock.stopAt(recorded); });
    }
    const std::optional<QByteArray> first = _latestJpeg;
    if (!first) {
        _statusMessage = QStringLiteral("No frame available to start recording.");
        co_return;
    }
    _jpegRecorder->setDevice(recordingDevice());
    const auto outcome = co_await captureOutcome(_jpegRecorder->start(*first));
    if (!outcome.ok())
        _statusMessage = QStringLiteral("Recording error: ") + outcome.error;
}

QCoro::Task<> NetworkStreamCameraSource::pauseRecording() {
    if (!_recording || _clock.isPaused())
        co_return;
    if (_recordingReader)
        _recordingReader->pauseCopyRecording();
    else if (_jpegRecorder)
        _jpegRecorder->pause();
    _clock.pause();
    _setStatus(QStringLiteral("Recording paused. Tap Record to resume."));
}

QCoro::Task<> NetworkStreamCameraSource::resumeRecording() {
    if (!_recording || !_clock.isPaused())
        co_return;
    // A copied recording goes on at the next keyframe.
    if (_recordingReader)
        _recordingReader->resumeCopyRecording();
    else if (_jpegRecorder)
        _jpegRecorder->resume();
    _clock.resume();
    _setStatus(QStringLiteral("Recording… tap Stop when finished."));
}

QCoro::Task<std::optional<QString>> NetworkStreamCameraSource::stopRecording() {
    auto self = shared_from_this();
    if (_stopInFlight) {
        co_await awaitSignal(this, &NetworkStreamCameraSource::_stopSettled, std::chrono::milliseconds(-1));
        co_return _lastStopResult;
    }
    if (!_recording)
        co_return std::nullopt;
    _stopInFlight = true;
    _lastStopResult.reset();
    const std::optional<QString> result = co_await _stopRecordingBody();
    _lastStopResult = result;
    _stopInFlight = false;
    emit _stopSettled();
    co_return result;
}

QCoro::Task<std::optional<QString>> NetworkStreamCameraSource::_stopRecordingBody() {
    auto self = shared_from_this();
    _busy = true;
    _savingVideo = true;
    _setStatus(QStringLiteral("Saving video…"));
    std::optional<QString> path;
    QString status;
    if (const std::shared_ptr<AvStreamReader> reader = std::exchange(_recordingReader, nullptr)) {
        const Micros recorded = _clock.elapsed();
        _clock.stopAt(recorded);
        const AvStreamReader::CopyResult copied = co_await reader->finishCopyRecording();
        // The reader of a lost connection was kept only for this file.
        if (reader != _reader)
            spawn(reader->stop(), "network stream reader stop");
        const QString file = std::exchange(_copyPath, QString());
        if (copied.failure.isEmpty() && copied.packets > 0) {
            // The file's own length: the camera's clock, without the pauses.
            status = QStringLiteral("Video saved (%1 captured, %2 frames): %3")
                         .arg(formatRecordingElapsed(Micros(copied.micros)))
                         .arg(copied.packets)
                         .arg(file);
            path = file;
        } else {
            QFile::remove(file);
            status = QStringLiteral("Recording error: ") +
                     (copied.failure.isEmpty() ? QStringLiteral("no keyframe arrived while recording.")
                                               : copied.failure);
        }
    } else if (_jpegRecorder) {
        const auto outcome = co_await captureOutcome(_jpegRecorder->stop());
        if (outcome.ok() && outcome.value && *outcome.value) {
            const VideoRecordingResult& saved = **outcome.value;
            status = QStringLiteral("Video saved (%1 captured, %2 frames): %3")
                         .arg(formatRecordingElapsed(saved.duration))
                         .arg(saved.frameCount)
                         .arg(saved.path);
            path = saved.path;
        } else {
            status = outcome.ok() ? QStringLiteral("Recording stopped.")
                                  : QStringLiteral("Recording error: ") + outcome.error;
        }
    }
    _recording = false;
    _clock.clear();
    _savingVideo = false;
    _busy = false;
    _setStatus(status);
    co_return path;
}

QCoro::Task<> NetworkStreamCameraSource::_restartRecordingAtNewSize() {
    auto self = shared_from_this();
    co_await stopRecording();
    if (isDisposed() || !isLive())
        co_return;
    co_await startRecording();
}

// ---------------------------------------------------------------------------
// Photos and freezing

QCoro::Task<std::optional<QString>>
NetworkStreamCameraSource::capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot,
                                                PhotoOutput output) {
    auto self = shared_from_this();
    const QImage shown = _shownImage();
    if (shown.isNull())
        co_return std::nullopt;
    _busy = true;
    _emit();
    QString target;
    try {
        target = co_await _options.environment.paths.newCaptureFile(
            QString::fromLatin1(MediaCapturePaths::kPhotos), photoFormatExtension(output.format));
        // The decoded picture is encoded once, with the view baked in.
        auto render = renderImagePhoto(snapshot, shown, output);
        const QByteArray bytes = co_await std::move(render);
        if (const std::optional<QString> failure = writeFileAtomically(target, bytes))
            throw IvroError(*failure);
        _statusMessage = QStringLiteral("Photo saved: ") + target;
        _busy = false;
        _emit();
        co_return target;
    } catch (...) {
        if (!target.isEmpty())
            QFile::remove(target);
        _statusMessage = QStringLiteral("Photo failed: ") + currentExceptionText();
        _busy = false;
        _emit();
        co_return std::nullopt;
    }
}

QCoro::Task<> NetworkStreamCameraSource::setFrozen(bool frozen) {
    if (!isLive() || frozen == _frozen)
        co_return;
    if (frozen && _previewImage.isNull())
        co_return;
    _frozen = frozen;
    _frozenImage = frozen ? _previewImage : QImage();
    emit previewChanged();
    _emit();
}

} // namespace ivro
