/*
 * Turns a stream client's events into live-view state, a decoded preview, recordings and saved
 * photos. Display-paced frames go through the decoder to the preview image, while raw frames go
 * straight to the recorder, so the two paths can be halted separately. The recording flags change
 * mostly in answer to the recorder's signals, and a state change ends in _emit so that observers
 * read it back through the getters. Methods that await can interleave with client events on the
 * same thread, so _stopInFlight, _savingVideo and _streamLosses carry what a resumed step must
 * know. A subclass stops by awaiting _finishRecordingForStop, shutting its client down and then
 * calling _resetAfterStop.
 */
#include "core/camera/wifi_jpeg_camera_source.h"

#include "core/camera/recording_clock.h"
#include "core/media/channel_rgba_mp4_encoder.h"
#include "core/media/jpeg_dimensions.h"
#include "core/media/live_view_photo_bake.h"
#include "core/media/video_save_tracker.h"
#include "core/media/wifi_jpeg_preview_decoder.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/atomic_file.h"
#include "core/support/tasks.h"

#include <QFile>

namespace ivro {

namespace {
// Without a recorder of the program's, recordings fail on "Channel … has no
// messenger" at their start rather than anywhere later.
std::shared_ptr<WifiJpegVideoRecorder> channelLessRecorder(const MediaCapturePaths& paths,
                                                           const Clock* clock) {
    WifiJpegVideoRecorder::Options options;
    options.paths = paths;
    options.clock = clock;
    return WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(nullptr), options);
}
} // namespace

// _env is declared before _clock in the class, so the clock pointer is already in place when
// _clock binds to it. That pointer is dereferenced here and must not be null.
WifiJpegCameraSource::WifiJpegCameraSource(QString initialStatus, WifiSourceEnvironment environment)
    : _env(std::move(environment)), _clock(*_env.clock, [this] { _emit(); }),
      _statusMessage(std::move(initialStatus)) {
    _recorder = _env.makeRecorder ? _env.makeRecorder() : channelLessRecorder(_env.paths, _env.clock);
    _previewDecoder = WifiJpegPreviewDecoder::create();
    connect(_previewDecoder.get(), &WifiJpegPreviewDecoder::imageDecoded, this,
            [this](const QImage& image, int width, int height) { _onImage(image, width, height); });
    _connectRecorder();
    _tickTimer.setInterval(_env.tickInterval);
    // The tick runs from construction until _disposeShape, stream or no stream, so observers are
    // notified even when no frame arrives.
    connect(&_tickTimer, &QTimer::timeout, this, [this] {
        _fpsCounter.consumePerSecond();
        _emit();
    });
    _tickTimer.start();
}

WifiJpegCameraSource::~WifiJpegCameraSource() {
    // A decode still in flight delivers nothing; a recording still finishing
    // reaches nothing of ours (its connections go with us).
    _previewDecoder->dispose();
}

// A frozen frame is enough for a photo, but only while streaming; a stream loss drops the frozen
// frame as well.
bool WifiJpegCameraSource::canCapturePhoto() const {
    return _streaming && (_frozenJpeg.has_value() || _clientLatestJpeg().has_value());
}

// ---------------------------------------------------------------------------
// Client events

void WifiJpegCameraSource::_handleLink(bool streaming, bool reconnecting) {
    // Only the step from streaming to not streaming counts as a loss. A client that goes on to
    // report reconnecting several times does not start the loss handling again.
    const bool wasStreaming = _streaming;
    _streaming = streaming;
    if (_tracksWifiSuggestion()) {
        if (streaming) {
            _everStreamed = true;
            _suggestOpenWifiSettings = false;
        } else if (reconnecting && !_everStreamed) {
            // The device has not been reached once since start: offer the Wi-Fi settings.
            _suggestOpenWifiSettings = true;
        }
    }
    if (wasStreaming && !streaming) {
        // Counted before the handler runs, so a startRecording that is suspended at this moment
        // finds a changed number when it resumes.
        ++_streamLosses;
        spawn(_onStreamLost(), "stream lost");
    }
    _emit();
}

