#pragma once

#include "core/support/clock.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace ivro {

struct DisplayFramePacerTimings {
    // At most one frame per interval reaches the display.
    std::chrono::milliseconds interval{33};
    // Its steady reading measures the time since the last delivery; tests pass
    // a FakeClock.
    const Clock* clock = &Clock::system();
};

// Paces the frames handed to the display: at most one per interval, newest first.
// The first frame after creation or reset() goes out at once, and so does a frame
// that comes a whole interval after the last one shown; an earlier one waits for
// the rest of that interval, and a newer frame arriving meanwhile takes its place.
// Waiting only for the rest (not a whole interval from the frame's own arrival)
// shows a camera sending at the display rate frame for frame, where a little
// jitter would otherwise drop every frame that comes slightly early. No timer
// runs while no frames come.
//
// Serves every stream: the MoLink client and the motion-JPEG clients of both
// scopes. Owner's (UI) thread only. An owner that may drop the pacer from inside
// its delivery deletes it with deleteLater().
class DisplayFramePacer final : public QObject {
    Q_OBJECT
public:
    using Target = std::function<void(const QByteArray& frame)>;

    explicit DisplayFramePacer(Target target, DisplayFramePacerTimings timings = {},
                               QObject* parent = nullptr);

    void offer(QByteArray frame);
    void reset();

    std::chrono::milliseconds interval() const { return _timings.interval; }
    bool hasPending() const { return _pending.has_value(); }
    bool isTimerRunning() const { return _timer.isActive(); }
    // How long the pending frame still waits; 0 when no timer runs.
    std::chrono::milliseconds pendingWait() const {
        return std::chrono::milliseconds(_timer.isActive() ? _timer.remainingTime() : 0);
    }

private:
    std::chrono::milliseconds _restOfInterval() const;
    void _deliverLatest();

    Target _target;
    DisplayFramePacerTimings _timings;
    std::optional<QByteArray> _pending;
    QTimer _timer;
    std::optional<SteadyTime> _lastDelivery;
};

// The names the two device clients knew it by.
using MoLinkUiFrameThrottle = DisplayFramePacer;
using EncryptedUiFrameThrottle = DisplayFramePacer;

} // namespace ivro
