#include "core/stream/display_frame_pacer.h"

#include <algorithm>

namespace ivro {

DisplayFramePacer::DisplayFramePacer(Target target, DisplayFramePacerTimings timings, QObject* parent)
    : QObject(parent), _target(std::move(target)), _timings(timings) {
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &DisplayFramePacer::_deliverLatest);
}

void DisplayFramePacer::offer(QByteArray frame) {
    _pending = std::move(frame);
    const std::chrono::milliseconds rest = _restOfInterval();
    // Due now also when a tick is still pending: a timer made late by a busy
    // event loop must not hold back a frame that may already go.
    if (rest == std::chrono::milliseconds(0))
        _deliverLatest();
    else if (!_timer.isActive())
        _timer.start(rest);
}

void DisplayFramePacer::reset() {
    _timer.stop();
    _pending.reset();
    _lastDelivery.reset();
}

std::chrono::milliseconds DisplayFramePacer::_restOfInterval() const {
    using namespace std::chrono;
    if (!_lastDelivery)
        return milliseconds(0);
    // Rounded down, so the rest is rounded up: a frame never goes out early.
    const auto since = duration_cast<milliseconds>(_timings.clock->steadyNow() - *_lastDelivery);
    // 0 means due now; never more than an interval, even from a clock set back.
    return std::clamp(_timings.interval - since, milliseconds(0), _timings.interval);
}

void DisplayFramePacer::_deliverLatest() {
    _timer.stop();
    if (!_pending)
        return;
    const QByteArray frame = *std::exchange(_pending, std::nullopt);
    _lastDelivery = _timings.clock->steadyNow();
    if (_target)
        _target(frame);
}

} // namespace ivro
