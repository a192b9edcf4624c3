#include "core/molink/molink_ui_frame_throttle.h"

#include <algorithm>

namespace ivro {

MoLinkUiFrameThrottle::MoLinkUiFrameThrottle(Target target, std::chrono::milliseconds interval,
                                             QObject* parent, const Clock* clock)
    : QObject(parent), _target(std::move(target)), _interval(interval), _clock(clock) {
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &MoLinkUiFrameThrottle::_deliverLatest);
}

void MoLinkUiFrameThrottle::offer(QByteArray frame) {
    _pending = std::move(frame);
    _maybeDeliverImmediately();
    if (_pending)
        _ensureTimer();
}

void MoLinkUiFrameThrottle::reset() {
    _timer.stop();
    _pending.reset();
    _lastDelivery.reset();
}

void MoLinkUiFrameThrottle::_ensureTimer() {
    if (_timer.isActive())
        return;
    using namespace std::chrono;
    const auto since = duration_cast<milliseconds>(_clock->now() - *_lastDelivery);
    // A clock set back counts as a fresh delivery, never as a longer wait.
    const milliseconds rest = std::clamp(_interval - since, milliseconds(0), _interval);
    if (rest == milliseconds(0))
        _deliverLatest();
    else
        _timer.start(rest);
}

void MoLinkUiFrameThrottle::_maybeDeliverImmediately() {
    if (!_lastDelivery)
        _deliverLatest();
}

void MoLinkUiFrameThrottle::_deliverLatest() {
    _timer.stop();
    if (!_pending)
        return;
    const QByteArray frame = *std::exchange(_pending, std::nullopt);
    _lastDelivery = _clock->now();
    if (_target)
        _target(frame);
}

} // namespace ivro
