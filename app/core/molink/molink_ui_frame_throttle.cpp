/*
 * Keeps at most one waiting frame and delivers it either straight from offer() or from a
 * single-shot timer. Both ways end in _deliverLatest(), which records the time that the next
 * decision is measured from.
 */
#include "core/molink/molink_ui_frame_throttle.h"

#include <algorithm>

namespace ivro {

MoLinkUiFrameThrottle::MoLinkUiFrameThrottle(Target target, std::chrono::milliseconds interval,
                                             QObject* parent)
    : QObject(parent), _target(std::move(target)), _interval(interval) {
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setSingleShot(true);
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
    const auto since = duration_cast<milliseconds>(steady_clock::now() - *_lastDelivery);
    // With a 33 ms interval and 20 ms gone, the timer waits 13 ms. The lower bound covers an
    // interval that runs out between the two clock readings.
    _timer.start(std::clamp(_interval - since, milliseconds(1), _interval));
}

void MoLinkUiFrameThrottle::_maybeDeliverImmediately() {
    // A whole interval since the last frame shown: this one need not wait.
    if (!_lastDelivery || std::chrono::steady_clock::now() - *_lastDelivery >= _interval)
        _deliverLatest();
}

void MoLinkUiFrameThrottle::_deliverLatest() {
    if (!_pending) {
        _timer.stop();
        return;
    }
    // The frame is taken and the time stamped before the target runs, so an offer() made from
    // inside it finds consistent state.
    const QByteArray frame = *std::exchange(_pending, std::nullopt);
    _lastDelivery = std::chrono::steady_clock::now();
    if (_target)
        _target(frame);
}

} // namespace ivro
