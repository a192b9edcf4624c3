// ctest-label: unit
#include "core/encrypted/encrypted_ui_frame_throttle.h"
#include "testlib/test_support.h"

#include <QtTest>

using namespace ivro;
using namespace std::chrono_literals;

class TestEncryptedUiFrameThrottle : public QObject {
    Q_OBJECT
private slots:
    void defaultIntervalIs33Milliseconds() { QCOMPARE(EncryptedUiFrameThrottleTimings{}.interval, 33ms); }

    void firstFrameAtOnceThenNewestAtTheTick() {
        QList<QByteArray> shown;
        // A long interval: nothing below runs the event loop before the tick, so
        // "not yet" is certain, not a race.
        FakeClock clock; // stands still: every later frame waits a whole interval
        EncryptedUiFrameThrottle throttle([&](const QByteArray& f) { shown.append(f); },
                                          {.interval = 200ms, .clock = &clock});
        throttle.offer("a");
        QCOMPARE(shown, QList<QByteArray>{"a"}); // synchronously
        QVERIFY(!throttle.isTimerRunning());

        throttle.offer("b");
        QCOMPARE(shown.size(), 1);
        QVERIFY(throttle.isTimerRunning());
        throttle.offer("c"); // before the tick: replaces b
        QCOMPARE(shown.size(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(shown, (QList<QByteArray>{"a", "c"}), 5000);
        QVERIFY(!throttle.isTimerRunning()); // nothing new: the timer is gone
        QVERIFY(!throttle.hasPending());
    }

    void burstsBetweenTicksShowOnlyTheirNewestFrame() {
        QList<QByteArray> shown;
        FakeClock clock;
        EncryptedUiFrameThrottle throttle([&](const QByteArray& f) { shown.append(f); },
                                          {.interval = 15ms, .clock = &clock});
        throttle.offer("first");
        for (int burst = 0; burst < 4; ++burst) {
            // A burst is offered without running the event loop, so no tick falls inside it.
            for (int i = 0; i < 5; ++i)
                throttle.offer(QByteArray::number(burst * 10 + i));
            QTRY_COMPARE(shown.size(), burst + 2);
            QCOMPARE(shown.last(), QByteArray::number(burst * 10 + 4));
            QTRY_VERIFY(!throttle.isTimerRunning());
        }
    }

    // The wait is what is left of the interval since the last delivery, so frames
    // that come about as fast as the interval, some a little early, all show.
    void laterFrameWaitsOnlyForTheRestOfTheInterval() {
        QList<QByteArray> shown;
        FakeClock clock;
        EncryptedUiFrameThrottle throttle([&](const QByteArray& f) { shown.append(f); },
                                          {.interval = 200ms, .clock = &clock});
        throttle.offer("a");
        clock.advance(200ms); // a whole interval since "a": at once
        throttle.offer("b");
        QCOMPARE(shown, (QList<QByteArray>{"a", "b"}));
        QVERIFY(!throttle.isTimerRunning());

        clock.advance(150ms); // early: waits the remaining 50 ms, not 200
        throttle.offer("c");
        QCOMPARE(shown.size(), 2);
        QVERIFY(throttle.isTimerRunning());
        QVERIFY2(throttle.pendingWait() > 0ms && throttle.pendingWait() <= 50ms,
                 qPrintable(QString::number(throttle.pendingWait().count())));
        QTRY_COMPARE(shown, (QList<QByteArray>{"a", "b", "c"}));

        clock.advance(-1000ms); // a clock set back never waits longer than the interval
        throttle.offer("d");
        QVERIFY(throttle.pendingWait() > 0ms && throttle.pendingWait() <= 200ms);
    }

    void frameArrivingDuringDeliveryKeepsTheTimer() {
        QList<QByteArray> shown;
        EncryptedUiFrameThrottle* self = nullptr;
        EncryptedUiFrameThrottle throttle(
            [&](const QByteArray& f) {
                shown.append(f);
                if (f == "b")
                    self->offer("c"); // new frame while the tick delivers
            },
            {.interval = 10ms});
        self = &throttle;
        throttle.offer("a");
        throttle.offer("b");
        QTRY_COMPARE(shown, (QList<QByteArray>{"a", "b", "c"}));
        QTRY_VERIFY(!throttle.isTimerRunning());
    }

    void resetDropsTheWaitingFrameAndStartsOver() {
        QList<QByteArray> shown;
        EncryptedUiFrameThrottle throttle([&](const QByteArray& f) { shown.append(f); }, {.interval = 10ms});
        throttle.offer("a");
        throttle.offer("b");
        QVERIFY(throttle.isTimerRunning());
        throttle.reset();
        QVERIFY(!throttle.isTimerRunning());
        QVERIFY(!throttle.hasPending());
        test::spinFor(40ms);
        QCOMPARE(shown, QList<QByteArray>{"a"});
        throttle.offer("c"); // first frame after a reset: at once
        QCOMPARE(shown, (QList<QByteArray>{"a", "c"}));
    }

    void idleThrottleRunsNoTimer() {
        int shown = 0;
        EncryptedUiFrameThrottle throttle([&](const QByteArray&) { ++shown; }, {.interval = 10ms});
        QVERIFY(!throttle.isTimerRunning());
        throttle.offer("a");
        throttle.offer("b");
        QTRY_COMPARE(shown, 2);
        test::spinFor(50ms);
        QVERIFY(!throttle.isTimerRunning());
        QCOMPARE(shown, 2);
    }
};

QTEST_GUILESS_MAIN(TestEncryptedUiFrameThrottle)
#include "tst_encrypted_ui_frame_throttle.moc"
