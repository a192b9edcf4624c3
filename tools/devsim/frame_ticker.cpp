/*
 * Turns a single-shot timer into a steady tick by working out each due time from an origin on a
 * monotonic clock. Each timeout emits one tick and then arms the next, and activation or a rate
 * change moves the origin to now.
 */
#include "frame_ticker.h"

#include <cmath>

namespace ivro::devsim {

FrameTicker::FrameTicker(double fps, QObject* parent) : QObject(parent), _fps(fps) {
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &FrameTicker::_onTimer);
    _clock.start();
}

void FrameTicker::setRate(double fps) {
    _fps = fps;
    if (_active)
        _restart();
}

void FrameTicker::setActive(bool active) {
    if (active == _active)
        return;
    _active = active;
    if (_active)
        _restart();
    else
        _timer.stop();
}

void FrameTicker::_restart() {
    _originNs = _clock.nsecsElapsed();
    _ticks = 0;
    // The first frame goes out at once: a new viewer should not wait a period.
    _timer.start(0);
}

void FrameTicker::_scheduleNext() {
    const double periodNs = 1e9 / _fps;
    const qint64 now = _clock.nsecsElapsed();
    qint64 due = _originNs + qint64(std::llround(double(_ticks) * periodNs));
    if (now - due > qint64(periodNs)) {
        _originNs = now;
        _ticks = 0;
        due = now;
    }
    // Rounds to the nearest millisecond, so 16,666,667 ns becomes 17. A due time already past is
    // clamped to 0.
    _timer.start(int(qMax<qint64>(0, (due - now + 500'000) / 1'000'000)));
}

void FrameTicker::_onTimer() {
    if (!_active)
        return;
    ++_ticks;
    emit tick();
    // A slot may have deactivated the ticker during tick(); arming the timer then would undo that
    // stop.
    if (_active)
        _scheduleNext();
}

} // namespace ivro::devsim