void WifiJpegCameraSource::_handleStatus(const QString& text) {
    _setStatus(text);
}

void WifiJpegCameraSource::_onFrame(const QByteArray& jpeg) {
    // Freezing stops only the preview path. _onRawFrame has no such check, so a recording keeps
    // receiving frames while the picture stands still.
    if (_frozen)
        return;
    _setAspectRatioFromJpegHeader(jpeg);
    _previewDecoder->offer(jpeg);
}

void WifiJpegCameraSource::_handleStats(const MoLinkStreamStats& stats) {
    _stats = stats;
}

void WifiJpegCameraSource::_setAspectRatioFromJpegHeader(const QByteArray& jpeg) {
    if (_aspectRatio)
        return;
    // The header gives the ratio before the first picture is decoded, so a view can take its shape
    // early: 1280 by 720 gives about 1.78. A height of zero would divide by zero and is passed
    // over. Once set, the ratio holds until _clearPreview.
    if (const auto dims = readJpegDimensions(jpeg); dims && dims->height > 0) {
        _aspectRatio = double(dims->width) / dims->height;
        _emit();
    }
}

void WifiJpegCameraSource::_onImage(QImage image, int width, int height) {
    // A decode begun before the freeze can finish after it; showing its image would replace the
    // picture the user froze.
    if (isDisposed() || _frozen)
        return;
    // Counts pictures that reach the preview, not frames received, so the rate drops to nothing
    // while frozen.
    _fpsCounter.record();
    _previewImage = std::move(image);
    // Fallback for a JPEG whose header gave no usable size.
    if (!_aspectRatio && height > 0)
        _aspectRatio = double(width) / height;
    emit previewChanged();
    _emit();
}

QCoro::Task<> WifiJpegCameraSource::_onStreamLost() {
    auto self = shared_from_this();
    // The recorder is asked too, because _recording follows its started signal and the two can
    // differ for a while. If a save is already running, stopRecording joins it instead of
    // beginning another.
    if (_recording || _recorder->isRecording() || _savingVideo) {
        _setStatus(QStringLiteral("Connection lost — finishing video save…"));
        co_await stopRecording();
    }
    // Reached only after the save has ended, so the last picture stays on view while the file is
    // being finished.
    _frozen = false;
    _frozenJpeg.reset();
    _previewDecoder->clearPending();
    _clearPreview();
    _emit();
}

void WifiJpegCameraSource::_clearPreview() {
    // Observers hear of a cleared picture only if there was one, so repeated clearing stays quiet.
    const bool hadPicture = !_previewImage.isNull();
    _previewImage = QImage();
    _aspectRatio.reset();
    if (hadPicture && !isDisposed())
        emit previewChanged();
}

// ---------------------------------------------------------------------------
// Start, stop and dispose pieces

void WifiJpegCameraSource::_setStatus(const QString& text) {
    _statusMessage = text;
    _emit();
}

void WifiJpegCameraSource::_setBusy(bool busy) {
    _busy = busy;
    _emit();
}

void WifiJpegCameraSource::_beginStart() {
    _busy = true;
    _everStreamed = false;
    _suggestOpenWifiSettings = false;
    _emit();
}

QCoro::Task<> WifiJpegCameraSource::_finishRecordingForStop() {
    auto self = shared_from_this();
    if (_stopInFlight) {
        // A save is writing the file (after a stream loss, or the user's own
        // stop): stopping, or quitting after it, must not cut it short.
        co_await stopRecording();
    } else if (_recording) {
        try {
            // _savingVideo stays false on this path, so the saveProgress handler writes no texts.
            // A failure is logged and swallowed, because the stop has to go on to close the
            // client.
            co_await _recorder->stop();
        } catch (...) {
            qWarning().noquote() << "[WifiSource] finishing the recording on stop failed:"
                                 << currentExceptionText();
        }
    }
    _clock.clear();
    // stopRecording lowers _busy when it ends, so it is raised again here and stays up until
    // _resetAfterStop.
    _busy = true;
    _emit();
}

