#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ivro {

// QCoro 0.8's signal awaiter is a use-after-free when the sender emits twice in
// one event-loop turn. This one disconnects before resuming, its connection is
// tied to a relay object that dies with the awaiting frame, and the sender's
// destruction resumes the waiter with "nothing" instead of stranding it.

namespace detail {

// A private signal's last parameter is its class's QPrivateSignal tag: only a
// way to stop others emitting it, never a value for the waiter. The tag's
// injected class name finds it (the name itself is private to the class).
template <typename T, typename = void> inline constexpr bool isPrivateSignalTag = false;
template <typename T>
inline constexpr bool isPrivateSignalTag<T, std::enable_if_t<std::is_class_v<class T::QPrivateSignal>>> =
    true;

template <typename Tuple, typename Indices> struct TupleHead;
template <typename Tuple, std::size_t... I> struct TupleHead<Tuple, std::index_sequence<I...>> {
    using Type = std::tuple<std::tuple_element_t<I, Tuple>...>;
};

template <typename... A> struct SignalParameters {
    using All = std::tuple<std::remove_cvref_t<A>...>;
    static constexpr std::size_t count = sizeof...(A);
    static constexpr bool tagged = [] {
        if constexpr (count == 0)
            return false;
        else
            return isPrivateSignalTag<std::tuple_element_t<count - 1, All>>;
    }();
    using Tuple = typename TupleHead<All, std::make_index_sequence<tagged ? count - 1 : count>>::Type;
};

template <typename F> struct SignalArgs;
template <typename C, typename... A> struct SignalArgs<void (C::*)(A...)> : SignalParameters<A...> {};
template <typename C, typename... A> struct SignalArgs<void (C::*)(A...) const> : SignalParameters<A...> {};

// The first tuple_size<Out> of the arguments, as Out.
template <typename Out, typename In, std::size_t... I> Out leadingArgs(In&& in, std::index_sequence<I...>) {
    return Out(std::get<I>(std::move(in))...);
}

template <typename Tuple> struct SignalResult {
    using Type = std::optional<Tuple>;
    static Type from(Tuple t) { return t; }
};
template <> struct SignalResult<std::tuple<>> {
    using Type = bool;
    static Type from(std::tuple<>) { return true; }
};
template <typename T> struct SignalResult<std::tuple<T>> {
    using Type = std::optional<T>;
    static Type from(std::tuple<T> t) { return std::move(std::get<0>(t)); }
};

template <typename Sender, typename Signal> class SignalAwaiter {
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
            finish(SignalResult<Args>::from(
                leadingArgs<Args>(std::forward_as_tuple(std::forward<decltype(args)>(args)...),
                                  std::make_index_sequence<std::tuple_size_v<Args>>())));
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
auto awaitSignal(Sender* sender, Signal signal,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
    return detail::SignalAwaiter<Sender, Signal>(sender, signal, timeout);
}

} // namespace ivro
