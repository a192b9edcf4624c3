#pragma once

#include "core/support/await_signal.h"

#include <QObject>

namespace ivro {

// Joins several signals into one, so a coroutine can wait for whichever comes
// first with awaitSignal(&waker, &Waker::woken, timeout). Connections die with the
// waker; keep it in the waiting coroutine's frame.
class Waker : public QObject {
    Q_OBJECT
public:
    template <typename Sender, typename Signal> void watch(Sender* sender, Signal signal) {
        connect(sender, signal, this, [this] { emit woken(); });
    }

signals:
    void woken();
};

} // namespace ivro
