/*
 * Records the running stream in one of two ways: the reader copies its packets into an MP4 file,
 * or JPEG packets go to a WifiJpegVideoRecorder. The stream info picks the way at the start, and
 * from then on a set _recordingReader marks a copied recording for pause, resume and stop. _clock
 * keeps the recorded time, and _stopInFlight lets overlapping stops share one result. A stream
 * that changes its size while being copied is continued in a new file.
 */
#include "core/camera/network_stream_camera_source.h"

#include "core/media/image_jpeg.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/await_signal.h"
#include "core/support/errors.h"
#include "core/support/spawn.h"

#include <QFile>

// The recordings of a network stream: copied H.264/H.265, or MJPEG through the
// JPEG recorder.
namespace ivro {

// ---------------------------------------------------------------------------
// Recording

QCoro::Task<> NetworkStreamCameraSource::startRecording() {
    auto self = shared_from_this();
    // Record pressed during a pause means resume; this has to come before the guard below, which
    // turns away a start while _recording is set.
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
    // Copying wins when the stream allows it; the JPEG recorder is used for JPEG packets that are
    // not copied.
    if (_info->copiesForRecording)
        co_await _startCopyRecording();
    else if (_info->packetsAreJpeg)
        co_await _startJpegRecording();
    else
        _statusMessage =
            QStringLiteral("Recording error: recording %1 video is not supported.").arg(_info->codec);
    // The helpers report a failure through _statusMessage rather than by throwing, so success and
    // failure both end by clearing _busy and publishing the text here.
    if (isDisposed())
        co_return;
    _busy = false;
    _emit();
}

QCoro::Task<> NetworkStreamCameraSource::_startCopyRecording() {
    auto self = shared_from_this();
    // Holds the reader this recording was asked for. _connect() may replace _reader during the
    // awaits below, and the comparison after them then turns the start into an error.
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
        // The path is still empty when choosing the file name itself failed; otherwise the
        // unfinished file is removed.
        if (!path.isEmpty())
            QFile::remove(path);
        _statusMessage = QStringLiteral("Recording error: ") + currentExceptionText();
        co_return;
    }
    // Set only once the copy has begun. From here _connect() and _onFailed() leave this reader
    // running, because its file still has to be finished.
    _recordingReader = reader;
    _copyPath = path;
    _recording = true;
    _clock.start(_options.environment.clock->now());
    _statusMessage = QStringLiteral("Recording… tap Stop when finished.");
}

QCoro::Task<> NetworkStreamCameraSource::_startJpegRecording() {
    auto self = shared_from_this();
    // The recorder is kept for later recordings, so its signals are connected once, here;
    // connecting them at each start would run the handlers several times.
    if (!_jpegRecorder) {
        _jpegRecorder = _options.environment.makeRecorder
                            ? _options.environment.makeRecorder()
                            // Without the program's recorder a recording fails as it starts.
                            : WifiJpegVideoRecorder::create(
                                  RgbaMp4Encoder::platform(nullptr),
                                  {.paths = _options.environment.paths, .clock = _options.environment.clock});
        // In the JPEG case _recording and the clock follow this signal, not the return of start(),
        // so the time counts from the moment the recorder names.
        connect(_jpegRecorder.get(), &WifiJpegVideoRecorder::started, this, [this](WallTime at) {
            _recording = true;
            _clock.start(at);
            _setStatus(QStringLiteral("Recording… tap Stop when finished."));
        });
        connect(_jpegRecorder.get(), &WifiJpegVideoRecorder::stopped, this,
                [this](Micros recorded) { _clock.stopAt(recorded); });
    }
    // A copy of its own, because the next packet may replace _latestJpeg, or _clearPreview() may
    // reset it, while start() is awaited.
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
    // A second caller waits for the stop already under way and gets the same path, so the file is
    // not finished twice.
    if (_stopInFlight) {
        co_await awaitSignal(this, &NetworkStreamCameraSource::_stopSettled, std::chrono::milliseconds(-1));
        co_return _lastStopResult;
    }
    if (!_recording)
        co_return std::nullopt;
    _stopInFlight = true;
    _lastStopResult.reset();
    const std::optional<QString> result = co_await _stopRecordingBody();
    // The result is stored and the flag lowered before the signal, since the waiting callers read
    // _lastStopResult as soon as they wake.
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
    // Taking the reader out of the member ends the copied recording for the other methods; the
    // local pointer keeps the reader alive until its file is complete.
    if (const std::shared_ptr<AvStreamReader> reader = std::exchange(_recordingReader, nullptr)) {
        // The time is fixed before the await, so the display does not run on while the file is
        // being finished.
        const Micros recorded = _clock.elapsed();
        _clock.stopAt(recorded);
        // If the connection is unchanged afterwards, the reader is left running for the preview,
        // and _connect() or stop() ends it later.
        const AvStreamReader::CopyResult copied = co_await reader->finishCopyRecording();
        // The reader of a lost connection was kept only for this file.
        if (reader != _reader)
            spawn(reader->stop(), "network stream reader stop");
        const QString file = std::exchange(_copyPath, QString());
        // A file without a single packet is no video: with 0 packets and no failure text it is
        // removed and the status names the missing keyframe.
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
        // Two layers are checked: whether stop() gave a value, and whether that value holds a
        // saved video. Success without a video gives "Recording stopped." and no path.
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
    // Lowered only after the save, so startRecording() turns away a new recording until the old
    // file is done.
    _recording = false;
    _clock.clear();
    _savingVideo = false;
    _busy = false;
    _setStatus(status);
    co_return path;
}

// The first file is saved in full before the second begins, so one size change leaves two videos.
// If the stream is gone by then, only the first remains.
QCoro::Task<> NetworkStreamCameraSource::_restartRecordingAtNewSize() {
    auto self = shared_from_this();
    co_await stopRecording();
    if (isDisposed() || !isLive())
        co_return;
    co_await startRecording();
}

} // namespace ivro
