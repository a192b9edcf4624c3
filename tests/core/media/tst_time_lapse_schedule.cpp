// ctest-label: unit
#include "core/media/time_lapse_schedule.h"

#include <QTest>

#include <vector>

using namespace ivro;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(TimeLapsePlan)

namespace {

constexpr Micros second = 1s;

TimeLapsePlan plan(Micros interval, TimeLapsePlan::End end, int count = 0, Micros duration = {}) {
    TimeLapsePlan p;
    p.interval = interval;
    p.end = end;
    p.count = count;
    p.duration = duration;
    return p;
}

// A driver that wakes `late` after each due time, as a timer does, with the
// source ready unless `down` says otherwise for the wake-up's second.
struct Run {
    std::vector<Micros> shotTimes; // from the start
    int wakes = 0;
};

Run drive(TimeLapseSchedule& schedule, SteadyTime start, Micros late, Micros until,
          const std::function<bool(Micros)>& down = {}) {
    Run run;
    while (!schedule.finished()) {
        const SteadyTime dueAt = schedule.nextShotAt();
        const SteadyTime wake = dueAt + late;
        const Micros at = std::chrono::duration_cast<Micros>(wake - start);
        if (at > until)
            break;
        ++run.wakes;
        if (schedule.due(wake, !(down && down(at))))
            run.shotTimes.push_back(std::chrono::duration_cast<Micros>(dueAt - start));
    }
    return run;
}

} // namespace

class TestTimeLapseSchedule : public QObject {
    Q_OBJECT
private slots:
    // How a run ends: after its count, after its duration (shots inside it), or
    // only when stopped; every shot at start + k·interval.
    void endsAsPlanned_data() {
        QTest::addColumn<TimeLapsePlan>("plan");
        QTest::addColumn<int>("stopAfter"); // wake-ups before stop(); -1: never
        QTest::addColumn<int>("shots");
        QTest::newRow("count") << plan(5s, TimeLapsePlan::End::count, 4) << -1 << 4;
        QTest::newRow("duration") << plan(3s, TimeLapsePlan::End::duration, 0, 10s) << -1 << 4;
        QTest::newRow("duration, whole intervals")
            << plan(1s, TimeLapsePlan::End::duration, 0, 10s) << -1 << 10;
        QTest::newRow("until stopped") << plan(2s, TimeLapsePlan::End::untilStopped) << 7 << 7;
        QTest::newRow("count, stopped early") << plan(1s, TimeLapsePlan::End::count, 100) << 3 << 3;
    }
    void endsAsPlanned() {
        QFETCH(TimeLapsePlan, plan);
        QFETCH(int, stopAfter);
        QFETCH(int, shots);
        const SteadyTime start = SteadyTime{} + 1h;
        TimeLapseSchedule schedule(plan, start);
        int wakes = 0;
        std::vector<Micros> times;
        while (!schedule.finished() && wakes < 1000) {
            if (wakes == stopAfter)
                schedule.stop();
            const SteadyTime wake = schedule.nextShotAt() + 20ms;
            if (schedule.finished())
                break;
            ++wakes;
            if (const std::optional<int> slot = schedule.due(wake, true))
                times.push_back(*slot * plan.interval);
        }
        QCOMPARE(schedule.taken(), shots);
        QCOMPARE(int(times.size()), shots);
        QCOMPARE(schedule.missed(), 0);
        for (int k = 0; k < shots; ++k)
            QCOMPARE(times[k], k * plan.interval);
        QVERIFY(schedule.finished());
        // Nothing more once it is over, however long one waits.
        QCOMPARE(schedule.due(start + 48h, true), std::nullopt);
    }

    // A wake-up before the shot is due takes nothing and leaves the schedule as it was.
    void anEarlyWakeTakesNothing() {
        const SteadyTime start = SteadyTime{} + 1h;
        TimeLapseSchedule schedule(plan(10s, TimeLapsePlan::End::count, 3), start);
        QCOMPARE(schedule.due(start, true), std::optional<int>(0));
        QCOMPARE(schedule.due(start + 9999ms, true), std::nullopt);
        QCOMPARE(schedule.nextShotAt(), start + 10s);
        QCOMPARE(schedule.due(start + 10s, true), std::optional<int>(1));
        QCOMPARE(schedule.missed(), 0);
    }

    // The stream is gone from 10 s to 20 s of a 1 s time-lapse of 30: the shots
    // of those seconds are missed, counted and never made up for; the series goes on
    // when the source is back and still ends on time.
    void aStreamLossIsCountedAsMissedShots() {
        const SteadyTime start = SteadyTime{} + 1h;
        TimeLapseSchedule schedule(plan(1s, TimeLapsePlan::End::count, 30), start);
        const Run run = drive(schedule, start, 5ms, 1h, [](Micros at) { return at >= 10s && at < 20s; });
        QCOMPARE(schedule.missed(), 10);
        QCOMPARE(schedule.taken(), 20);
        QCOMPARE(int(run.shotTimes.size()), 20);
        QCOMPARE(run.shotTimes[9], 9s);
        QCOMPARE(run.shotTimes[10], 20s);
        QCOMPARE(run.shotTimes.back(), 29s);
        QVERIFY(schedule.finished());
    }

