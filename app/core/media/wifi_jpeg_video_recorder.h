#pragma once

#include "core/media/frame_buffer_pool.h"
#include "core/media/rgba_mp4_encoder.h"
#include "core/media/video_frame_pipeline.h"
#include "core/media_capture_paths.h"
#include "core/support/clock.h"
#include "core/support/errors.h"
#include "core/support/shared_qobject.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryFile>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <optional>

namespace ivro {

class MethodChannelError;
class RecordingQualitySetting;

// What a finished recording wrote.
struct VideoRecordingResult {
    QString path;          // the MP4 file
    qint64 frameCount = 0; // video frames in it
    Micros duration{0};    // wall-clock capture time without the paused time
};

// A stop whose file was finished but misses frames the encoder refused: the text
// is the encoder's first refusal, `kept` the file as it stands (its frame count
// is the frames in it).
// With `endedEarly`, the file could no longer be written (the disk filled, the
// folder went): it ends with the last complete fragment written before that.
class VideoRecordingFailed : public IvroError {
public:
    VideoRecordingFailed(QString text, VideoRecordingResult kept, bool endedEarly = false)
        : IvroError(std::move(text)), _kept(std::move(kept)), _endedEarly(endedEarly) {}
    const VideoRecordingResult& kept() const { return _kept; }
    bool endedEarly() const { return _endedEarly; }

private:
    VideoRecordingResult _kept;
    bool _endedEarly;
};

// Records a Wi-Fi source's JPEG frame stream as an H.264 MP4 (nominal 14 frames/s,
// 2,500,000 bit/s) in the capture folder "videos", with a thumbnail from the first
// frame. Every frame that arrives while recording and not paused is queued,
// decoded to I420 on the thread pool (two at a time at most) and appended to the
// encoder strictly in arrival order; stop() encodes everything queued before it
// finishes the file. Each frame is stamped with when it arrived on the recording
// clock (arrival − start − paused time), so the video plays at the pace it was
// recorded whatever the stream's rate, and a pause leaves no gap in it.
//
// UI thread only. Held by std::shared_ptr (create()); its coroutines keep the
// recorder alive, so a source being disposed may start stop() without waiting and
// drop its reference. One recorder serves any number of recordings, one at a time.
class WifiJpegVideoRecorder : public QObject, public std::enable_shared_from_this<WifiJpegVideoRecorder> {
    Q_OBJECT
public:
    struct Options {
        MediaCapturePaths paths;
        // Wall-clock reads for the start time and the active capture duration.
        const Clock* clock = &Clock::system();
        // The user's maximum video height, read as each recording starts; the
        // default height without one.
        std::shared_ptr<const RecordingQualitySetting> quality;
        // JPEG bytes the queue holds in memory; frames beyond it wait in a
        // temporary file in the capture root until the encoder takes them.
        qint64 queueMemoryBudget = 64 * 1024 * 1024;
    };

    // `encoder` is usually RgbaMp4Encoder::platform(<the host's messenger>).
    static std::shared_ptr<WifiJpegVideoRecorder> create(std::shared_ptr<RgbaMp4Encoder> encoder,
                                                         Options options);
    static std::shared_ptr<WifiJpegVideoRecorder> create(std::shared_ptr<RgbaMp4Encoder> encoder);

    WifiJpegVideoRecorder(const WifiJpegVideoRecorder&) = delete;
    WifiJpegVideoRecorder& operator=(const WifiJpegVideoRecorder&) = delete;
    ~WifiJpegVideoRecorder();

    // A recording is open: from a successful start to stop (paused included).
    bool isRecording() const { return _isRecording; }
    bool isPaused() const { return _isPaused; }
    // stop() is encoding the frames that were still queued.
    bool isFinalizing() const { return _isFinalizing; }
    // Frames received and not yet taken by the encoder.
    qint64 pendingFrameCount() const { return qint64(_queue.size()); }
    // Of those, the frames waiting on disk and the JPEG bytes held in memory.
    qint64 spilledFrameCount() const { return _spilledFrames; }
    qint64 queuedBytesInMemory() const { return _queuedBytesInMemory; }
    // Recording time so far without the paused time (the recording clock). Read
    // from the steady clock: a change of the system's time neither stretches nor
    // folds the video.
    Micros activeCaptureDuration() const;

    // Opens a recording sized from `firstJpeg` (the newest frame the source holds)
    // and the user's maximum height, and records every frame given to addFrame()
    // from then on until stop(). Does nothing while a recording is open or another
    // start is under way; waits for a stop that is still finishing its file.
    // Fails (IvroError or the encoder's error) with "Could not read JPEG dimensions
    // for recording.", "Video frame size too small for recording." or the encoder's
    // setup failure; the recorder then stays idle.
    QCoro::Task<> start(QByteArray firstJpeg);
    // The device named in the files of the recordings started after this.
    void setDevice(QString device) { _device = std::move(device); }

    // A frame of the source's raw stream (every frame, not the display-paced ones),
    // in arrival order. Taken only while recording and not paused.
    void addFrame(const QByteArray& jpeg);

