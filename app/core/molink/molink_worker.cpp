/*
 * Runs camera connections on a thread of their own and talks to the client in messages. Commands
 * posted to the endpoint are queued, and one pump coroutine handles them in turn, starting or
 * stopping the current connection service. Each service runs in a separate coroutine whose frames,
 * states and texts go back through the ports while it is still the current one. Killing the thread
 * ends its event loop, after which run() abandons the worker and keeps processing events until its
 * coroutines have finished or a time limit passes.
 */
#include "core/molink/molink_worker.h"

#include "core/molink/molink_worker_messages.h"
#include "core/stream/stream_types.h"
#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace ivro {

namespace msg = MoLinkWorkerMessages;

// ---------------------------------------------------------------------------

void MoLinkCommandEndpoint::post(QVariantList command) {
    QMetaObject::invokeMethod(
        this, [this, command = std::move(command)] { emit received(command); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------

std::function<void(QByteArray)> _coalescedFrameSender(std::function<void(QVariantList)> eventEndpoint,
                                                      QObject* context) {
    struct State {
        QByteArrayList pending;
        bool scheduled = false;
    };
    auto state = std::make_shared<State>();
    QPointer<QObject> guard(context);
    return [state, guard, send = std::move(eventEndpoint)](QByteArray jpeg) {
        // Every frame goes over, in order: the recorder needs them all; the
        // client shows only the newest of a message.
        state->pending.append(std::move(jpeg));
        // Three frames parsed in one turn: the first schedules the send, the other two only
        // append, and one message carries all three.
        if (state->scheduled || !guard)
            return;
        state->scheduled = true;
        // Runs once the current turn of the worker's loop is over, so a burst
        // parsed from one read costs one message.
        QMetaObject::invokeMethod(
            guard.data(),
            [state, send] {
                // Cleared before sending, so a frame that arrives during the send schedules a new
                // one.
                state->scheduled = false;
                if (!state->pending.isEmpty())
                    send(msg::frameEvent(std::exchange(state->pending, {})));
            },
            Qt::QueuedConnection);
    };
}

// ---------------------------------------------------------------------------

MoLinkWorker::MoLinkWorker(MoLinkWorkerPorts ports, MoLinkWorkerSettings settings)
    : _ports(std::move(ports)), _settings(std::move(settings)), _commands(new MoLinkCommandEndpoint(this)) {
    connect(_commands, &MoLinkCommandEndpoint::received, this, &MoLinkWorker::_enqueue);
}

MoLinkWorker::~MoLinkWorker() = default;

void MoLinkWorker::_send(QVariantList message) {
    if (!_abandoned && _ports.events)
        _ports.events(std::move(message));
}

bool MoLinkWorker::_isCurrent(const MoLinkConnectionService* service) const {
    return !_abandoned && _service.get() == service;
}

void MoLinkWorker::_enqueue(const QVariantList& command) {
    if (_abandoned)
        return;
    _queue.push_back(command);
    // A pump that is suspended in a command finds this one in the queue when it gets back to its
    // loop.
    if (!_pumping)
        spawn(_pump(), "MoLink worker commands");
}

QCoro::Task<> MoLinkWorker::_pump() {
    // Keeps the worker alive while the coroutine is suspended, even if its owner lets go of it.
    auto self = shared_from_this();
    if (_pumping)
        co_return;
    _pumping = true;
    // One command at a time: a start waits for the service it replaces to stop.
    while (!_queue.empty() && !_abandoned && !QThread::currentThread()->isInterruptionRequested()) {
        QVariantList command = std::move(_queue.front());
        _queue.pop_front();
        try {
            // Exceptions are caught per command, so one that fails is reported and the next still
            // runs.
            co_await _handle(std::move(command));
        } catch (...) {
            if (!_abandoned && _ports.errors)
                _ports.errors(currentExceptionText());
        }
    }
    _pumping = false;
}

QCoro::Task<> MoLinkWorker::_stopCurrent() {
    // The member is cleared before the wait, so _isCurrent() is already false for the old service
    // and whatever it reports while stopping is dropped.
    if (auto old = std::exchange(_service, nullptr))
        co_await old->stop();
}

QCoro::Task<> MoLinkWorker::_handle(QVariantList command) {
    if (msg::isStartCommand(command)) {
        co_await _stopCurrent();
        const auto cameraIp = msg::startCameraIp(command);
        const auto autoDiscover = msg::startAutoDiscover(command);
        const auto logDebug = msg::startLogDebug(command);
        if (!cameraIp || !autoDiscover || !logDebug)
            throw IvroError(QStringLiteral("start command without address, discovery and logging flags"));
        // abandon() may have run while the old service was stopping. A service created after that
        // would not be in the list it walked, and nothing would end it.
        if (_abandoned)
            co_return;
        auto service = makeShared<MoLinkConnectionService>(_settings.service);
        _service = service;
        // Weak entries let abandon() reach replaced services that are still winding down, without
        // keeping finished ones alive.
        std::erase_if(_services, [](const auto& weak) { return weak.expired(); });
        _services.push_back(service);
        // Not awaited: the pump would otherwise stay inside this command for as long as the
        // service runs and never reach the stop command.
        spawn(_runService(std::move(service), *autoDiscover, *cameraIp, *logDebug), "MoLink service");
        co_return;
    }
    if (msg::isStopCommand(command)) {
        co_await _stopCurrent();
        // Sent once the service has finished stopping, and also when none was running.
        _send(msg::stoppedEvent());
    }
}

QCoro::Task<> MoLinkWorker::_runService(std::shared_ptr<MoLinkConnectionService> service, bool autoDiscover,
                                        QString cameraIp, bool logDebug) {
    auto self = shared_from_this();
    ++_inFlight;
    // Used only for comparison with the current service, never dereferenced.
    const MoLinkConnectionService* raw = service.get();
    const auto sendFor = [this, raw](QVariantList message) {
        if (_isCurrent(raw))
            _send(std::move(message));
    };

    MoLinkFpsCounter counter;
    // Declared after the counter its handler refers to, so it is destroyed first.
    QTimer fpsTimer;
    connect(&fpsTimer, &QTimer::timeout, this,
            [&counter, sendFor] { sendFor(msg::fpsEvent(counter.consumePerSecond())); });
    fpsTimer.start(_settings.fpsInterval);
    auto sink = _coalescedFrameSender(sendFor, this);

    try {
        co_await service->run(
            autoDiscover, cameraIp,
            [&counter, &sink](QByteArray jpeg) {
                counter.record();
                sink(std::move(jpeg));
            },
            [sendFor, logDebug](const QString& text) {
                if (logDebug)
                    sendFor(msg::logEvent(text));
            },
            [sendFor](MoLinkConnectionState state) { sendFor(msg::stateEvent(state)); },
            [sendFor](const QString& text) { sendFor(msg::statusEvent(text)); });
    } catch (...) {
        sendFor(msg::errorEvent(QStringLiteral("Worker error: ") + currentExceptionText()));
    }
    fpsTimer.stop();
    counter.reset();
    // Reached after a normal end and after a caught exception alike; isIdle() depends on this
    // count returning to zero.
    --_inFlight;
}

// Only asks for the end: the flag silences _send() and stops the pump at its next check, while
// suspended coroutines still need the event loop to finish. isIdle() tells when they have.
void MoLinkWorker::abandon() {
    _abandoned = true;
    _queue.clear();
    _service.reset();
    for (const auto& weak : _services)
        if (auto service = weak.lock())
            service->abandon();
    _services.clear();
}

std::shared_ptr<MoLinkWorker> moLinkWorkerMain(MoLinkWorkerPorts ports, MoLinkWorkerSettings settings) {
    auto worker = makeShared<MoLinkWorker>(ports, std::move(settings));
    // Announced after construction, when the endpoint is already connected to the queue, so a
    // command posted in reply is not lost.
    if (ports.events)
        ports.events(msg::readyEvent(worker->commandEndpoint()));
    return worker;
}

// ---------------------------------------------------------------------------

std::atomic<int> MoLinkWorkerThread::_live{0};

MoLinkWorkerThread::MoLinkWorkerThread(Main main, QObject* parent) : QThread(parent), _main(std::move(main)) {
    ++_live;
    // Emitted on the worker thread once run() is over; the deletion itself is
    // queued to the thread this object lives on.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

MoLinkWorkerThread::~MoLinkWorkerThread() {
    --_live;
}

MoLinkWorkerThread::Main MoLinkWorkerThread::defaultMain(MoLinkWorkerSettings settings) {
    return [settings = std::move(settings)](MoLinkWorkerPorts ports) -> std::shared_ptr<QObject> {
        // The settings are copied for each call, so the returned function can be used more than
        // once.
        return moLinkWorkerMain(std::move(ports), settings);
    };
}

void MoLinkWorkerThread::kill() {
    // Requested before quit(), so the ports are already silent and the pump takes no further
    // command while the loop is ending.
    requestInterruption();
    quit();
}

void MoLinkWorkerThread::run() {
    MoLinkWorkerPorts ports{
        [this](QVariantList message) {
            if (!isInterruptionRequested())
                emit event(message);
        },
        [this](const QString& text) {
            if (!isInterruptionRequested())
                emit errorReport(text);
        },
    };
    // The root object is made on this thread, before the loop starts, so its timers and queued
    // calls are served by exec() below.
    std::shared_ptr<QObject> root = _main ? _main(std::move(ports)) : nullptr;
    exec();

    // Killed. Suspended coroutines hold sockets, timers and themselves; let
    // them run to their end on this thread before anything is deleted.
    if (auto* worker = qobject_cast<MoLinkWorker*>(root.get())) {
        worker->abandon();
        QTimer poll;
        // Wakes the wait below about every 10 ms; without it, WaitForMoreEvents could block past
        // the 5000 ms limit when no other event comes.
        poll.start(10);
        QElapsedTimer waited;
        waited.start();
        while (!worker->isIdle() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    root.reset();
    // The event loop is over, so deletions requested with deleteLater() on this thread are carried
    // out here explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace ivro
