#pragma once

#include <chrono>

namespace ivro {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;
using Micros = std::chrono::microseconds;

// Time reads that tests can steer: the wall clock (recording start times, file
// names) and a steady clock for intervals (debounce windows), which never goes
// back when someone sets the computer's clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    // Never moved by a change of the system's time: what limits and pacing measure.
    virtual SteadyTime steadyNow() const = 0;

    // The process-wide real clock.
    static const Clock& system();
};

// A clock that moves only when told to. advance() moves both readings; set()
// moves the wall clock alone, as a change of the system's time does.
class FakeClock final : public Clock {
public:
    explicit FakeClock(WallTime start = WallTime{} + std::chrono::hours(24 * 365 * 50)) : _now(start) {}
    WallTime now() const override { return _now; }
    SteadyTime steadyNow() const override { return _steady; }
    // Time passes: both clocks move.
    void advance(Micros by) {
        _now += by;
        _steady += by;
    }
    // Someone sets the wall clock; the steady clock stays where it is.
    void set(WallTime t) { _now = t; }

private:
    WallTime _now;
    SteadyTime _steady = SteadyTime{} + std::chrono::hours(1);
};

} // namespace ivro
