// ctest-label: unit
#include "core/stream/display_frame_pacer.h"
#include "testlib/test_support.h"

#include <QtTest>

using namespace ivro;
using namespace std::chrono_literals;

class TestDisplayFramePacer : public QObject {
    Q_OBJECT
private slots:
    void defaultIntervalIs33Milliseconds() {
        QCOMPARE(DisplayFramePacerTimings{}.interval, 33ms);
        QCOMPARE(DisplayFramePacer({}).interval(), 33ms);
    }

    void firstFrameAtOnceThenNewestAtTheTick() {
        QList<QByteArray> shown;
        // A long interval: nothing below runs the event loop before the tick, so
        // "not yet" is certain, not a race.
        FakeClock clock; // stands still: every later frame waits a whole interval
        DisplayFramePacer pacer([&](const QByteArray& f) { shown.append(f); },
                                {.interval = 200ms, .clock = &clock});
        pacer.offer("a");
        QCOMPARE(shown, QList<QByteArray>{"a"}); // synchronously
        QVERIFY(!pacer.isTimerRunning());

        pacer.offer("b");
        QCOMPARE(shown.size(), 1);
        QVERIFY(pacer.isTimerRunning());
        pacer.offer("c"); // before the tick: replaces b
        QCOMPARE(shown.size(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(shown, (QList<QByteArray>{"a", "c"}), 5000);
        QVERIFY(!pacer.isTimerRunning()); // nothing new: the timer is gone
        QVERIFY(!pacer.hasPending());
    }

    void burstsBetweenTicksShowOnlyTheirNewestFrame() {
        QList<QByteArray> shown;
        FakeClock clock;
        DisplayFramePacer pacer([&](const QByteArray& f) { shown.append(f); },
                                {.interval = 15ms, .clock = &clock});
        pacer.offer("first");
        for (int burst = 0; burst < 4; ++burst) {
            // A burst is offered without running the event loop, so no tick falls inside it.
            for (int i = 0; i < 5; ++i)
                pacer.offer(QByteArray::number(burst * 10 + i));
            QTRY_COMPARE(shown.size(), burst + 2);
            QCOMPARE(shown.last(), QByteArray::number(burst * 10 + 4));
            QTRY_VERIFY(!pacer.isTimerRunning());
        }
    }

    // The wait is what is left of the interval since the last delivery, so frames
    // that come about as fast as the interval, some a little early, all show.
    void laterFrameWaitsOnlyForTheRestOfTheInterval() {
        QList<QByteArray> shown;
        FakeClock clock;
        DisplayFramePacer pacer([&](const QByteArray& f) { shown.append(f); },
                                {.interval = 200ms, .clock = &clock});
        pacer.offer("a");
        clock.advance(200ms); // a whole interval since "a": at once
        pacer.offer("b");
        QCOMPARE(shown, (QList<QByteArray>{"a", "b"}));
        QVERIFY(!pacer.isTimerRunning());

        clock.advance(150ms); // early: waits the remaining 50 ms, not 200
        pacer.offer("c");
        QCOMPARE(shown.size(), 2);
        QVERIFY(pacer.isTimerRunning());
        QVERIFY2(pacer.pendingWait() > 0ms && pacer.pendingWait() <= 50ms,
                 qPrintable(QString::number(pacer.pendingWait().count())));
        QTRY_COMPARE(shown, (QList<QByteArray>{"a", "b", "c"}));

        clock.advance(-1000ms); // a clock set back never waits longer than the interval
        pacer.offer("d");
        QVERIFY(pacer.pendingWait() > 0ms && pacer.pendingWait() <= 200ms);
    }

    // A frame that may already go does not wait for a tick the busy event loop
    // has not run yet: it goes at once, in place of the one the tick would have
    // shown.
    void dueFrameGoesAtOnceWhileATickIsLate() {
        QList<QByteArray> shown;
        FakeClock clock;
        DisplayFramePacer pacer([&](const QByteArray& f) { shown.append(f); },
                                {.interval = 200ms, .clock = &clock});
        pacer.offer("a");
        clock.advance(50ms);
        pacer.offer("b"); // waits for the tick in 150 ms
        QVERIFY(pacer.isTimerRunning());
        clock.advance(200ms); // the tick is due but the loop has not run
        pacer.offer("c");
        QCOMPARE(shown, (QList<QByteArray>{"a", "c"}));
        QVERIFY(!pacer.isTimerRunning());
        QVERIFY(!pacer.hasPending());
    }

    void frameArrivingDuringDeliveryKeepsTheTimer() {
        QList<QByteArray> shown;
        DisplayFramePacer* self = nullptr;
        DisplayFramePacer pacer(
            [&](const QByteArray& f) {
                shown.append(f);
                if (f == "b")
                    self->offer("c"); // new frame while the tick delivers
            },
            {.interval = 10ms});
        self = &pacer;
        pacer.offer("a");
        pacer.offer("b");
        QTRY_COMPARE(shown, (QList<QByteArray>{"a", "b", "c"}));
        QTRY_VERIFY(!pacer.isTimerRunning());
    }

    void resetDropsTheWaitingFrameAndStartsOver() {
        QList<QByteArray> shown;
        FakeClock clock; // stands still: "b" waits however slowly this runs
        DisplayFramePacer pacer([&](const QByteArray& f) { shown.append(f); },
                                {.interval = 10ms, .clock = &clock});
        pacer.offer("a");
        pacer.offer("b");
        QVERIFY(pacer.isTimerRunning());
        pacer.reset();
        QVERIFY(!pacer.isTimerRunning());
        QVERIFY(!pacer.hasPending());
        test::spinFor(40ms);
        QCOMPARE(shown, QList<QByteArray>{"a"});
        pacer.offer("c"); // first frame after a reset: at once
        QCOMPARE(shown, (QList<QByteArray>{"a", "c"}));
    }

    void idlePacerRunsNoTimer() {
        int shown = 0;
        DisplayFramePacer pacer([&](const QByteArray&) { ++shown; }, {.interval = 10ms});
        QVERIFY(!pacer.isTimerRunning());
        pacer.offer("a");
        pacer.offer("b");
        QTRY_COMPARE(shown, 2);
        test::spinFor(50ms);
        QVERIFY(!pacer.isTimerRunning());
        QCOMPARE(shown, 2);
    }
};

QTEST_GUILESS_MAIN(TestDisplayFramePacer)
#include "tst_display_frame_pacer.moc"
