#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace ivro {

// Paces the display stream: at most one frame per interval, newest first. The
// first frame after creation or reset() goes out at once, and so does a frame
// that comes a whole interval after the last one shown; an earlier one waits for
// the rest of that interval, and a newer frame arriving meanwhile takes its
// place. Waiting only for the rest (not a whole interval from the frame's own
// arrival) shows a camera sending at the display rate frame for frame, where a
// little jitter would otherwise drop every frame that comes slightly early.
// No timer runs while no frames come.
//
// UI thread only.
class MoLinkUiFrameThrottle final : public QObject {
    Q_OBJECT
public:
    using Target = std::function<void(const QByteArray& frame)>;

    explicit MoLinkUiFrameThrottle(Target target,
                                   std::chrono::milliseconds interval = std::chrono::milliseconds(33),
                                   QObject* parent = nullptr);

    void offer(QByteArray frame);
    void reset();

    bool hasPending() const { return _pending.has_value(); }
    bool isTimerRunning() const { return _timer.isActive(); }
    std::chrono::milliseconds interval() const { return _interval; }

private:
    void _ensureTimer();
    void _maybeDeliverImmediately();
    void _deliverLatest();

    Target _target;
    std::chrono::milliseconds _interval;
    std::optional<QByteArray> _pending;
    QTimer _timer;
    std::optional<std::chrono::steady_clock::time_point> _lastDelivery;
};

} // namespace ivro
