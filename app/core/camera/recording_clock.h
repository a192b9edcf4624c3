#pragma once

#include "core/support/clock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace ivro {

// Recording time as the user reads it: whole minutes and two-digit seconds, no
// hour field ("0:07", "75:00"); negative shows "0:00".
QString formatRecordingElapsed(Micros elapsed);

// The recording badge's clock, shared by every source. Wall-clock segments are
// summed so that time spent paused is not counted. While a segment runs, a 1 s
// ticker refreshes elapsed() and calls onTick (the owner's _emit).
//
// Wi-Fi sources use start/pause/resume/stopAt/clear; the USB source, which never
// pauses, uses start/clear.
class RecordingClock : public QObject {
    Q_OBJECT
public:
    RecordingClock(const Clock& clock, std::function<void()> onTick,
                   std::chrono::milliseconds tickInterval = std::chrono::milliseconds(1000),
                   QObject* parent = nullptr);

    // A new recording whose first segment began at `startedAt`.
    void start(WallTime startedAt);
    void pause();
    void resume();
    // The recorder has stopped with `recorded` active time: the badge shows that
    // figure while the file is written.
    void stopAt(Micros recorded);
    // Recording over (saved, failed or abandoned).
    void clear();

    Micros elapsed() const { return _elapsed; }
    bool isPaused() const { return _paused; }
    bool isTicking() const { return _ticker.isActive(); }

    // Ticks stop calling back once the owner is disposed.
    void disable() {
        _disabled = true;
        _ticker.stop();
    }

private:
    void _startTicker();
    void _tick();

    const Clock& _clock;
    std::function<void()> _onTick;
    QTimer _ticker;
    std::optional<WallTime> _segmentStart;
    Micros _accumulated{0};
    Micros _elapsed{0};
    bool _paused = false;
    bool _disabled = false;
};

} // namespace ivro
