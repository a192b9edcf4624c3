#pragma once

#include <QByteArray>
#include <QTimer>

#include "core/support/clock.h"

#include <chrono>
#include <functional>
#include <optional>

namespace ivro {

struct EncryptedUiFrameThrottleTimings {
    // At most one frame per interval reaches the display.
    std::chrono::milliseconds interval{33};
    // Read for the time of the last delivery; tests pass a FakeClock.
    const Clock* clock = &Clock::system();
};

// Paces the frames handed to the display: at most one per interval, newest first.
// The first frame after creation or reset goes through at once; a later frame goes
// through at once when the last delivery is an interval old, else when it becomes
// so, and of several frames within one interval the newest wins. A frame waits
// only for the rest of the interval since the last delivery, not a whole interval
// from its own arrival: a camera sending as fast as the display interval, with
// the usual jitter, is then shown frame for frame instead of losing every frame
// that comes a little early. No timer runs while no frames arrive. Owner's (UI)
// thread only.
class EncryptedUiFrameThrottle {
public:
    using Target = std::function<void(const QByteArray& frame)>;

    explicit EncryptedUiFrameThrottle(Target target, EncryptedUiFrameThrottleTimings timings = {});

    void offer(QByteArray frame);
    void reset();

    bool isTimerRunning() const { return _timer.isActive(); }
    // How long the pending frame still waits; 0 when no timer runs.
    std::chrono::milliseconds pendingWait() const {
        return std::chrono::milliseconds(_timer.isActive() ? _timer.remainingTime() : 0);
    }
    bool hasPending() const { return _pending.has_value(); }

private:
    void _ensureTimer();
    void _deliverLatest();
    void _cancelTimer() { _timer.stop(); }

    Target _target;
    EncryptedUiFrameThrottleTimings _timings;
    std::optional<QByteArray> _pending;
    QTimer _timer;
    bool _deliveredOnce = false;
    WallTime _lastDelivery;
};

} // namespace ivro
