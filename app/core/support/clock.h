#pragma once

#include <chrono>

namespace ivro {

using WallTime = std::chrono::system_clock::time_point;
using Micros = std::chrono::microseconds;

// Wall-clock reads that tests can steer (debounce windows, recording clocks).
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;

    // The process-wide real clock.
    static const Clock& system();
};

// A clock that moves only when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(WallTime start = WallTime{} + std::chrono::hours(24 * 365 * 50)) : _now(start) {}
    WallTime now() const override { return _now; }
    void advance(Micros by) { _now += by; }
    void set(WallTime t) { _now = t; }

private:
    WallTime _now;
};

} // namespace ivro
