#include "core/platform/binary_messenger.h"

#include "core/support/errors.h"

#include <QThread>

#include <atomic>
#include <coroutine>
#include <deque>
#include <optional>

namespace ivro {

namespace {

// Anchors are plain objects that queued functors are posted to, so the functor
// runs on the anchor's thread. Deleting one also deletes the functors still
// queued for it (which answers their calls, see Ticket).

QObject* makeAnchor(QThread* thread) {
    auto* anchor = new QObject;
    if (thread && thread != anchor->thread())
        anchor->moveToThread(thread);
    return anchor;
}

// Deletes an anchor on its own thread. `insideItsEvent`: the caller is running one
// of the anchor's functors (only meaningful on the anchor's thread).
void deleteAnchor(QObject* anchor, bool insideItsEvent) {
    QThread* owner = anchor->thread();
    const bool idle = !owner || (owner == QThread::currentThread() ? !insideItsEvent : !owner->isRunning());
    if (idle) {
        delete anchor;
        return;
    }
    // A running thread processes this after what was queued before it; a QThread
    // that stops first still deletes it as it finishes.
    anchor->deleteLater();
}

MethodResult closedReply(const QString& channel) {
    return MethodResult::error(BinaryMessenger::kChannelClosed,
                               QStringLiteral("Channel %1 closed before it replied").arg(channel));
}

} // namespace

// One call from its sending to its reply. `stage` is the only field two threads
// touch; the caller's thread owns `waiter` and `reply`, the handler's thread owns
// `call` once it has taken it.
struct BinaryMessenger::PendingCall : std::enable_shared_from_this<PendingCall> {
    enum Stage { Waiting, Taken, Answered };

    PendingCall(QString channel, MethodCall call)
        : channel(std::move(channel)), call(std::move(call)), replyAnchor(makeAnchor(nullptr)) {}
    ~PendingCall() {
        if (replyAnchor)
            deleteAnchor(replyAnchor, false);
    }

    const QString channel;
    MethodCall call;
    // On the caller's thread. Handed to the one reply functor posted to it, which
    // deletes it after running: never from inside its own event.
    QObject* replyAnchor;
    std::atomic<int> stage{Waiting};
    std::coroutine_handle<> waiter;
    std::optional<MethodResult> reply;

    // Handler's thread: claims the call. False when it was answered meanwhile.
    bool take() {
        int expected = Waiting;
        return stage.compare_exchange_strong(expected, Taken);
    }

    // Any thread: answers a call no handler has taken (a call being handled gets
    // the handler's reply). False when someone else answers it.
    bool answerUntaken(MethodResult result) {
        int expected = Waiting;
        if (!stage.compare_exchange_strong(expected, Answered))
            return false;
        post(std::move(result));
        return true;
    }

    // Handler's thread, after take().
    void answerTaken(MethodResult result) {
        stage = Answered;
        post(std::move(result));
    }

    bool isSettled() const { return stage != Waiting; }

private:
    // The caller sees the reply on its own thread, from its event loop.
    void post(MethodResult result) {
        QObject* anchor = std::exchange(replyAnchor, nullptr);
        const std::shared_ptr<QObject> owner(anchor, [](QObject* a) { deleteAnchor(a, false); });
        QMetaObject::invokeMethod(
            anchor, [self = shared_from_this(), result = std::move(result), owner] { self->deliver(result); },
            Qt::QueuedConnection);
    }

    void deliver(const MethodResult& result) {
        reply = result;
        if (auto handle = std::exchange(waiter, nullptr))
            handle.resume();
    }
};

namespace {

// Answers its call with "channel_closed" if it is dropped before the handler took
// it, so a post that never runs (its handler thread gone) still resumes the caller.
struct Ticket {
    explicit Ticket(std::shared_ptr<BinaryMessenger::PendingCall> call) : call(std::move(call)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
        if (call)
            call->answerUntaken(closedReply(call->channel));
    }
    std::shared_ptr<BinaryMessenger::PendingCall> call;
};

struct ReplyAwaiter {
    std::shared_ptr<BinaryMessenger::PendingCall> call;

