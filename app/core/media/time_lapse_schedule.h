#pragma once

#include "core/support/clock.h"

#include <QString>

#include <optional>

namespace ivro {

// How a time-lapse runs: one shot per interval, ending after a number of shots,
// after a duration, or when the user stops it.
struct TimeLapsePlan {
    enum class End { count, duration, untilStopped };

    static constexpr Micros shortestInterval = std::chrono::seconds(1);
    static constexpr Micros longestInterval = std::chrono::hours(24);

    Micros interval = std::chrono::seconds(10);
    End end = End::count;
    int count = 100;
    Micros duration = std::chrono::hours(1);

    // How many shots the plan holds (missed ones included); none until stopped.
    std::optional<int> shots() const;
};

// Why `plan` cannot run, or none. `frameInterval` is the time between two frames
// of the source when known: a shorter interval would take the same frame twice.
std::optional<QString> timeLapsePlanProblem(const TimeLapsePlan& plan, std::optional<Micros> frameInterval);

// When the shots of a time-lapse are due and which of them were missed. Shot k
// is due at start + k·interval, always counted from the start, so the series
// never drifts however late each wake-up is. Plain state on the steady clock:
// whoever drives it wakes at nextShotAt() and asks what to do.
class TimeLapseSchedule {
public:
    TimeLapseSchedule(TimeLapsePlan plan, SteadyTime start);

    // The driver woke at `now`. Every shot whose time passed without being taken
    // is missed; the newest due one is taken when `sourceReady` (its number,
    // from 0, comes back) and missed otherwise. None when nothing is due yet.
    std::optional<int> due(SteadyTime now, bool sourceReady);
    // A shot handed out by due() could not be taken after all.
    void shotMissed() { ++_missed, --_taken; }
    void stop() { _stopped = true; }

    // When the next shot is due; meaningless once finished().
    SteadyTime nextShotAt() const { return _start + _next * _plan.interval; }
    bool finished() const;
    int taken() const { return _taken; }
    int missed() const { return _missed; }
    const TimeLapsePlan& plan() const { return _plan; }

private:
    TimeLapsePlan _plan;
    SteadyTime _start;
    std::optional<int> _shots;
    int _next = 0;
    int _taken = 0;
    int _missed = 0;
    bool _stopped = false;
};

// What the capture bar says of a running time-lapse: "12 of 100 · next in 0:04",
// "12 · next in 0:04" until stopped, with "· 3 missed" when any were.
QString timeLapseStatusText(int taken, int missed, std::optional<int> shots, Micros untilNext);

} // namespace ivro
