#include "core/media/wifi_jpeg_video_recorder.h"

#include "core/media/encode_profile.h"
#include "core/media/jpeg_dimensions.h"
#include "core/media/jpeg_i420_converter.h"
#include "core/media/recording_dimensions.h"
#include "core/media/recording_quality_setting.h"
#include "core/platform/method_channel.h"
#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"

#include <QDir>
#include <QFile>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ivro {

namespace {

// How often a waiting stop or start looks again at the encoder loop.
constexpr std::chrono::milliseconds kIdlePoll{5};

} // namespace

std::shared_ptr<WifiJpegVideoRecorder> WifiJpegVideoRecorder::create(std::shared_ptr<RgbaMp4Encoder> encoder,
                                                                     Options options) {
    return makeShared<WifiJpegVideoRecorder>(std::move(encoder), std::move(options));
}

std::shared_ptr<WifiJpegVideoRecorder>
WifiJpegVideoRecorder::create(std::shared_ptr<RgbaMp4Encoder> encoder) {
    return create(std::move(encoder), Options{});
}

WifiJpegVideoRecorder::WifiJpegVideoRecorder(std::shared_ptr<RgbaMp4Encoder> encoder, Options options)
    : _encoder(std::move(encoder)), _paths(std::move(options.paths)),
      _clock(options.clock ? options.clock : &Clock::system()), _quality(std::move(options.quality)) {
    _queueMemoryBudget = options.queueMemoryBudget;
}

WifiJpegVideoRecorder::~WifiJpegVideoRecorder() {
    _clearQueue();
}

Micros WifiJpegVideoRecorder::activeCaptureDuration() const {
    if (_isPaused || !_segmentStartSteady)
        return _accumulated;
    return _accumulated + std::chrono::duration_cast<Micros>(_clock->steadyNow() - *_segmentStartSteady);
}

