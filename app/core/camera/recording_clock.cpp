/*
 * Keeps recording time as a banked sum plus the segment now running, both taken from clock
 * readings, so a late or missed tick loses no time. start() opens the first segment, pause() moves
 * it into the bank and resume() opens the next. Between ticks elapsed() stands still.
 */
#include "core/camera/recording_clock.h"

#include <algorithm>

namespace ivro {

QString formatRecordingElapsed(Micros elapsed) {
    // Rounds down: 65.9 s gives 65 and reads "1:05", while -0.5 s gives -1 and is raised to 0.
    const long long totalSeconds =
        std::max<long long>(0, std::chrono::floor<std::chrono::seconds>(elapsed).count());
    return QStringLiteral("%1:%2").arg(totalSeconds / 60).arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

RecordingClock::RecordingClock(const Clock& clock, std::function<void()> onTick,
                               std::chrono::milliseconds tickInterval, QObject* parent)
    : QObject(parent), _clock(clock), _onTick(std::move(onTick)) {
    _ticker.setInterval(tickInterval);
    connect(&_ticker, &QTimer::timeout, this, &RecordingClock::_tick);
}

void RecordingClock::start(WallTime startedAt) {
    _accumulated = Micros{0};
    _segmentStart = startedAt;
    _elapsed = Micros{0};
    _paused = false;
    _startTicker();
}

void RecordingClock::pause() {
    // A second pause finds no open segment and adds nothing.
    if (_segmentStart)
        _accumulated += std::chrono::duration_cast<Micros>(_clock.now() - *_segmentStart);
    _segmentStart.reset();
    _elapsed = _accumulated;
    _paused = true;
    _ticker.stop();
}

void RecordingClock::resume() {
    _segmentStart = _clock.now();
    _paused = false;
    _startTicker();
}

void RecordingClock::stopAt(Micros recorded) {
    _ticker.stop();
    _segmentStart.reset();
    _accumulated = Micros{0};
    _elapsed = recorded;
}

void RecordingClock::clear() {
    _ticker.stop();
    _segmentStart.reset();
    _accumulated = Micros{0};
    _elapsed = Micros{0};
    _paused = false;
}

void RecordingClock::_startTicker() {
    if (_disabled)
        return;
    _ticker.start();
}

void RecordingClock::_tick() {
    if (_disabled || !_segmentStart)
        return;
    // With 10 s banked and a segment opened 3 s ago this gives 13 s; the bank stays untouched, so
    // ticks never count time twice.
    _elapsed = _accumulated + std::chrono::duration_cast<Micros>(_clock.now() - *_segmentStart);
    if (_onTick)
        _onTick();
}

} // namespace ivro
