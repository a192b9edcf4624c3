#pragma once

#include "core/support/await_signal.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>

namespace ivro {

// Joins several signals into one, so a coroutine can wait for whichever comes
// first with awaitSignal(&waker, &Waker::woken, timeout), or until a condition
// holds with waitUntil. Connections die with the waker; keep it in the waiting
// coroutine's frame.
class Waker : public QObject {
    Q_OBJECT
public:
    template <typename Sender, typename Signal> void watch(Sender* sender, Signal signal) {
        connect(sender, signal, this, [this] { emit woken(); });
    }

signals:
    void woken();
};

// Waits until `ready()` holds, asking it again every time `waker` wakes, for at
// most `timeout` in all. Gives what `ready()` says at the last look, which comes
// after the time-out too. `ready` may first take in what the wake-up brought (read
// the bytes that came) and then answer. The caller keeps the waker, and whatever
// `ready` reads, alive until this returns. Store the result in a local before
// testing it (a g++ 12 trap with `if (co_await task)`).
template <typename Ready>
QCoro::Task<bool> waitUntil(Waker& waker, std::chrono::milliseconds timeout, Ready ready) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    while (!ready()) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0) || !co_await awaitSignal(&waker, &Waker::woken, left))
            co_return ready();
    }
    co_return true;
}

} // namespace ivro