    // A driver that slept through several shots (a stalled machine) takes only the
    // newest one and counts the others missed; a shot that fails once handed out
    // is missed too.
    void shotsSleptThroughAreMissed() {
        const SteadyTime start = SteadyTime{} + 1h;
        TimeLapseSchedule schedule(plan(2s, TimeLapsePlan::End::count, 10), start);
        QCOMPARE(schedule.due(start, true), std::optional<int>(0));
        QCOMPARE(schedule.due(start + 9s, true), std::optional<int>(4));
        QCOMPARE(schedule.missed(), 3);
        QCOMPARE(schedule.nextShotAt(), start + 10s);
        schedule.shotMissed();
        QCOMPARE(schedule.taken(), 1);
        QCOMPARE(schedule.missed(), 4);
        // Past the end: the last shot is still due, the rest were missed.
        QCOMPARE(schedule.due(start + 1h, true), std::optional<int>(9));
        QCOMPARE(schedule.taken() + schedule.missed(), 10);
        QVERIFY(schedule.finished());
    }

    // Each wake-up comes a little late, as timers do; the shots do not drift: after
    // 24 hours at one a second the last one is exactly where it belongs.
    void noDriftOver24Hours() {
        const SteadyTime start = SteadyTime{} + 1h;
        TimeLapseSchedule schedule(plan(1s, TimeLapsePlan::End::duration, 0, 24h), start);
        const Run run = drive(schedule, start, 37ms, 25h);
        QCOMPARE(schedule.taken(), 24 * 3600);
        QCOMPARE(schedule.missed(), 0);
        QCOMPARE(run.shotTimes.back(), Micros(24h) - second);
        for (size_t k = 0; k < run.shotTimes.size(); k += 997)
            QCOMPARE(run.shotTimes[k], Micros(int64_t(k) * second.count()));
        QVERIFY(schedule.finished());
    }

    void refusesUnsoundPlans_data() {
        QTest::addColumn<TimeLapsePlan>("plan");
        QTest::addColumn<qint64>("frameIntervalMs"); // 0: not known
        QTest::addColumn<QString>("problem");        // empty: sound
        QTest::newRow("1 s, 30 fps") << plan(1s, TimeLapsePlan::End::count, 10) << qint64(33) << QString();
        QTest::newRow("24 h") << plan(24h, TimeLapsePlan::End::untilStopped) << qint64(0) << QString();
        QTest::newRow("under 1 s") << plan(500ms, TimeLapsePlan::End::count, 10) << qint64(0)
                                   << "The interval must be between 1 second and 24 hours";
        QTest::newRow("over 24 h") << plan(24h + 1s, TimeLapsePlan::End::count, 10) << qint64(0)
                                   << "The interval must be between 1 second and 24 hours";
        QTest::newRow("shorter than the frames")
            << plan(2s, TimeLapsePlan::End::count, 10) << qint64(5000)
            << "The camera sends a new picture only every 5.0 s: choose a longer interval";
        QTest::newRow("no shots") << plan(1s, TimeLapsePlan::End::count, 0) << qint64(0)
                                  << "A time-lapse takes at least one shot";
        QTest::newRow("duration under one interval")
            << plan(1min, TimeLapsePlan::End::duration, 0, 30s) << qint64(0)
            << "The duration must be at least one interval";
    }
    void refusesUnsoundPlans() {
        QFETCH(TimeLapsePlan, plan);
        QFETCH(qint64, frameIntervalMs);
        QFETCH(QString, problem);
        const std::optional<Micros> frames =
            frameIntervalMs ? std::optional<Micros>(std::chrono::milliseconds(frameIntervalMs))
                            : std::nullopt;
        QCOMPARE(timeLapsePlanProblem(plan, frames).value_or(QString()), problem);
    }

    void statusText_data() {
        QTest::addColumn<int>("taken");
        QTest::addColumn<int>("missed");
        QTest::addColumn<int>("shots"); // -1: until stopped
        QTest::addColumn<qint64>("untilNextMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("count") << 12 << 0 << 100 << qint64(3200) << "12 of 100 · next in 0:04";
        QTest::newRow("until stopped") << 12 << 0 << -1 << qint64(4000) << "12 · next in 0:04";
        QTest::newRow("missed") << 7 << 3 << 20 << qint64(59500) << "7 of 20 · 3 missed · next in 1:00";
        QTest::newRow("hours") << 1 << 0 << 3 << qint64(3723000) << "1 of 3 · next in 1:02:03";
        QTest::newRow("due now") << 0 << 0 << 5 << qint64(-20) << "0 of 5 · next in 0:00";
    }
    void statusText() {
        QFETCH(int, taken);
        QFETCH(int, missed);
        QFETCH(int, shots);
        QFETCH(qint64, untilNextMs);
        QFETCH(QString, text);
        QCOMPARE(timeLapseStatusText(taken, missed, shots < 0 ? std::nullopt : std::optional<int>(shots),
                                     std::chrono::milliseconds(untilNextMs)),
                 text);
    }
};

QTEST_GUILESS_MAIN(TestTimeLapseSchedule)
#include "tst_time_lapse_schedule.moc"