// _streaming is not touched, as it follows the client's reports through _handleLink alone.
void WifiJpegCameraSource::_resetAfterStop() {
    _busy = false;
    _running = false;
    _recording = false;
    _recordingPaused = false;
    _frozen = false;
    _frozenJpeg.reset();
    _clock.clear();
    _previewDecoder->clearPending();
    _clearPreview();
    _fpsCounter.reset();
    _statusMessage = QStringLiteral("Disconnected.");
    _stats.reset();
    _emit();
}

void WifiJpegCameraSource::_disposeShape() {
    // Comes first so that the steps below, which may still trigger _emit, reach no observer.
    Observable::dispose();
    _clock.disable();
    _tickTimer.stop();
    _previewImage = QImage();
    _previewDecoder->dispose();
    // The recorder is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement. The copied pointer keeps the recorder alive until its file is finished, even if
    // the source is gone.
    if (_recorder->isRecording())
        spawn(
            [](std::shared_ptr<WifiJpegVideoRecorder> recorder) -> QCoro::Task<> {
                co_await recorder->stop();
            }(_recorder),
            "recording stop on dispose");
    _stats.reset();
}

// ---------------------------------------------------------------------------
// Recording

void WifiJpegCameraSource::_connectRecorder() {
    // The connections go with the source; dispose() silences _emit meanwhile.
    WifiJpegVideoRecorder* recorder = _recorder.get();
    // _recording turns true here, not when start() returns, and the elapsed time counts from the
    // recorder's own start time.
    connect(recorder, &WifiJpegVideoRecorder::started, this, [this](WallTime startedAt) {
        _clock.start(startedAt);
        _recording = true;
        _recordingPaused = false;
        _setStatus(QStringLiteral("Recording… tap Stop when finished."));
    });
    // A full disk or a removed folder ends the recording at once; what was
    // written is kept and plays.
    connect(recorder, &WifiJpegVideoRecorder::writeFailed, this, [this] {
        // A stop already under way will end this recording itself, so a second one is not spawned.
        if (_recording && !_stopInFlight)
            spawn(stopRecording(), "recording stop after a write failure");
    });
    connect(recorder, &WifiJpegVideoRecorder::paused, this, [this] {
        _clock.pause();
        _recordingPaused = true;
        _setStatus(QStringLiteral("Recording paused. Tap Record to resume."));
    });
    connect(recorder, &WifiJpegVideoRecorder::resumed, this, [this] {
        _clock.resume();
        _recordingPaused = false;
        _setStatus(QStringLiteral("Recording… tap Stop when finished."));
    });
    // Sets the clock to the recorder's duration instead of letting it run on while the file is
    // being saved.
    connect(recorder, &WifiJpegVideoRecorder::stopped, this, [this](Micros duration) {
        _clock.stopAt(duration);
        _emit();
    });
    connect(recorder, &WifiJpegVideoRecorder::saveProgress, this, [this](qint64 encoded, qint64 queued) {
        // While recording the encoder's progress is no news; it is once saving.
        if (!_savingVideo)
            return;
        // With 30 frames encoded and 10 queued the progress is 30 / 40 = 0.75. Before anything is
        // counted the total is zero, and 0.0 is reported instead of dividing by it.
        const qint64 total = encoded + queued;
        _videoSaveProgress = total > 0 ? std::clamp(double(encoded) / double(total), 0.0, 1.0) : 0.0;
        _statusMessage = queued == 0
                             ? QStringLiteral("Saving video… %1 encoded").arg(encoded)
                             : QStringLiteral("Saving video… %1 encoded, %2 queued").arg(encoded).arg(queued);
        _emit();
    });
}

void WifiJpegCameraSource::_onRawFrame(const QByteArray& jpeg) {
    _recorder->addFrame(jpeg);
}

