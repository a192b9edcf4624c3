#pragma once

#include "core/molink/molink_connection_service.h"

#include <QObject>
#include <QThread>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ivro {

// What the worker's service reaches and how fast it reports.
struct MoLinkWorkerSettings {
    MoLinkServiceSettings service;
    std::chrono::milliseconds fpsInterval{1000};
};

// How the worker talks back: events (the client's event endpoint) and reports
// of errors nothing inside the worker caught (the client's error endpoint).
// Both may be called on the worker thread only; they queue to the client.
struct MoLinkWorkerPorts {
    std::function<void(QVariantList message)> events;
    std::function<void(const QString& text)> errors;
};

// The worker's command endpoint: commands posted from any thread arrive, in
// order, as `received` on the thread the endpoint lives in. Posting is safe for
// as long as the endpoint lives, which is until its worker is killed.
class MoLinkCommandEndpoint final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void post(QVariantList command);

signals:
    void received(const QVariantList& command);
};

// The sink the connection loop hands its frames to. Frames that arrive within
// one turn of the worker's event loop go out together in one "frame" message,
// oldest first. A send is scheduled only when a new frame arrives, so no frame
// is sent twice. The frames' bytes are moved into the message, not copied.
// `context` (on the worker thread) carries the scheduled send; when it dies,
// pending frames are dropped.
std::function<void(QByteArray jpeg)> _coalescedFrameSender(std::function<void(QVariantList)> eventEndpoint,
                                                           QObject* context);

// The worker's side: the command endpoint, the current connection service and
// the reports that go back to the client. Lives on the worker thread; commands
// are handled one at a time, in arrival order.
class MoLinkWorker final : public QObject, public std::enable_shared_from_this<MoLinkWorker> {
    Q_OBJECT
public:
    MoLinkWorker(MoLinkWorkerPorts ports, MoLinkWorkerSettings settings);
    ~MoLinkWorker() override;

    MoLinkCommandEndpoint* commandEndpoint() const { return _commands; }

    // Tearing the worker down: no further command is handled and every service
    // ends at once without waiting for its delays.
    void abandon();
    // Nothing in flight: no command being handled, no service running.
    bool isIdle() const { return !_pumping && _inFlight == 0; }

private:
    void _enqueue(const QVariantList& command);
    QCoro::Task<> _pump();
    QCoro::Task<> _handle(QVariantList command);
    QCoro::Task<> _stopCurrent();
    QCoro::Task<> _runService(std::shared_ptr<MoLinkConnectionService> service, bool autoDiscover,
                              QString cameraIp, bool logDebug);
    // Events of a service go out only while it is the current one: a service
    // that was stopped or replaced may still be winding down.
    bool _isCurrent(const MoLinkConnectionService* service) const;
    void _send(QVariantList message);

    MoLinkWorkerPorts _ports;
    MoLinkWorkerSettings _settings;
    MoLinkCommandEndpoint* _commands;
    std::deque<QVariantList> _queue;
    bool _pumping = false;
    bool _abandoned = false;
    int _inFlight = 0;
    std::shared_ptr<MoLinkConnectionService> _service;
    std::vector<std::weak_ptr<MoLinkConnectionService>> _services;
};

// The worker's entry point, called on the worker thread: opens the command
// endpoint and announces it to the client with "ready".
std::shared_ptr<MoLinkWorker> moLinkWorkerMain(MoLinkWorkerPorts ports, MoLinkWorkerSettings settings);

// The thread a worker runs on, with its own event loop. Its signals are the
// client's two endpoints; connect them with a receiver on the client's thread.
// kill() is final: the worker handles no further message, its event loop ends,
// and everything it made is torn down on its own thread. The thread object then
// deletes itself on the thread that made it.
class MoLinkWorkerThread final : public QThread {
    Q_OBJECT
public:
    // Runs on the new thread before its event loop starts; what it returns lives
    // until the loop ends (a MoLinkWorker is abandoned and drained first).
    using Main = std::function<std::shared_ptr<QObject>(MoLinkWorkerPorts ports)>;

    explicit MoLinkWorkerThread(Main main, QObject* parent = nullptr);
    ~MoLinkWorkerThread() override;

    // Thread-safe.
    void kill();
    bool isKilled() const { return isInterruptionRequested(); }

    // Worker threads whose object still exists (tests wait for 0 at the end).
    static int liveCount() { return _live.load(); }

    // The real entry point with these settings.
    static Main defaultMain(MoLinkWorkerSettings settings);

signals:
    void event(const QVariantList& message);
    void errorReport(const QString& text);

protected:
    void run() override;

private:
    Main _main;
    static std::atomic<int> _live;
};

} // namespace ivro
