/*
 * Keeps one network video stream connected and turns its decoded pictures into the preview, photos
 * and the frozen view. _connect() begins an attempt, directly or through the HTTP input, and
 * _startReader() creates a reader whose queued signals lead to _onOpened(), _onPicture() and
 * _onFailed(). A failure while running arms _reconnectTimer for the next attempt, and the loss of
 * a live stream also finishes an open recording. Each attempt, stop() and dispose() raise
 * _connection, so signals of an earlier reader are recognised by their older number and ignored.
 */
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
    // The parameter keeps the recorder alive until its file is done, even when the source is gone;
    // captureOutcome takes up a failure, as nobody is left to show it to.
    co_await captureOutcome(recorder->stop());
}

// The file is finished before the reader stops, because the reader is what writes it; the
// parameter keeps it alive through both steps.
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
    // Each failure arms a single attempt; the next one is armed only when that attempt fails too.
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

// Drops the frozen picture together with the live one, so a photo cannot be taken from a
// connection that has ended.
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
    // Read after _connect(), which has just raised the number to that of this attempt.
    const quint64 connection = _connection;
    // An attempt that failed at once has already left connecting and sent its signal; waiting for
    // it then would only run into the timeout. The wait is two seconds longer than the attempt's
    // own limit, so with a connectTimeout of 8 s it gives up after 10 s.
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
    // A reader that still holds a copied recording is spared here; _stopRecordingBody() finishes
    // its file and then stops it.
    if (_reader && _reader != _recordingReader)
        spawn(_reader->stop(), "network stream reader stop");
    _reader.reset();
    _statusMessage = QStringLiteral("Connecting to %1…").arg(_options.address.displayText());
    _setState(NetworkCameraState::connecting);
    if (_options.httpInput)
        spawn(_connectHttp(connection), "network http video connect");
    else
        _startReader(connection, nullptr);
}

// Our HTTP client asks, under the same password, redirect and certificate
// rules as the picture clients; FFmpeg reads what it receives.
QCoro::Task<> NetworkStreamCameraSource::_connectHttp(quint64 connection) {
    auto self = shared_from_this();
    const std::shared_ptr<NetworkHttpVideoInput> input = _options.httpInput;
    // The answer that told the address sends video is read on, not asked again.
    std::shared_ptr<AvByteFeed> feed = input->takeFreshFeed();
    if (!feed) {
        const NetworkCameraProbeResult answer = co_await input->open(_options.timings.connectTimeout);
        // The user may have stopped, or a newer attempt begun, while the request was open; its
        // answer then no longer matters.
        if (isDisposed() || connection != _connection)
            co_return;
        feed = input->takeFreshFeed();
        // An answer without a feed counts as a failed attempt and goes the usual way to a
        // reconnect, with a text that tells an address now sending pictures from other problems.
        if (!feed) {
            _onFailed(connection, QStringLiteral("Connect failed: ") +
                                      (answer.content == NetworkCameraContent::pictures
                                           ? QStringLiteral("the address sends pictures now, not video")
                                           : answer.problem) +
                                      '.');
            co_return;
        }
    }
    _startReader(connection, std::move(feed));
}

void NetworkStreamCameraSource::_startReader(quint64 connection, std::shared_ptr<AvByteFeed> feed) {
    AvStreamOptions options;
    options.feed = std::move(feed);
    options.url = _options.address.urlWithCredentials();
    options.withCredentials = !_options.address.userName.isEmpty();
    options.rtspOverTcp = _options.rtspOverTcp;
    options.openTimeout = _options.timings.connectTimeout;
    options.readTimeout = _options.timings.frameWatchdog;
    // The handlers below carry the attempt's number because a queued signal can still be delivered
    // after its reader has been replaced.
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
            // Kept without a recording too, since _startJpegRecording() needs a first frame at
            // hand.
            _latestJpeg = jpeg;
            if (_jpegRecorder && _recording)
                _jpegRecorder->addFrame(jpeg);
        },
        Qt::QueuedConnection);
    connect(
        _reader.get(), &AvStreamReader::sizeChanged, this,
        [this, connection](int width, int height) {
            // A height of zero would make the division below meaningless; 1920 by 1080 gives about
            // 1.78.
            if (connection != _connection || height <= 0)
                return;
            _aspectRatio = double(width) / height;
            // Only a copied recording is restarted; a JPEG recording goes on. While a stop is in
            // flight, a further size change does not spawn a second restart.
            if (_recording && _recordingReader && !_stopInFlight)
                spawn(_restartRecordingAtNewSize(), "network recording at a new size");
            _emit();
        },
        Qt::QueuedConnection);
    // Started after the connections above, so that no early signal of the reader is lost.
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
    // Wakes a start() that is waiting for the outcome; _onFailed() sends the same signal, so
    // start() also returns when the first attempt fails and the retries go on by themselves.
    emit _attemptOver();
}