QCoro::Task<> WifiJpegCameraSource::startRecording() {
    auto self = shared_from_this();
    // Record doubles as resume: a paused recording goes on in the same file and no new one is
    // started.
    if (_recording && _recordingPaused) {
        co_await resumeRecording();
        co_return;
    }
    _setBusy(true);
    const std::optional<QByteArray> latest = _clientLatestJpeg();
    if (!latest) {
        // Assigned directly so that the _setBusy below publishes the text and the idle state in
        // one notification.
        _statusMessage = QStringLiteral("No frame available to start recording.");
        _setBusy(false);
        co_return;
    }
    // isLive() alone would miss a stream that dropped and came back during start(). If the count
    // was 2 and is 3 afterwards, a loss happened even though the stream is live again, and the
    // recording is ended.
    const quint64 lossesBefore = _streamLosses;
    try {
        _recorder->setDevice(recordingDevice());
        co_await _recorder->start(*latest);
    } catch (...) {
        // The started signal may have come before the failure, so what its handler set is undone
        // here.
        _clock.clear();
        _recording = false;
        _recordingPaused = false;
        _statusMessage = QStringLiteral("Recording error: ") + currentExceptionText();
    }
    _setBusy(false);
    // A stream lost while the recorder was opening its file found no recording
    // to save (it counted as open only afterwards), so nothing would end it.
    if (_recording && (!isLive() || _streamLosses != lossesBefore)) {
        _setStatus(QStringLiteral("Connection lost — finishing video save…"));
        co_await stopRecording();
    }
}

QCoro::Task<std::optional<QString>> WifiJpegCameraSource::stopRecording() {
    auto self = shared_from_this();
    if (_stopInFlight) {
        // One save for a user's stop and a stream loss arriving together.
        co_await awaitSignal(this, &WifiJpegCameraSource::_stopRecordingSettled);
        co_return _lastStopResult;
    }
    // With nothing open there is no file to report, and the status text is left as it was.
    if (!_recording && !_recorder->isRecording())
        co_return std::nullopt;
    // Raised before the first suspension, so a second caller on this thread joins this save and
    // cannot start its own.
    _stopInFlight = true;
    // The host's shutdown waits for this: its encoder service writes the file.
    const VideoSaveTracker::Hold saving;
    _lastStopResult.reset();
    const std::optional<QString> result = co_await _stopRecordingBody();
    // The result is stored and the flag lowered before the signal, because waiters resume on it
    // and read _lastStopResult. A waiter that then calls stopRecording again must not wait for a
    // signal already sent.
    _lastStopResult = result;
    _stopInFlight = false;
    emit _stopRecordingSettled();
    co_return result;
}

QCoro::Task<std::optional<QString>> WifiJpegCameraSource::_stopRecordingBody() {
    auto self = shared_from_this();
    _busy = true;
    // Opens the saveProgress handler, which ignores the encoder's counts until now.
    _savingVideo = true;
    _videoSaveProgress = 0.0;
    _emit();
    _setStatus(QStringLiteral("Saving video…"));
    std::optional<QString> path;
    try {
        const std::optional<VideoRecordingResult> result = co_await _recorder->stop();
        _recording = false;
        _recordingPaused = false;
        _clock.clear();
        if (result) {
            _statusMessage = QStringLiteral("Video saved (%1 captured, %2 frames): %3")
                                 .arg(formatRecordingElapsed(result->duration))
                                 .arg(result->frameCount)
                                 .arg(result->path);
            path = result->path;
        } else {
            _statusMessage = QStringLiteral("Recording stopped.");
        }
    } catch (const VideoRecordingFailed& e) {
        _clock.clear();
        _recording = false;
        _recordingPaused = false;
        // The recording failed but left a playable file, so its path is returned as for a normal
        // save. Other failures return no path.
        if (e.endedEarly()) {
            _statusMessage =
                QStringLiteral("Recording stopped. %1. The video up to there is saved (%2 captured): %3")
                    .arg(e.text(), formatRecordingElapsed(e.kept().duration), e.kept().path);
            path = e.kept().path;
        } else {
            _statusMessage = QStringLiteral("Recording error: ") + e.text();
        }
    } catch (...) {
        _clock.clear();
        _recording = false;
        _recordingPaused = false;
        _statusMessage = QStringLiteral("Recording error: ") + currentExceptionText();
        path.reset();
    }
    // The handlers above rethrow nothing, so success and failure both pass here, and stopRecording
    // goes on to release its waiters.
    _videoSaveProgress.reset();
    _savingVideo = false;
    _busy = false;
    _emit();
    co_return path;
}

