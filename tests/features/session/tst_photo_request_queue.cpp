#include "features/session/photo_request_queue.h"

#include <QtTest>

using namespace ivro;
using Outcome = PhotoRequestQueue::Outcome;

Q_DECLARE_METATYPE(Outcome)

class TestPhotoRequestQueue : public QObject {
    Q_OBJECT

private slots:
    // Presses while one runs or while the source is not ready collapse into one
    // pending photo; the first press on a ready source starts one.
    void requests_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<int>("presses");
        QTest::addColumn<Outcome>("last");
        QTest::addColumn<bool>("inFlight");
        QTest::addColumn<bool>("pending");
        QTest::newRow("idle, ready") << false << true << 1 << Outcome::start << true << false;
        QTest::newRow("idle, not ready")
            << false << false << 1 << Outcome::deferredUntilReady << false << true;
        QTest::newRow("idle, not ready, three")
            << false << false << 3 << Outcome::deferredUntilReady << false << true;
        QTest::newRow("running, ready") << true << true << 1 << Outcome::queuedBehindRunning << true << true;
        QTest::newRow("running, not ready, four")
            << true << false << 4 << Outcome::queuedBehindRunning << true << true;
    }
    void requests() {
        QFETCH(bool, running);
        QFETCH(bool, ready);
        QFETCH(int, presses);
        QFETCH(Outcome, last);
        QFETCH(bool, inFlight);
        QFETCH(bool, pending);
        PhotoRequestQueue queue;
        if (running)
            QCOMPARE(queue.request(true), Outcome::start);
        Outcome outcome{};
        for (int i = 0; i < presses; ++i)
            outcome = queue.request(ready);
        QCOMPARE(outcome, last);
        QCOMPARE(queue.inFlight(), inFlight);
        QCOMPARE(queue.pending(), pending);
    }

    // The running photo's end serves exactly one pending photo, and only while
    // the screen still shows; a photo that ends with none pending serves nothing.
    void finishServesOnePending_data() {
        QTest::addColumn<bool>("pendingBefore");
        QTest::addColumn<bool>("serve");
        QTest::addColumn<bool>("served");
        QTest::addColumn<bool>("pendingAfter");
        QTest::newRow("pending, shown") << true << true << true << false;
        QTest::newRow("pending, gone") << true << false << false << true;
        QTest::newRow("none pending") << false << true << false << false;
    }
    void finishServesOnePending() {
        QFETCH(bool, pendingBefore);
        QFETCH(bool, serve);
        QFETCH(bool, served);
        QFETCH(bool, pendingAfter);
        PhotoRequestQueue queue;
        QCOMPARE(queue.request(true), Outcome::start);
        if (pendingBefore) {
            queue.request(true);
            queue.request(true);
        }
        QCOMPARE(queue.finish(serve), served);
        QVERIFY(!queue.inFlight());
        QCOMPARE(queue.pending(), pendingAfter);
        // The served photo starts as any other; the one after it waits again.
        if (served) {
            QCOMPARE(queue.request(true), Outcome::start);
            QCOMPARE(queue.request(true), Outcome::queuedBehindRunning);
        }
    }

    // A pending photo waits for readiness to be asked again (a press, or the
    // source becoming live), and then starts like a fresh one.
    void deferredStartsOnceReady() {
        PhotoRequestQueue queue;
        QCOMPARE(queue.request(false), Outcome::deferredUntilReady);
        QVERIFY(queue.pending());
        QCOMPARE(queue.request(true), Outcome::start);
        QVERIFY(queue.inFlight());
        QVERIFY(!queue.pending());
    }
};

QTEST_GUILESS_MAIN(TestPhotoRequestQueue)
#include "tst_photo_request_queue.moc"
