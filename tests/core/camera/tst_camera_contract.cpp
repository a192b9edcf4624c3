// ctest-label: unit
#include "core/camera/recording_clock.h"
#include "testlib/test_support.h"

using namespace ivro;
using namespace std::chrono_literals;

// Checks a recording clock against a fake time source, so ten-second steps cost no real time,
// while its tick callback runs without the fake clock moving. One case walks a recording through
// start, pause, resume, stopAt and clear in that order; the other shows that disabling the clock
// silences the callback.
class TestCameraContract : public QObject {
    Q_OBJECT
private slots:
    // 10 s recording, 10 s paused, 10 s more: the badge reads about 20 s, stands
    // still while paused, and the ticker only runs while a segment runs.
    void pausedTimeIsNotCounted() {
        FakeClock clock;
        int ticks = 0;
        RecordingClock rc(
            clock, [&] { ++ticks; }, 5ms);
        rc.start(clock.now());
        clock.advance(10s);
        QTRY_COMPARE(rc.elapsed(), Micros(10s));
        rc.pause();
        QCOMPARE(rc.elapsed(), Micros(10s));
        QVERIFY(!rc.isTicking());
        clock.advance(10s);
        const int ticksBefore = ticks;
        // 30 ms is six tick intervals, so a ticker left running would raise the count.
        test::spinFor(30ms);
        QCOMPARE(ticks, ticksBefore);
        QCOMPARE(rc.elapsed(), Micros(10s));
        rc.resume();
        clock.advance(10s);
        QTRY_COMPARE(rc.elapsed(), Micros(20s));
        // The given stop time wins over the clock: 20 s was read, yet 19.9 s stays.
        rc.stopAt(Micros(19'900'000));
        QCOMPARE(rc.elapsed(), Micros(19'900'000));
        QVERIFY(!rc.isTicking());
        rc.clear();
        QCOMPARE(rc.elapsed(), Micros(0));
    }

    void disabledClockStopsCallingBack() {
        FakeClock clock;
        int ticks = 0;
        RecordingClock rc(
            clock, [&] { ++ticks; }, 5ms);
        rc.start(clock.now());
        QTRY_VERIFY(ticks > 0);
        rc.disable();
        const int before = ticks;
        test::spinFor(30ms);
        QCOMPARE(ticks, before);
    }
};

QTEST_GUILESS_MAIN(TestCameraContract)
#include "tst_camera_contract.moc"