void NetworkStreamCameraSource::_onPicture(quint64 connection, QImage image) {
    if (connection != _connection || isDisposed())
        return;
    // Acknowledged before the checks below, so a picture dropped because of the freeze is reported
    // as taken as well.
    _reader->pictureTaken();
    if (_frozen || image.isNull())
        return;
    _previewImage = std::move(image);
    // A fallback for streams that gave no usable size when they opened; a ratio already known is
    // kept.
    if (!_aspectRatio)
        _aspectRatio = double(_previewImage.width()) / _previewImage.height();
    emit previewChanged();
    _emit();
}

void NetworkStreamCameraSource::_onFailed(quint64 connection, const QString& reason) {
    if (connection != _connection || isDisposed())
        return;
    // Read before _setState() below overwrites the state; it tells the loss of a live stream from
    // an attempt that never opened.
    const bool wasStreaming = _state == NetworkCameraState::streaming;
    // A reader with a copied recording is left open, as _onStreamLost() still has to have its file
    // finished.
    if (_reader && _reader != _recordingReader)
        spawn(_reader->stop(), "network stream reader stop");
    _info.reset();
    if (_running) {
        _statusMessage = reason.isEmpty() ? QStringLiteral("Stream ended.") : reason;
        _setState(NetworkCameraState::reconnecting);
        _reconnectTimer.start(_options.timings.reconnectDelay);
    }
    emit _attemptOver();
    // Failed reconnects do not come here again, so the saving and clearing run once per lost
    // stream.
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
    // Saving can outlast the reconnect delay. If the new connection is streaming by then, its
    // preview must stay.
    if (_state != NetworkCameraState::streaming)
        _clearPreview();
    _emit();
}

QCoro::Task<> NetworkStreamCameraSource::stop() {
    auto self = shared_from_this();
    // Raised first, so that signals still queued from the reader cannot change the state or arm
    // another reconnect during the awaits below.
    ++_connection;
    _running = false;
    _reconnectTimer.stop();
    // The recording ends before the reader is stopped, because a copied file is finished by that
    // same reader.
    if (_recording || _stopInFlight)
        co_await stopRecording();
    _busy = true;
    _emit();
    if (_options.httpInput)
        _options.httpInput->close();
    // The member is emptied before the await, so no other method uses or stops this reader
    // meanwhile.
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

// Returns without waiting: open recordings are finished by spawned coroutines that hold the
// recorder or reader themselves and need nothing from the source. A second call does nothing.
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
    // When both members name the same reader, finishCopiedRecording() above already stops it,
    // after its file is complete.
    if (_reader && _reader != _recordingReader)
        spawn(_reader->stop(), "network stream dispose");
    if (_options.httpInput)
        _options.httpInput->close();
}

// ---------------------------------------------------------------------------
// Photos and freezing

QCoro::Task<std::optional<QString>>
NetworkStreamCameraSource::capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot,
                                                PhotoOutput output) {
    auto self = shared_from_this();
    // Taken before the first await, so the photo shows what was on screen at the call even if
    // newer pictures arrive while it is encoded.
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
        // A returned text means the write failed; throwing it sends the failure through the same
        // cleanup and status as errors from naming or encoding.
        if (const std::optional<QString> failure = writeFileAtomically(target, bytes))
            throw IvroError(*failure);
        _statusMessage = QStringLiteral("Photo saved: ") + target;
        _busy = false;
        _emit();
        co_return target;
    } catch (...) {
        // Empty when no file name had been chosen yet, in which case there is nothing to remove.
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
    // There is nothing to hold before the first picture; lifting a freeze is not blocked by this.
    if (frozen && _previewImage.isNull())
        co_return;
    _frozen = frozen;
    // While frozen, _onPicture() drops new pictures, so after the freeze is lifted _previewImage
    // still holds this one until the next arrives.
    _frozenImage = frozen ? _previewImage : QImage();
    emit previewChanged();
    _emit();
}

} // namespace ivro