    bool await_ready() const noexcept { return call->reply.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { call->waiter = handle; }
    MethodResult await_resume() { return std::move(*call->reply); }
};

} // namespace

// A registered handler. `closed` and `anchor` belong to the messenger's thread;
// the rest after construction to the handler's thread.
struct BinaryMessenger::Endpoint : std::enable_shared_from_this<Endpoint> {
    Endpoint(QString channel, MethodCallHandler handler, QThread* thread)
        : channel(std::move(channel)), handler(std::move(handler)), anchor(makeAnchor(thread)) {}

    const QString channel;
    const MethodCallHandler handler;
    // On the handler's thread; deleted when the endpoint closes. The functors queued
    // for it hold the endpoint, so the endpoint must not own its anchor: a handler
    // thread that stops with functors still queued would keep both alive forever.
    QObject* anchor;
    std::atomic<bool> closed{false};
    std::deque<std::shared_ptr<Ticket>> queue;
    bool busy = false;

    // Messenger's thread. Posts to one object are delivered in the order posted.
    void post(std::shared_ptr<PendingCall> call) {
        auto ticket = std::make_shared<Ticket>(std::move(call));
        QMetaObject::invokeMethod(
            anchor, [self = shared_from_this(), ticket] { self->receive(ticket); }, Qt::QueuedConnection);
    }

    // Messenger's thread. No call is posted after this.
    void close() {
        closed = true;
        // `busy` may only be read on the handler's thread: a handler on the
        // messenger's thread that removes itself is inside the anchor's event.
        const bool onHandlerThread = anchor->thread() == QThread::currentThread();
        deleteAnchor(std::exchange(anchor, nullptr), onHandlerThread && busy);
    }

    // Handler's thread. A handler that spins a nested event loop would otherwise
    // be entered again by the next call; that call waits in the queue instead.
    void receive(const std::shared_ptr<Ticket>& ticket) {
        queue.push_back(ticket);
        if (busy)
            return;
        busy = true;
        while (!queue.empty()) {
            auto call = std::exchange(queue.front()->call, nullptr);
            queue.pop_front();
            if (closed) {
                call->answerUntaken(closedReply(channel));
                continue;
            }
            if (!call->take())
                continue;
            call->answerTaken(run(call->call));
            // The arguments may hold a whole frame; let it go now.
            call->call = MethodCall();
        }
        busy = false;
    }

    MethodResult run(const MethodCall& call) const {
        try {
            return handler(call);
        } catch (...) {
            return MethodResult::error(kHandlerFailed, currentExceptionText());
        }
    }
};

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

BinaryMessenger::~BinaryMessenger() {
    const auto channels = _endpoints.keys();
    for (const QString& channel : channels)
        _closeChannel(channel);
}

void BinaryMessenger::setMethodCallHandler(const QString& channel, MethodCallHandler handler,
                                           QThread* handlerThread) {
    Q_ASSERT(QThread::currentThread() == thread());
    _closeChannel(channel);
    if (handler)
        _endpoints.insert(channel, std::make_shared<Endpoint>(channel, std::move(handler), handlerThread));
}

QCoro::Task<MethodResult> BinaryMessenger::invokeMethod(QString channel, MethodCall call) {
    Q_ASSERT(QThread::currentThread() == thread());
    auto pending = std::make_shared<PendingCall>(channel, std::move(call));
    std::erase_if(_inFlight, [](const InFlight& entry) {
        const auto call = entry.call.lock();
        return !call || call->isSettled();
    });
    if (const auto endpoint = _endpoints.value(channel)) {
        _inFlight.push_back({channel, pending});
        endpoint->post(pending);
    } else {
        pending->answerUntaken(MethodResult::notImplemented());
    }
    // `this` is not used past this point: the messenger may go while we wait.
    // The awaiter is a named local: g++ 12 destroys a braced temporary inside a
    // co_await expression twice.
    ReplyAwaiter awaiter{std::move(pending)};
    MethodResult reply = co_await awaiter;
    co_return reply;
}

void BinaryMessenger::_closeChannel(const QString& channel) {
    if (const auto endpoint = _endpoints.take(channel))
        endpoint->close();
    // Calls already taken by the handler are left to it: their reply is the real one.
    std::erase_if(_inFlight, [&](const InFlight& entry) {
        const auto call = entry.call.lock();
        if (!call || call->isSettled())
            return true;
        if (entry.channel != channel)
            return false;
        call->answerUntaken(closedReply(channel));
        return true;
    });
}

} // namespace ivro