QCoro::Task<> WifiJpegVideoRecorder::start(QByteArray firstJpeg) {
    auto self = shared_from_this();
    if (_isRecording || _starting)
        co_return;
    _starting = true;
    std::exception_ptr failure;
    try {
        co_await _start(std::move(firstJpeg));
    } catch (...) {
        failure = std::current_exception();
    }
    _starting = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> WifiJpegVideoRecorder::_start(QByteArray firstJpeg) {
    // Resetting the queue and opening a new encoding would cut the previous file short.
    while (_stopping)
        co_await QCoro::sleepFor(kIdlePoll);

    const std::optional<JpegDimensions> dimensions = readJpegDimensions(firstJpeg);
    if (!dimensions)
        throw IvroError(QStringLiteral("Could not read JPEG dimensions for recording."));
    const int maxHeight = _quality ? _quality->maxHeight() : RecordingQualitySetting::defaultMaxHeight;
    const RecordingDimensions size =
        scaleRecordingDimensions(maxHeight, dimensions->width, dimensions->height);
    if (size.width < 2 || size.height < 2)
        throw IvroError(QStringLiteral("Video frame size too small for recording."));

    _clearQueue();
    _framesEncoded = 0;
    _appendFailure.reset();
    _writeFailure.reset();
    _accumulated = Micros{0};
    _isPaused = false;

    // The recording clock starts with the first frame, and every frame from it on
    // is queued while the file is being opened: none is lost to the start.
    _segmentStart = _clock->now();
    _segmentStartSteady = _clock->steadyNow();
    _collecting = true;
    _enqueue(firstJpeg, Micros{0});

    try {
        const QString outputPath = co_await _paths.newCaptureFile(
            QString::fromLatin1(MediaCapturePaths::kVideos), QStringLiteral(".mp4"));
        _outputPath = outputPath;
        _encoder->setRecordingFacts({_segmentStart, _device});
        // Frames go to the encoder in the JPEG's own YUV: no RGB step on either side.
        co_await _encoder->setup(size.width, size.height, EncodeProfile::framesPerSecond,
                                 EncodeProfile::videoBitrate, outputPath, VideoFrameFormat::I420);
        _width = size.width;
        _height = size.height;
    } catch (...) {
        _collecting = false;
        _clearQueue();
        _segmentStart.reset();
        _segmentStartSteady.reset();
        // No recording under this name, not even the name held for it.
        if (_outputPath)
            QFile::remove(*_outputPath);
        _outputPath.reset();
        throw;
    }

    _collecting = false;
    _isRecording = true;
    emit started(*_segmentStart);
    // Without a thumbnail the gallery shows a placeholder; the video still counts.
    // It is written beside the frames, never in their way.
    spawn(_writeThumbnail(firstJpeg, *_outputPath), "video thumbnail");
    _startEncoderLoop();
}

QCoro::Task<> WifiJpegVideoRecorder::_writeThumbnail(QByteArray firstJpeg, QString videoPath) {
    auto self = shared_from_this();
    ++_thumbnailsWriting;
    co_await captureOutcome(_paths.writeVideoThumbnail(std::move(firstJpeg), std::move(videoPath)));
    --_thumbnailsWriting;
}

void WifiJpegVideoRecorder::addFrame(const QByteArray& jpeg) {
    if (!(_isRecording || _collecting) || _isPaused || _writeFailure)
        return;
    _enqueue(jpeg, activeCaptureDuration());
    _startEncoderLoop();
}

void WifiJpegVideoRecorder::pause() {
    if (!_isRecording || _isPaused)
        return;
    _accumulated = activeCaptureDuration();
    _segmentStart.reset();
    _segmentStartSteady.reset();
    _isPaused = true;
    emit paused();
}

void WifiJpegVideoRecorder::resume() {
    if (!_isRecording || !_isPaused)
        return;
    _segmentStart = _clock->now();
    _segmentStartSteady = _clock->steadyNow();
    _isPaused = false;
    emit resumed();
}

QCoro::Task<std::optional<VideoRecordingResult>> WifiJpegVideoRecorder::stop() {
    auto self = shared_from_this();
    if (!_isRecording)
        co_return std::nullopt;

    const Micros duration = activeCaptureDuration();
    _stopping = true;
    _isRecording = false;
    _isPaused = false;
    _segmentStart.reset();
    _segmentStartSteady.reset();
    _accumulated = Micros{0};
    emit stopped(duration);

    std::exception_ptr failure;
    std::optional<VideoRecordingResult> result;
    _isFinalizing = true;
    // A frame the encoder refuses costs that frame (its failure is kept in
    // _appendFailure); waiting cannot fail otherwise.
    co_await _waitForEncoderIdle();
    _isFinalizing = false;
    try {
        // The file is finished whatever was refused, so what was written plays.
        // The last frame lasts until the stop: the file is as long as the recording.
        co_await _encoder->finish(duration);
    } catch (const MethodChannelError& e) {
        // The file could not be finished: it holds what was complete, and plays.
        if (e.code() == QLatin1String(kWriteFailedCode) && !_writeFailure)
            _noteWriteFailure(e);
        else if (e.code() != QLatin1String(kWriteFailedCode))
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (_writeFailure)
        _appendFailure = _writeFailure;
    // The saved video comes with its thumbnail, and one that is not kept takes
    // its thumbnail with it.
    while (_thumbnailsWriting > 0)
        co_await QCoro::sleepFor(kIdlePoll);
    if (_outputPath) {
        const VideoRecordingResult written{*_outputPath, _framesEncoded, duration};
        if (written.frameCount == 0) {
            // An MP4 without a frame plays nowhere; it is not kept as a video.
            _removeEmptyRecording(written.path);
            if (!failure) {
                failure = std::make_exception_ptr(IvroError(
                    _appendFailure.value_or(QStringLiteral("No frame of the recording could be decoded."))));
            }
        } else if (!failure && _appendFailure) {
            failure = std::make_exception_ptr(
                VideoRecordingFailed(*_appendFailure, written, _writeFailure.has_value()));
        } else if (!failure) {
            result = written;
        }
    }

    _width.reset();
    _height.reset();
    _outputPath.reset();
    _clearQueue();
    _framesEncoded = 0;
    _appendFailure.reset();
    _writeFailure.reset();
    _stopping = false;
    _returnFreedMemory();

    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// A recording passes hundreds of frame-sized buffers through the decode workers,
// the encoder thread and the network thread. glibc's allocator raises its mmap
// threshold to the size of the first large buffer freed, so the later ones come
// from those threads' own arenas, and what they free there stays with the
// process: tens of MB per recording, never used again while the picture is only
// shown. The recording is over, so its memory goes back to the system.
void WifiJpegVideoRecorder::_returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void WifiJpegVideoRecorder::_startEncoderLoop() {
    if (!_encoderBusy)
        spawn(_runEncoderLoop(), "recorder encoder loop");
}

QCoro::Task<> WifiJpegVideoRecorder::_runEncoderLoop() {
    auto self = shared_from_this();
    if (_encoderBusy || !_width || !_height)
        co_return;
    _encoderBusy = true;

    // The batch is made outside the co_await expression: g++ 12 destroys lambda
    // temporaries of a co_await expression twice.
    // Frames are counted as the encoder takes them (_appendFrame), so a batch that
    // fails half-way still counts what went into the file.
    QCoro::Task<qint64> batch =
        _framePipeline().drain([this](qint64, qint64 pending) { emit saveProgress(_framesEncoded, pending); },
                               [this] { return pendingFrameCount(); }, [this] { return _takeNextJpeg(); });
    std::exception_ptr failure;
    try {
        co_await std::move(batch);
    } catch (...) {
        failure = std::current_exception();
    }

    _encoderBusy = false;
    if ((_isRecording || _isFinalizing) && !_queue.empty())
        _startEncoderLoop();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> WifiJpegVideoRecorder::_waitForEncoderIdle() {
    for (;;) {
        if (!_encoderBusy && _queue.empty())
            co_return;
        if (_encoderBusy || _queue.empty()) {
            co_await QCoro::sleepFor(kIdlePoll);
        } else {
            // Its failure is already in _appendFailure; the frames behind it still go in.
            auto run = captureOutcome(_runEncoderLoop());
            co_await std::move(run);
        }
    }
}

QCoro::Task<> WifiJpegVideoRecorder::_appendFrame(QByteArray frame, Micros time) {
    auto self = shared_from_this();
    try {
        co_await _encoder->appendVideoFrame(std::move(frame), time);
    } catch (const MethodChannelError& e) {
        if (!_appendFailure)
            _appendFailure = e.text();
        if (e.code() == QLatin1String(kWriteFailedCode) && !_writeFailure) {
            // Nothing more goes into this file: the frames still queued are let
            // go, and the owner ends the recording.
            _noteWriteFailure(e);
            _clearQueue();
            emit writeFailed(e.message());
        }
        throw;
    } catch (...) {
        if (!_appendFailure)
            _appendFailure = currentExceptionText();
        throw;
    }
    ++_framesEncoded;
}

void WifiJpegVideoRecorder::_noteWriteFailure(const MethodChannelError& e) {
    _writeFailure = e.message();
    // A file without a complete fragment has no frame to show, whatever the
    // encoder took; it is not kept.
    const std::optional<EncodableValue>& details = e.details();
    if (details && details->isMap()) {
        const EncodableValue* kept = details->toMap().find(QString::fromLatin1(kWriteFailedFramesKeptKey));
        if (kept && kept->isBool() && !kept->toBool())
            _framesEncoded = 0;
    }
}

void WifiJpegVideoRecorder::_removeEmptyRecording(const QString& path) const {
    QFile::remove(path);
    try {
        QFile::remove(_paths.rootPath() + QLatin1Char('/') + QLatin1String(MediaCapturePaths::kThumbnails) +
                      QLatin1Char('/') + MediaCapturePaths::videoThumbnailName(path));
    } catch (...) {
        // Without a capture root there is no thumbnail either.
    }
}

std::optional<VideoFramePipeline::TimedJpeg> WifiJpegVideoRecorder::_takeNextJpeg() {
    if (_queue.empty() || _writeFailure)
        return std::nullopt;
    _QueuedJpeg entry = std::move(_queue.front());
    _queue.pop_front();
    std::optional<QByteArray> bytes = _materialize(entry);
    _release(entry);
    // A frame that cannot be read back fails its decode like a corrupt one: it
    // costs that frame only.
    return VideoFramePipeline::TimedJpeg{bytes.value_or(QByteArray()), entry.time};
}

void WifiJpegVideoRecorder::_clearQueue() {
    for (_QueuedJpeg& entry : _queue)
        _release(entry);
    _queue.clear();
    _queuedBytesInMemory = 0;
    _closeSpillFile();
}

void WifiJpegVideoRecorder::_enqueue(const QByteArray& jpeg, Micros time) {
    _QueuedJpeg entry{jpeg, time};
    // Past the budget a frame waits on disk; where the disk will not take it, it
    // stays in memory: a frame is never dropped for want of room.
    if (_queuedBytesInMemory + jpeg.size() <= _queueMemoryBudget || !_spill(entry))
        _queuedBytesInMemory += jpeg.size();
    _queue.push_back(std::move(entry));
}

bool WifiJpegVideoRecorder::_spill(_QueuedJpeg& entry) {
    if (!_spillFile) {
        QString root;
        try {
            root = _paths.rootPath();
        } catch (...) {
            return false;
        }
        // Next to the captures, on the disk they go to, never in a memory-backed /tmp.
        auto file = std::make_unique<QTemporaryFile>(root + QStringLiteral("/.recording-queue-XXXXXX"));
        if (!QDir().mkpath(root) || !file->open())
            return false;
        _spillFile = std::move(file);
    }
    const qint64 offset = _spillFile->size();
    if (!_spillFile->seek(offset) || _spillFile->write(entry.bytes) != entry.bytes.size())
        return false;
    entry.spillOffset = offset;
    entry.spillSize = entry.bytes.size();
    entry.bytes = QByteArray();
    ++_spilledFrames;
    return true;
}

std::optional<QByteArray> WifiJpegVideoRecorder::_materialize(const _QueuedJpeg& entry) {
    if (!entry.isSpilled())
        return entry.bytes;
    if (!_spillFile || !_spillFile->seek(entry.spillOffset))
        return std::nullopt;
    QByteArray bytes = _spillFile->read(entry.spillSize);
    if (bytes.size() != entry.spillSize)
        return std::nullopt;
    return bytes;
}

void WifiJpegVideoRecorder::_release(_QueuedJpeg& entry) {
    if (entry.isSpilled()) {
        // The file goes once nothing queued is in it, so it only grows while the
        // encoder is behind.
        if (--_spilledFrames == 0)
            _closeSpillFile();
        entry.spillOffset = -1;
    } else {
        _queuedBytesInMemory -= entry.bytes.size();
    }
    entry.bytes = QByteArray();
}

void WifiJpegVideoRecorder::_closeSpillFile() {
    // QTemporaryFile removes its file as it goes.
    _spillFile.reset();
    _spilledFrames = 0;
}

VideoFramePipeline& WifiJpegVideoRecorder::_framePipeline() {
    if (!_pipeline) {
        // The pipeline lives as long as the recorder and its functions run only
        // inside the encoder loop, which holds the recorder; the size is read per
        // frame because each recording has its own.
        _pipeline.emplace(
            [this](QByteArray jpeg) {
                if (!_width || !_height)
                    throw IvroError(QStringLiteral("No recording is open."));
                return decodeJpegToI420Background(std::move(jpeg), *_width, *_height, _framePool);
            },
            [this](QByteArray frame, Micros time) { return _appendFrame(std::move(frame), time); });
    }
    return *_pipeline;
}

} // namespace ivro
