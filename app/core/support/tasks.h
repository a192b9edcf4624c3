#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>

namespace ivro {

// ---------------------------------------------------------------------------
// Fire-and-forget ("start X without waiting").
//
// A task nobody awaits swallows its exception without a trace; this helper owns
// the task, awaits it, and logs whatever it throws. Qt never sees the exception.
void spawn(QCoro::Task<> task, const char* what);

template <typename T>
void spawn(QCoro::Task<T> task, const char* what) {
    spawn([](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); }(std::move(task)), what);
}

// Text of the exception currently being handled, for status lines.
QString currentExceptionText();

// Failures inside coroutine chains: the text is what a status line shows after
// its prefix ("Connect failed: " + text).
class IvroError : public std::exception {
public:
    explicit IvroError(QString text) : _text(std::move(text)), _utf8(_text.toUtf8()) {}
    const QString& text() const { return _text; }
    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QString _text;
    QByteArray _utf8;
};

// Awaits a task and turns an exception into a value. QCoro's waitFor() hangs when
// the awaited task throws, so tests wrap tasks that may throw in this.
template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error; // empty when the task succeeded
    bool ok() const { return error.isEmpty(); }
};

template <typename T>
QCoro::Task<Outcome<T>> captureOutcome(QCoro::Task<T> task) {
    Outcome<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (...) {
        out.error = currentExceptionText();
    }
    co_return out;
}

inline QCoro::Task<Outcome<bool>> captureOutcome(QCoro::Task<> task) {
    Outcome<bool> out;
    try {
        co_await std::move(task);
        out.value = true;
    } catch (...) {
        out.error = currentExceptionText();
    }
    co_return out;
}

// ---------------------------------------------------------------------------
// Awaiting a signal.
//
// QCoro 0.8's signal awaiter is a use-after-free when the sender emits twice in
// one event-loop turn. This one disconnects before resuming, its connection is
// tied to a relay object that dies with the awaiting frame, and the sender's
// destruction resumes the waiter with "nothing" instead of stranding it.

namespace detail {

template <typename F>
struct SignalArgs;
template <typename C, typename... A>
struct SignalArgs<void (C::*)(A...)> {
    using Tuple = std::tuple<std::remove_cvref_t<A>...>;
};
template <typename C, typename... A>
struct SignalArgs<void (C::*)(A...) const> {
    using Tuple = std::tuple<std::remove_cvref_t<A>...>;
};

template <typename Tuple>
struct SignalResult {
    using Type = std::optional<Tuple>;
    static Type from(Tuple t) { return std::move(t); }
};
template <>
struct SignalResult<std::tuple<>> {
    using Type = bool;
    static Type from(std::tuple<>) { return true; }
};
template <typename T>
struct SignalResult<std::tuple<T>> {
    using Type = std::optional<T>;
    static Type from(std::tuple<T> t) { return std::move(std::get<0>(t)); }
};

template <typename Sender, typename Signal>
class SignalAwaiter {
public:
    using Args = typename SignalArgs<Signal>::Tuple;
    using Result = typename SignalResult<Args>::Type;

    SignalAwaiter(Sender* sender, Signal signal, std::chrono::milliseconds timeout)
        : _sender(sender), _signal(signal), _timeout(timeout) {}
    SignalAwaiter(const SignalAwaiter&) = delete;
    SignalAwaiter& operator=(const SignalAwaiter&) = delete;
    // Moved only before it suspends (the coroutine machinery may move it into place).
    SignalAwaiter(SignalAwaiter&&) = default;
    SignalAwaiter& operator=(SignalAwaiter&&) = default;

    bool await_ready() const noexcept { return _sender.isNull(); }

    void await_suspend(std::coroutine_handle<> handle) {
        _handle = handle;
        _relay = std::make_unique<QObject>();
        QObject::connect(_sender.data(), _signal, _relay.get(), [this](auto&&... args) {
            finish(SignalResult<Args>::from(Args(std::forward<decltype(args)>(args)...)));
        });
        QObject::connect(_sender.data(), &QObject::destroyed, _relay.get(), [this] { finish(Result{}); });
        if (_timeout.count() >= 0) {
            _timer = new QTimer(_relay.get());
            _timer->setSingleShot(true);
            QObject::connect(_timer, &QTimer::timeout, _relay.get(), [this] { finish(Result{}); });
            _timer->start(_timeout);
        }
    }

    Result await_resume() { return std::move(_result); }

private:
    void finish(Result result) {
        if (!_handle)
            return;
        _result = std::move(result);
        // Drop every connection before resuming: a second emission in the same
        // turn, or the sender dying, must find nothing of ours left.
        QObject::disconnect(_sender.data(), nullptr, _relay.get(), nullptr);
        // The relay goes later, and its timer with it: until then the timer must
        // not call into this awaiter, whose frame is gone once the caller moves on.
        if (_timer) {
            _timer->stop();
            QObject::disconnect(_timer, nullptr, _relay.get(), nullptr);
        }
        _relay->deleteLater();
        _relay.release();
        auto handle = std::exchange(_handle, nullptr);
        handle.resume();
    }

    QPointer<Sender> _sender;
    Signal _signal;
    std::chrono::milliseconds _timeout;
    std::unique_ptr<QObject> _relay;
    QTimer* _timer = nullptr; // owned by _relay
    std::coroutine_handle<> _handle;
    Result _result{};
};

} // namespace detail

// Waits for the next emission of `signal` from `sender`. Gives the signal's
// argument(s) (as an optional; true for a signal without arguments), or an empty
// result (false) on time-out or when the sender is destroyed first.
// A negative timeout waits without limit.
template <typename Sender, typename Signal>
auto awaitSignal(Sender* sender, Signal signal, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
    return detail::SignalAwaiter<Sender, Signal>(sender, signal, timeout);
}

// ---------------------------------------------------------------------------
// Sockets.

// Connects and waits until the socket is connected or has given up. QCoro 0.8's
// connectToHost waits for connected() only, so a refused port would hold the
// caller for the whole time-out; this returns as soon as the socket falls back to
// unconnected. On time-out the socket is aborted. Returns true when connected.
QCoro::Task<bool> connectSocket(QAbstractSocket* socket, const QString& host, quint16 port,
                                std::chrono::milliseconds timeout);

// Waits until the socket reaches `state` or falls back to unconnected (or the
// time-out passes). Returns true when the state was reached.
QCoro::Task<bool> awaitSocketState(QAbstractSocket* socket, QAbstractSocket::SocketState state,
                                   std::chrono::milliseconds timeout);

// Cuts the connection at once and deletes the socket from the event loop: the
// caller may be inside one of the socket's own signals. Null is ignored.
void discardSocket(QAbstractSocket* socket);

// Closes gracefully (for TLS, with its close notice) and waits up to `timeout`
// for the close; a close that does not finish in time is cut off. The socket is
// discarded either way. Never fails; null is ignored.
QCoro::Task<> closeSocket(QAbstractSocket* socket, std::chrono::milliseconds timeout);

} // namespace ivro
