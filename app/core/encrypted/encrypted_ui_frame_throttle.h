#pragma once

#include <QByteArray>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace ivro {

struct EncryptedUiFrameThrottleTimings {
    // At most one frame per interval reaches the display.
    std::chrono::milliseconds interval{33};
};

// Paces the frames handed to the display: the first frame after creation or reset
// goes through at once, later ones at the next tick of a timer their arrival
// starts; of several frames within one interval the newest wins. No timer runs
// while no frames arrive. Owner's (UI) thread only.
class EncryptedUiFrameThrottle {
public:
    using Target = std::function<void(const QByteArray& frame)>;

    explicit EncryptedUiFrameThrottle(Target target, EncryptedUiFrameThrottleTimings timings = {});

    void offer(QByteArray frame);
    void reset();

    bool isTimerRunning() const { return _timer.isActive(); }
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
};

} // namespace ivro
