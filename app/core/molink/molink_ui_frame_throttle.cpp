#include "core/molink/molink_ui_frame_throttle.h"

namespace ivro {

MoLinkUiFrameThrottle::MoLinkUiFrameThrottle(Target target, std::chrono::milliseconds interval,
                                             QObject* parent)
    : QObject(parent), _target(std::move(target)), _interval(interval) {
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &MoLinkUiFrameThrottle::_deliverLatest);
}

void MoLinkUiFrameThrottle::offer(QByteArray frame) {
    _pending = std::move(frame);
    _ensureTimer();
    _maybeDeliverImmediately();
}

void MoLinkUiFrameThrottle::reset() {
    _timer.stop();
    _pending.reset();
    _lastDelivery.reset();
}

void MoLinkUiFrameThrottle::_ensureTimer() {
    if (!_timer.isActive())
        _timer.start(_interval);
}

void MoLinkUiFrameThrottle::_maybeDeliverImmediately() {
    if (!_lastDelivery)
        _deliverLatest();
}

void MoLinkUiFrameThrottle::_deliverLatest() {
    if (!_pending) {
        _timer.stop();
        return;
    }
    const QByteArray frame = *std::exchange(_pending, std::nullopt);
    _lastDelivery = std::chrono::steady_clock::now();
    if (_target)
        _target(frame);
    // The target may have offered a newer frame, or reset us.
    if (!_pending)
        _timer.stop();
}

} // namespace ivro