QCoro::Task<> WifiJpegCameraSource::pauseRecording() {
    // Only asks the recorder; _recordingPaused changes when its paused signal arrives.
    if (_recording && !_recordingPaused)
        _recorder->pause();
    co_return;
}

QCoro::Task<> WifiJpegCameraSource::resumeRecording() {
    if (_recording && _recordingPaused)
        _recorder->resume();
    co_return;
}

// ---------------------------------------------------------------------------
// Photos and freezing

QCoro::Task<std::optional<QString>>
WifiJpegCameraSource::capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot,
                                           PhotoOutput output) {
    auto self = shared_from_this();
    // The frozen frame wins over the newest one, so the photo shows what the user is looking at.
    std::optional<QByteArray> jpeg = _frozenJpeg ? _frozenJpeg : _clientLatestJpeg();
    if (!jpeg) {
        _photoWithoutFrame();
        co_return std::nullopt;
    }
    _setBusy(true);
    // Declared outside the try so that the handler can remove the reserved file. It is still empty
    // if choosing the name is what failed.
    QString target;
    try {
        target = co_await _env.paths.newCaptureFile(QString::fromLatin1(MediaCapturePaths::kPhotos),
                                                    photoFormatExtension(output.format));
        auto render = renderPhoto(snapshot, _photoBytes(*jpeg), output);
        const QByteArray bytes = co_await std::move(render);
        // The write reports failure as a returned text; throwing it sends write and render errors
        // through the same cleanup.
        if (const std::optional<QString> failure = writeFileAtomically(target, bytes))
            throw IvroError(*failure);
        _statusMessage = QStringLiteral("Photo saved: ") + target;
        _setBusy(false);
        co_return target;
    } catch (...) {
        // A failed photo leaves no file behind, not even its reserved name.
        if (!target.isEmpty())
            QFile::remove(target);
        _statusMessage = QStringLiteral("Photo failed: ") + currentExceptionText();
        _setBusy(false);
        co_return std::nullopt;
    }
}

QCoro::Task<> WifiJpegCameraSource::setFrozen(bool frozen) {
    // Nothing needs unfreezing once the stream is gone, since _onStreamLost clears the freeze
    // itself.
    if (!_streaming || frozen == _frozen)
        co_return;
    if (frozen) {
        // Either a JPEG or a shown picture is enough to freeze. Building a QByteArray from pointer
        // and size copies the bytes, whereas plain assignment would share the buffer.
        const std::optional<QByteArray> latest = _clientLatestJpeg();
        if (!latest && _previewImage.isNull())
            co_return;
        // A private copy: the shared buffer may be recycled by nobody, but the
        // frozen frame must outlive reconnects and stay exactly what was shown.
        _frozenJpeg = latest ? std::optional<QByteArray>(QByteArray(latest->constData(), latest->size()))
                             : std::nullopt;
        _frozen = true;
    } else {
        // The old picture stays until the next paced frame has been decoded.
        _frozen = false;
        _frozenJpeg.reset();
    }
    _emit();
}

QString WifiJpegCameraSource::previewEmptyText() const {
    return isLive() ? QStringLiteral("Waiting for frames...") : _noPreviewText();
}

} // namespace ivro
