#pragma once

#include "core/support/tasks.h"

#include <QObject>
#include <QVariant>

#include <chrono>

namespace ivro {

// A completion that happens once and can be awaited with a time-out: the
// "ready" and "stopped" signals of the worker channel, a discovery reply.
// Lives on one thread; complete() and wait() are called there.
class MoLinkOneShot final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCompleted() const { return _completed; }
    const QVariant& value() const { return _value; }

    // The first completion wins; later ones are ignored.
    void complete(QVariant value = {}) {
        if (_completed)
            return;
        _completed = true;
        _value = std::move(value);
        emit completed();
    }

    // True once completed; false when `timeout` passed first or the object died
    // while waiting. A negative time-out waits without limit.
    QCoro::Task<bool> wait(std::chrono::milliseconds timeout) {
        if (_completed)
            co_return true;
        co_return co_await awaitSignal(this, &MoLinkOneShot::completed, timeout);
    }

signals:
    void completed();

private:
    bool _completed = false;
    QVariant _value;
};

} // namespace ivro
