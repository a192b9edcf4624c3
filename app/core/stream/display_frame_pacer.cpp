#include "core/encrypted/encrypted_ui_frame_throttle.h"

#include <algorithm>

namespace ivro {

EncryptedUiFrameThrottle::EncryptedUiFrameThrottle(Target target, EncryptedUiFrameThrottleTimings timings)
    : _target(std::move(target)), _timings(timings) {
    _timer.setSingleShot(true);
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
    if (_timer.isActive())
        return;
    using namespace std::chrono;
    const auto since = duration_cast<milliseconds>(_timings.clock->now() - _lastDelivery);
    // A clock set back counts as a fresh delivery, never as a longer wait.
    const milliseconds rest = std::clamp(_timings.interval - since, milliseconds(0), _timings.interval);
    if (rest == milliseconds(0))
        _deliverLatest();
    else
        _timer.start(rest);
}

void EncryptedUiFrameThrottle::_deliverLatest() {
    if (!_pending) {
        _cancelTimer();
        return;
    }
    QByteArray frame = std::move(*_pending);
    _pending.reset();
    _deliveredOnce = true;
    _lastDelivery = _timings.clock->now();
    if (_target)
        _target(frame);
}

} // namespace ivro
