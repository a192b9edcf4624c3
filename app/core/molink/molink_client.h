#pragma once

#include "core/molink/molink_config.h"
#include "core/molink/molink_worker.h"
#include "core/stream/display_frame_pacer.h"
#include "core/stream/stream_types.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace ivro {

class MoLinkOneShot;

// Delays of the client. Defaults are the product's; tests shorten them.
struct MoLinkClientTimings {
    // The worker must announce itself within this.
    std::chrono::milliseconds readyTimeout{5000};
    // A worker that does not answer "stop" within this is killed.
    std::chrono::milliseconds stopTimeout{3000};
    std::chrono::milliseconds displayInterval{33};
    std::chrono::milliseconds statsInterval{1000};
};

struct MoLinkClientSettings {
    QString cameraIp = QString::fromLatin1(MoLinkConfig::defaultCameraIp);
    // Handed to every worker the client starts.
    MoLinkWorkerSettings worker;
    MoLinkClientTimings timings;
    // The worker's entry point; empty: the real one with `worker`. Tests put a
    // worker here that never announces itself or never answers.
    MoLinkWorkerThread::Main workerMain;
};

// What the MoLink camera source holds: starts and stops the worker that runs
// discovery, the TCP stream and the parser, and republishes what the worker
// reports as five streams (the signals below). Frames arrive as QByteArrays
// shared with the worker's buffer: nothing is copied on the way.
//
// UI thread only. Create with makeShared(); start(), stop() and dispose() keep
// the client alive while they run. dispose() is final: after it the streams are
// closed and the client cannot be started again.
class MoLinkClient final : public QObject, public std::enable_shared_from_this<MoLinkClient> {
    Q_OBJECT
public:
    explicit MoLinkClient(MoLinkClientSettings settings = {});
    ~MoLinkClient() override;

    // A non-blank address (trimmed) becomes the camera address; auto-discovery
    // stays on. Used by the next start().
    void configure(const QString& cameraIp);

    // Starts the worker if needed and sends it "start". Does nothing while
    // running (or while another start is under way) and after dispose(). Fails
    // with "MoLink worker failed to start." when the worker does not announce
    // itself in time; the client is then not running.
    QCoro::Task<> start();
    // Publishes disconnected, forgets the latest frame and asks the worker to
    // stop; a worker that does not answer in time is killed and replaced at the
    // next start(). Does nothing when never started.
    QCoro::Task<> stop();
    // stop(), then kills the worker and closes the streams. Final.
    QCoro::Task<> dispose();

    bool isRunning() const { return _running; }
    bool isDisposed() const { return _disposed; }
    // True once dispose() closed the streams: no signal is emitted any more.
    bool areStreamsClosed() const { return _streamsClosed; }
    // The last frame published on `frames`; none after stop() until a new one.
    const std::optional<QByteArray>& latestFrame() const { return _latestFrame; }
    const QString& cameraIp() const { return _cameraIp; }
    bool autoDiscover() const { return _autoDiscover; }
    // The worker's last frames-per-second figure.
    qint64 workerFps() const { return _workerFps; }
    const MoLinkClientSettings& settings() const { return _settings; }
    bool hasWorker() const { return !_worker.isNull(); }

signals:
    // The five streams.
    void state(ivro::MoLinkConnectionState state);
    // Display frames: at most one per 33 ms, newest first.
    void frames(const QByteArray& jpeg);
    // Every frame that reaches the client, in order (for recording).
    void rawFrames(const QByteArray& jpeg);
    void status(const QString& text);
    void stats(const ivro::MoLinkStreamStats& stats);

private:
    QCoro::Task<> _ensureWorker();
    void _resetWorker();
    void _onWorkerEvent(const QVariantList& message);
    void _onWorkerError(const QString& text);
    void _dispatchWorkerFrames(QByteArrayList buffers);
    void _publishFrame(const QByteArray& frame);
    void _setState(MoLinkConnectionState value);
    void _status(const QString& text);
    void _startStatsTimer();
    void _stopStatsTimer();
    void _emitStats();

    MoLinkClientSettings _settings;
    QString _cameraIp;
    bool _autoDiscover = true;

    QPointer<MoLinkWorkerThread> _worker;
    // Posting to it is safe until the worker is killed; we forget it then.
    MoLinkCommandEndpoint* _commandEndpoint = nullptr;
    // Receives the worker's events and error reports; replaced with every
    // worker, so late messages of an old worker find nobody.
    QPointer<QObject> _eventEndpoint;
    std::shared_ptr<MoLinkOneShot> _ready;
    std::shared_ptr<MoLinkOneShot> _stopped;

    bool _running = false;
    bool _starting = false;
    bool _disposed = false;
    bool _streamsClosed = false;
    // Bumped by start() and stop(): a step begun before must not act after.
    quint64 _generation = 0;
    std::optional<QByteArray> _latestFrame;

    QPointer<MoLinkUiFrameThrottle> _throttle;
    MoLinkFpsCounter _displayCounter;
    QTimer _statsTimer;
    qint64 _workerFps = 0;
};

} // namespace ivro
