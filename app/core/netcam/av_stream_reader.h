#pragma once

#include "core/media/rgba_mp4_encoder.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ivro {

class AvByteFeed;
class AvPacketRemuxer;
int avInterrupt(void* reader);
int avFeedRead(void* reader, std::uint8_t* into, int size);

struct AvStreamOptions {
    // The address as FFmpeg takes it, credentials included: never shown or logged.
    QByteArray url;
    // The URL holds a user name (the refusal of a password is told apart).
    bool withCredentials = false;
    // When set, the stream's bytes come from here (an HTTP answer our own client
    // keeps) instead of FFmpeg opening `url` itself; `url` only names it.
    std::shared_ptr<AvByteFeed> feed;
    // RTSP over TCP (interleaved); false tries UDP, which loses pictures on busy networks.
    bool rtspOverTcp = true;
    // Opening, and reading once open: no byte for this long ends the stream.
    std::chrono::milliseconds openTimeout{10000};
    std::chrono::milliseconds readTimeout{5000};
};

// What the stream turned out to be once open.
struct AvStreamInfo {
    QString codec; // "h264", "hevc", "mjpeg", …
    int width = 0;
    int height = 0;
    // Whether recordings copy the camera's own video into the MP4.
    bool copiesForRecording = false;
    // Whether every packet is a whole JPEG (MJPEG), usable as it is.
    bool packetsAreJpeg = false;
};

// Opens a network stream (RTSP, HTTP, …) with FFmpeg tuned for low latency
// (low delay, a small probe, no frame threads) and reads and decodes it on a
// thread of its own, never on the UI thread. Pictures are shown from the first
// keyframe on; the UI is offered only the newest one: a picture is converted
// for display only when the previous one has been taken, so a slow screen costs
// no conversion work and never falls behind.
//
// Recording copies the stream's own packets through an AvPacketRemuxer
// (H.264, H.265); for MJPEG every packet is published as a JPEG instead.
//
// Signals are emitted on the reader thread; connect them queued (the source
// does). start()/stop() and the recording calls are for the UI thread. The
// remuxer is shared with the reader thread under `_recordLock`, the one lock
// of this class.
class AvStreamReader : public QObject, public std::enable_shared_from_this<AvStreamReader> {
    Q_OBJECT
public:
    explicit AvStreamReader(AvStreamOptions options);
    ~AvStreamReader() override;

    // Starts the reader thread. Does nothing when it runs.
    void start();
    // Ends the reader thread; completes once it has ended (waited for on the
    // thread pool, never blocking the UI thread).
    QCoro::Task<> stop();
    bool isRunning() const { return _thread.joinable(); }

    // Call after taking a picture from `picture`: the next decoded one is offered.
    void pictureTaken() { _pictureWanted.store(true); }

    // Recording by copy, into `path`. Empty on success, else why not. Only for
    // a stream whose info says copiesForRecording.
    QString startCopyRecording(const QString& path, const RecordingFacts& facts = {});
    void pauseCopyRecording();
    void resumeCopyRecording();
    struct CopyResult {
        QString failure;
        std::int64_t packets = 0;
        std::int64_t micros = 0;
    };
    // Finishes the file (on the thread pool).
    QCoro::Task<CopyResult> finishCopyRecording();
    // Publish each packet as a JPEG on `jpegPacket` (MJPEG streams).
    void setPublishJpegPackets(bool publish) { _publishJpeg.store(publish); }

signals:
    void opened(ivro::AvStreamInfo info);
    // A decoded picture (RGB32), offered only when the last one was taken.
    void picture(QImage image);
    // The stream's pictures changed size.
    void sizeChanged(int width, int height);
    void jpegPacket(QByteArray jpeg);
    // The stream could not be opened, or ended: the reader thread has finished.
    void failed(QString reason);

private:
    void _run();
    bool _interrupted() const;

    const AvStreamOptions _options;
    std::thread _thread;
    std::atomic<bool> _stopRequested{false};
    std::atomic<bool> _pictureWanted{true};
    std::atomic<bool> _publishJpeg{false};
    // Deadline of the blocking FFmpeg call in progress (steady clock, ns).
    std::atomic<std::int64_t> _deadline{0};

    std::mutex _recordLock;
    // Under _recordLock: the open stream's parameters, and the recording.
    struct OpenStream;
    std::unique_ptr<OpenStream> _open;
    std::unique_ptr<AvPacketRemuxer> _remuxer;
    friend int avInterrupt(void*);
    friend int avFeedRead(void*, std::uint8_t*, int);
};

} // namespace ivro

Q_DECLARE_METATYPE(ivro::AvStreamInfo)