    // Ignored unless recording and not paused. Frames already queued are still encoded.
    void pause();
    // Ignored unless recording and paused.
    void resume();

    // Stops taking frames, encodes every queued frame and finishes the file. None
    // when no recording was open. Fails (after the recorder has been reset to
    // idle) with the encoder's finish failure ("Finalize failed …"); with
    // VideoRecordingFailed when the encoder refused a frame (the file is still
    // finished and kept); and when no frame made it into the file, whose MP4 and
    // thumbnail are then removed ("No frame of the recording could be decoded."
    // when none decoded).
    QCoro::Task<std::optional<VideoRecordingResult>> stop();

signals:
    // The recording is open; its first segment began at `startedAt`.
    void started(ivro::WallTime startedAt);
    void paused();
    void resumed();
    // The active capture duration, as the stop begins (before the file is done).
    void stopped(ivro::Micros duration);
    // (frames encoded so far, frames still queued), after every encoded batch.
    void saveProgress(qint64 encoded, qint64 queued);
    // The file can no longer be written (the disk is full, the folder was
    // removed): it holds what was complete and no further frame is taken. The
    // owner ends the recording; stop() then fails with VideoRecordingFailed,
    // keeping the file. `text` is the encoder's ("Could not write the video: the
    // disk is full 0xFFFFFFE4").
    void writeFailed(const QString& text);

private:
    // One received frame, held until the encoder takes it: in memory, or, past
    // the memory budget, at `spillOffset` in the spill file.
    struct _QueuedJpeg {
        QByteArray bytes;
        Micros time{0}; // arrival on the recording clock
        qint64 spillOffset = -1;
        qint64 spillSize = 0;
        bool isSpilled() const { return spillOffset >= 0; }
    };

    WifiJpegVideoRecorder(std::shared_ptr<RgbaMp4Encoder> encoder, Options options);
    template <typename T, typename... Args> friend std::shared_ptr<T> makeShared(Args&&... args);

    static void _returnFreedMemory();
    void _startEncoderLoop();
    QCoro::Task<> _runEncoderLoop();
    QCoro::Task<> _appendFrame(QByteArray frame, Micros time);
    void _removeEmptyRecording(const QString& path) const;
    void _noteWriteFailure(const MethodChannelError& e);
    QCoro::Task<> _waitForEncoderIdle();
    std::optional<VideoFramePipeline::TimedJpeg> _takeNextJpeg();
    void _clearQueue();
    void _enqueue(const QByteArray& jpeg, Micros time);
    std::optional<QByteArray> _materialize(const _QueuedJpeg& entry);
    void _release(_QueuedJpeg& entry);
    bool _spill(_QueuedJpeg& entry);
    void _closeSpillFile();
    VideoFramePipeline& _framePipeline();
    QCoro::Task<> _start(QByteArray firstJpeg);
    QCoro::Task<> _writeThumbnail(QByteArray firstJpeg, QString videoPath);

    std::shared_ptr<RgbaMp4Encoder> _encoder;
    std::deque<_QueuedJpeg> _queue;
    qint64 _queuedBytesInMemory = 0;
    // Frames past the memory budget, appended in queue order; removed as soon as
    // no queued frame is in it, and on every way out of a recording. Where the
    // system offers it the file has no name at all, so not even a crash leaves it.
    std::unique_ptr<QTemporaryFile> _spillFile;
    qint64 _spilledFrames = 0;
    qint64 _queueMemoryBudget;
    bool _isRecording = false;
    bool _isPaused = false;
    bool _isFinalizing = false;
    bool _encoderBusy = false;
    // A start is between its first and last step; a second start is ignored.
    bool _starting = false;
    QString _device;
    // A stop has begun and not yet reset the recorder; a start waits for it.
    bool _stopping = false;
    // Frames the encoder took in this recording: what the file holds.
    qint64 _framesEncoded = 0;
    // The encoder's first refusal of a frame in this recording.
    std::optional<QString> _appendFailure;
    // Why the file could no longer be written, once that happened.
    std::optional<QString> _writeFailure;
    // A start has taken its first frame and is opening the file: frames arriving
    // meanwhile are queued behind it.
    bool _collecting = false;
    int _thumbnailsWriting = 0;
    std::optional<int> _width;
    std::optional<int> _height;
    std::optional<QString> _outputPath;
    std::optional<WallTime> _segmentStart;
    std::optional<SteadyTime> _segmentStartSteady;
    Micros _accumulated{0};
    std::optional<VideoFramePipeline> _pipeline;
    // Decoded frames on their way to the encoder: a handful in flight at a time,
    // so their buffers are reused rather than made (and faulted in) per frame.
    std::shared_ptr<FrameBufferPool> _framePool = std::make_shared<FrameBufferPool>();

    MediaCapturePaths _paths;
    const Clock* _clock;
    std::shared_ptr<const RecordingQualitySetting> _quality;
};

} // namespace ivro
