#pragma once

#include "core/support/clock.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace ivro {

// Paces the display stream: at most one frame per interval, newest first. The
// first frame after creation or reset() goes out at once; a later frame goes out
// at once when the last delivery is an interval old, else when it becomes so, and
// a newer frame arriving meanwhile takes its place. A frame waits only for the
// rest of the interval since the last delivery, not a whole interval from its own
// arrival: a camera sending about as fast as the interval, some frames a little
// early, is then shown frame for frame instead of losing every early one. No
// timer runs while no frames come.
//
// UI thread only.
class MoLinkUiFrameThrottle final : public QObject {
    Q_OBJECT
public:
    using Target = std::function<void(const QByteArray& frame)>;

    // `clock` is read for the time of the last delivery; tests pass a FakeClock.
    explicit MoLinkUiFrameThrottle(Target target,
                                   std::chrono::milliseconds interval = std::chrono::milliseconds(33),
                                   QObject* parent = nullptr, const Clock* clock = &Clock::system());

    void offer(QByteArray frame);
    void reset();

    bool hasPending() const { return _pending.has_value(); }
    bool isTimerRunning() const { return _timer.isActive(); }
    // How long the pending frame still waits; 0 when no timer runs.
    std::chrono::milliseconds pendingWait() const {
        return std::chrono::milliseconds(_timer.isActive() ? _timer.remainingTime() : 0);
    }
    std::chrono::milliseconds interval() const { return _interval; }

private:
    void _ensureTimer();
    void _maybeDeliverImmediately();
    void _deliverLatest();

    Target _target;
    std::chrono::milliseconds _interval;
    const Clock* _clock;
    std::optional<QByteArray> _pending;
    QTimer _timer;
    std::optional<WallTime> _lastDelivery;
};

} // namespace ivro
