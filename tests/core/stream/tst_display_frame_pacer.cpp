// ctest-label: unit
#include "core/stream/display_frame_pacer.h"
#include "testlib/test_support.h"

#include <QtTest>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// A pacer on a clock that moves only when told to, and what it has shown. The
// ticks are real timers: a test that needs "not yet" runs no event loop before
// it looks.
struct Paced {
    explicit Paced(std::chrono::milliseconds interval)
        : pacer([this](const QByteArray& f) { shown.append(f); }, {.interval = interval, .clock = &clock}) {}
    FakeClock clock;
    QList<QByteArray> shown;
    DisplayFramePacer pacer;
};

} // namespace

class TestDisplayFramePacer : public QObject {
    Q_OBJECT
private slots:
    void defaultIntervalIs33Milliseconds() {
        QCOMPARE(DisplayFramePacerTimings{}.interval, 33ms);
        QCOMPARE(DisplayFramePacer({}).interval(), 33ms);
    }

    void firstFrameAtOnceThenNewestAtTheTick() {
        Paced p(200ms); // the clock stands still: every later frame waits a whole interval
        p.pacer.offer("a");
        QCOMPARE(p.shown, QList<QByteArray>{"a"}); // synchronously
        QVERIFY(!p.pacer.isTimerRunning());

        p.pacer.offer("b");
        QCOMPARE(p.shown.size(), 1);
        QVERIFY(p.pacer.isTimerRunning());
        p.pacer.offer("c"); // before the tick: replaces b
        QCOMPARE(p.shown.size(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(p.shown, (QList<QByteArray>{"a", "c"}), 5000);
        QVERIFY(!p.pacer.isTimerRunning()); // nothing new: the timer is gone
        QVERIFY(!p.pacer.hasPending());
    }

    void burstsBetweenTicksShowOnlyTheirNewestFrame() {
        Paced p(15ms);
        p.pacer.offer("first");
        for (int burst = 0; burst < 4; ++burst) {
            // A burst is offered without running the event loop, so no tick falls inside it.
            for (int i = 0; i < 5; ++i)
                p.pacer.offer(QByteArray::number(burst * 10 + i));
            QTRY_COMPARE(p.shown.size(), burst + 2);
            QCOMPARE(p.shown.last(), QByteArray::number(burst * 10 + 4));
            QTRY_VERIFY(!p.pacer.isTimerRunning());
        }
    }

    // The wait is what is left of the interval since the last delivery, so frames
    // that come about as fast as the interval, some a little early, all show.
    void laterFrameWaitsOnlyForTheRestOfTheInterval() {
        Paced p(200ms);
        p.pacer.offer("a");
        p.clock.advance(200ms); // a whole interval since "a": at once
        p.pacer.offer("b");
        QCOMPARE(p.shown, (QList<QByteArray>{"a", "b"}));
        QVERIFY(!p.pacer.isTimerRunning());

        p.clock.advance(150ms); // early: waits the remaining 50 ms, not 200
        p.pacer.offer("c");
        QCOMPARE(p.shown.size(), 2);
        QVERIFY(p.pacer.isTimerRunning());
        QVERIFY2(p.pacer.pendingWait() > 0ms && p.pacer.pendingWait() <= 50ms,
                 qPrintable(QString::number(p.pacer.pendingWait().count())));
        QTRY_COMPARE(p.shown, (QList<QByteArray>{"a", "b", "c"}));

        p.clock.advance(-1000ms); // a clock set back never waits longer than the interval
        p.pacer.offer("d");
        QVERIFY(p.pacer.pendingWait() > 0ms && p.pacer.pendingWait() <= 200ms);
    }

    // A frame that may already go does not wait for a tick the busy event loop
    // has not run yet: it goes at once, in place of the one the tick would have
    // shown.
    void dueFrameGoesAtOnceWhileATickIsLate() {
        Paced p(200ms);
        p.pacer.offer("a");
        p.clock.advance(50ms);
        p.pacer.offer("b"); // waits for the tick in 150 ms
        QVERIFY(p.pacer.isTimerRunning());
        p.clock.advance(200ms); // the tick is due but the loop has not run
        p.pacer.offer("c");
        QCOMPARE(p.shown, (QList<QByteArray>{"a", "c"}));
        QVERIFY(!p.pacer.isTimerRunning());
        QVERIFY(!p.pacer.hasPending());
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
        Paced p(10ms); // "b" waits however slowly this runs
        p.pacer.offer("a");
        p.pacer.offer("b");
        QVERIFY(p.pacer.isTimerRunning());
        p.pacer.reset();
        QVERIFY(!p.pacer.isTimerRunning());
        QVERIFY(!p.pacer.hasPending());
        test::spinFor(40ms);
        QCOMPARE(p.shown, QList<QByteArray>{"a"});
        p.pacer.offer("c"); // first frame after a reset: at once
        QCOMPARE(p.shown, (QList<QByteArray>{"a", "c"}));
    }

    void idlePacerRunsNoTimer() {
        Paced p(10ms);
        QVERIFY(!p.pacer.isTimerRunning());
        p.pacer.offer("a");
        p.pacer.offer("b");
        QTRY_COMPARE(p.shown.size(), 2);
        test::spinFor(50ms);
        QVERIFY(!p.pacer.isTimerRunning());
        QCOMPARE(p.shown.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDisplayFramePacer)
#include "tst_display_frame_pacer.moc"
