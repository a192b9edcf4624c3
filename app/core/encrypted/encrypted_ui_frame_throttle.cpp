/*
 * Limits how often frames reach the target by keeping only the newest one. The first after
 * construction or reset() is delivered at once; later ones wait for a timer tick, and a newer
 * frame replaces the one waiting.
 */
#include "core/encrypted/encrypted_ui_frame_throttle.h"

namespace ivro {

EncryptedUiFrameThrottle::EncryptedUiFrameThrottle(Target target, EncryptedUiFrameThrottleTimings timings)
    : _target(std::move(target)), _timings(timings) {
    _timer.setInterval(_timings.interval);
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { _deliverLatest(); });
}

void EncryptedUiFrameThrottle::offer(QByteArray frame) {
    _pending = std::move(frame);
    if (_deliveredOnce)
        _ensureTimer();
    else
        _deliverLatest();
}

void EncryptedUiFrameThrottle::reset() {
    _cancelTimer();
    _pending.reset();
    _deliveredOnce = false;
}

void EncryptedUiFrameThrottle::_ensureTimer() {
    if (!_timer.isActive())
        _timer.start();
}

void EncryptedUiFrameThrottle::_deliverLatest() {
    if (!_pending) {
        _cancelTimer();
        return;
    }
    // Emptying _pending and setting _deliveredOnce before the call lets the target call offer()
    // itself: that frame waits for the timer instead of recursing.
    QByteArray frame = std::move(*_pending);
    _pending.reset();
    _deliveredOnce = true;
    if (_target)
        _target(frame);
    if (!_pending)
        _cancelTimer();
}

} // namespace ivro
