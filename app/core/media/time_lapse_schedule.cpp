/*
 * Does the arithmetic of a time-lapse: how many shots a plan holds, whether it can run, which shot
 * is due at a given moment and how the progress reads as text. The schedule keeps no timer and is
 * moved on only by calls to due(), which settles every shot up to the current time as taken or
 * missed.
 */
#include "core/media/time_lapse_schedule.h"

#include <algorithm>

namespace ivro {

std::optional<int> TimeLapsePlan::shots() const {
    switch (end) {
    case End::count:
        return count;
    // The division rounds up: 25 seconds at one shot per 10 gives 3, at 0, 10 and 20 seconds.
    case End::duration:
        // Shots inside [0, duration): ten seconds at one a second are ten shots.
        return interval.count() > 0 ? int((duration.count() + interval.count() - 1) / interval.count()) : 0;
    case End::untilStopped:
        break;
    }
    return std::nullopt;
}

std::optional<QString> timeLapsePlanProblem(const TimeLapsePlan& plan, std::optional<Micros> frameInterval) {
    if (plan.interval < TimeLapsePlan::shortestInterval || plan.interval > TimeLapsePlan::longestInterval)
        return QStringLiteral("The interval must be between 1 second and 24 hours");
    if (frameInterval && plan.interval < *frameInterval)
        return QStringLiteral("The camera sends a new picture only every %1 s: choose a longer interval")
            .arg(double(frameInterval->count()) / 1e6, 0, 'f', 1);
    if (plan.end == TimeLapsePlan::End::count && plan.count < 1)
        return QStringLiteral("A time-lapse takes at least one shot");
    if (plan.end == TimeLapsePlan::End::duration && plan.duration < plan.interval)
        return QStringLiteral("The duration must be at least one interval");
    return std::nullopt;
}

TimeLapseSchedule::TimeLapseSchedule(TimeLapsePlan plan, SteadyTime start)
    : _plan(plan), _start(start), _shots(plan.shots()) {}

bool TimeLapseSchedule::finished() const {
    return _stopped || (_shots && _next >= *_shots);
}

// Settles all shots from _next to the newest one due. With a 10 second interval and _next at 2,
// waking 47 seconds after the start makes shot 4 the newest: 2 and 3 are missed, _next becomes 5,
// and 4 is taken or missed depending on the source.
std::optional<int> TimeLapseSchedule::due(SteadyTime now, bool sourceReady) {
    if (finished() || now < nextShotAt())
        return std::nullopt;
    int newest = int((now - _start) / _plan.interval);
    // A wake-up long after the end must not count shots beyond the plan: with 10 shots the newest
    // is at most 9.
    if (_shots)
        newest = std::min(newest, *_shots - 1);
    _missed += newest - _next;
    _next = newest + 1;
    if (!sourceReady) {
        ++_missed;
        return std::nullopt;
    }
    ++_taken;
    return newest;
}

namespace {
QString clockText(Micros span) {
    // Rounds up to whole seconds, so 3.2 seconds shows as 0:04 and 0:00 appears only once the time
    // has come; an overdue shot also shows 0:00.
    const qint64 seconds = std::max<qint64>(0, (span.count() + 999'999) / 1'000'000);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}
} // namespace

QString timeLapseStatusText(int taken, int missed, std::optional<int> shots, Micros untilNext) {
    QString text = shots ? QStringLiteral("%1 of %2").arg(taken).arg(*shots) : QString::number(taken);
    if (missed > 0)
        text += QStringLiteral(" · %1 missed").arg(missed);
    return text + QStringLiteral(" · next in ") + clockText(untilNext);
}

} // namespace ivro
