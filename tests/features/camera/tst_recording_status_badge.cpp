// ctest-label: ui
#include "features/camera/recording_status_badge.h"
#include "testlib/test_support.h"

#include <QWidget>
#include <QtTest>

using namespace ivro;
using namespace std::chrono_literals;

// Checks a recording badge's elapsed-time text, its blinking marker and its scaling with the
// window. The time formatting is called as a static function over a data table, while the other
// tests build real badges and read back their text, opacity and size. The blink and size tests put
// the badge in a shown 360 by 760 window. Blinking runs in real time, so that test waits for
// ranges of opacity rather than for exact moments.
class TestRecordingStatusBadge : public QObject {
    Q_OBJECT
private slots:
    void formatElapsed_data();
    void formatElapsed();
    void textFollowsPausedState();
    void blinksOnlyWhileRecording();
    void sizeFollowsScale();
};

void TestRecordingStatusBadge::formatElapsed_data() {
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("text");
    // The rows cast to qint64 because QTest checks each streamed value against its column's type,
    // and a plain int would not match.
    QTest::newRow("zero") << qint64(0) << "0:00";
    QTest::newRow("seven seconds") << qint64(7'000'000) << "0:07";
    QTest::newRow("just under a second shows 0") << qint64(999'999) << "0:00";
    // Fractions are cut off, not rounded: 59.999999 s stays 0:59, where rounding would give 1:00.
    QTest::newRow("just under a minute") << qint64(59'999'999) << "0:59";
    QTest::newRow("a minute") << qint64(60'000'000) << "1:00";
    QTest::newRow("12:34") << qint64(754'000'000) << "12:34";
    QTest::newRow("75 minutes, no hour field") << qint64(75LL * 60 * 1'000'000) << "75:00";
    // 3661 s is 61 * 60 + 1, so minutes run past 59 and the seconds keep two digits.
    QTest::newRow("3661 seconds") << qint64(3'661'000'000) << "61:01";
    QTest::newRow("negative shows zero") << qint64(-5'000'000) << "0:00";
}

void TestRecordingStatusBadge::formatElapsed() {
    QFETCH(qint64, micros);
    QFETCH(QString, text);
    QCOMPARE(RecordingStatusBadge::formatElapsed(Micros(micros)), text);
}

void TestRecordingStatusBadge::textFollowsPausedState() {
    RecordingStatusBadge badge(Micros(7'000'000), false);
    QCOMPARE(badge.text(), QStringLiteral("REC 0:07"));
    // The time is set before pausing, so the next check shows that a pause changes the word and
    // keeps the 12 seconds.
    badge.setElapsed(12s);
    badge.setPaused(true);
    QCOMPARE(badge.text(), QStringLiteral("PAUSED 0:12"));
    badge.setPaused(false);
    badge.setElapsed(3661s);
    QCOMPARE(badge.text(), QStringLiteral("REC 61:01"));
}

void TestRecordingStatusBadge::blinksOnlyWhileRecording() {
    QWidget window;
    window.resize(360, 760);
    // The window is the parent and deletes this badge when it goes out of scope.
    auto* badge = new RecordingStatusBadge(Micros(0), false, &window);
    window.show();
    QVERIFY(badge->isBlinking());
    // The dot fades between 0.2 and 1 and back, 800 ms each way: watched until
    // it has been near both ends, however many turns a slow machine needs to be
    // looked at there.
    double lowest = 1.0;
    double highest = 0.0;
    // The limits lie inside the 0.2 to 1 range, so no sample has to hit an end exactly. 20 s
    // leaves room for about twelve full fades of 1.6 s.
    const bool bothEnds = QTest::qWaitFor(
        [&] {
            lowest = std::min(lowest, badge->markerOpacity());
            highest = std::max(highest, badge->markerOpacity());
            return lowest < 0.35 && highest > 0.85;
        },
        20000);
    QVERIFY2(bothEnds, qPrintable(QString("%1 to %2").arg(lowest).arg(highest)));
    // The 1e-9 allows for floating-point rounding only.
    QVERIFY2(lowest >= 0.2 - 1e-9, qPrintable(QString::number(lowest)));
    QVERIFY2(highest <= 1.0 + 1e-9, qPrintable(QString::number(highest)));

    // Paused: steady at full strength.
    badge->setPaused(true);
    QVERIFY(!badge->isBlinking());
    QCOMPARE(badge->markerOpacity(), 1.0);
    // 300 ms is over a third of one fade, long enough for a fade still running to show.
    test::spinFor(300ms);
    QCOMPARE(badge->markerOpacity(), 1.0);

    // Resumed: blinking again; a repeated "not paused" does not restart it.
    badge->setPaused(false);
    QVERIFY(badge->isBlinking());
    test::spinFor(300ms);
    // No events are processed between the two readings, so only a restart by setPaused could
    // change the opacity.
    const double before = badge->markerOpacity();
    badge->setPaused(false);
    QCOMPARE(badge->markerOpacity(), before);

    // Created paused: never blinks.
    RecordingStatusBadge paused(Micros(12'000'000), true, &window);
    QVERIFY(!paused.isBlinking());
    QCOMPARE(paused.text(), QStringLiteral("PAUSED 0:12"));
}

void TestRecordingStatusBadge::sizeFollowsScale() {
    QWidget window;
    window.resize(360, 760);
    auto* badge = new RecordingStatusBadge(Micros(754'000'000), false, &window);
    window.show();
    const QSize atOne = badge->size();
    // 6 + 6 padding around a 14-pixel text line.
    QVERIFY2(atOne.height() >= 26 && atOne.height() <= 32, qPrintable(QString::number(atOne.height())));
    window.resize(720, 1520);
    // Both window sides double, so the badge should too, give or take pixel rounding. The new size
    // may arrive with later events, hence the retry.
    QTRY_VERIFY(qAbs(badge->height() - 2 * atOne.height()) <= 2);
    QVERIFY(qAbs(badge->width() - 2 * atOne.width()) <= 4);
}

QTEST_MAIN(TestRecordingStatusBadge)
#include "tst_recording_status_badge.moc"
