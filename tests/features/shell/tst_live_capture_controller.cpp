// ctest-label: unit
#include "fake_live_capture_host.h"
#include "features/shell/live_capture_controller.h"
#include "testlib/test_support.h"

using namespace ivro;
using ivro::test::FakeLiveCaptureHost;

namespace {
// Controller calls as plain values, so that a table row can name the one operation it tests;
// `apply` turns each into the call.
enum class Op {
    setVideoTrue,
    setVideoFalse,
    setPhotoTrue,
    setPhotoFalse,
    toggleVideo,
    togglePhoto,
    hostChanged,
    galleryOpen,
    detach
};
}
// Lets `Op` be stored in a test data column and fetched again; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Op)

class TestLiveCaptureController : public QObject {
    Q_OBJECT

    static void apply(LiveCaptureController& c, FakeLiveCaptureHost& host, Op op) {
        // There is no default case, so an `Op` added without its own case would do nothing and its
        // row would be checked against unchanged menus.
        switch (op) {
        case Op::setVideoTrue:
            c.setVideoMenuOpen(true);
            break;
        case Op::setVideoFalse:
            c.setVideoMenuOpen(false);
            break;
        case Op::setPhotoTrue:
            c.setPhotoMenuOpen(true);
            break;
        case Op::setPhotoFalse:
            c.setPhotoMenuOpen(false);
            break;
        case Op::toggleVideo:
            c.toggleVideoMenu();
            break;
        case Op::togglePhoto:
            c.togglePhotoMenu();
            break;
        case Op::hostChanged:
            c.hostChanged();
            break;
        case Op::galleryOpen:
            c.setGalleryOpen(true);
            break;
        case Op::detach:
            c.detach(&host);
            break;
        }
    }

private slots:
    // Menu rules: which row is open after one operation, from a given state.
    void menuRules_data() {
        // "live" and "saving" describe the host at the moment of the operation, not while the
        // "before" state is set up. At most one "before" column may be true, since opening one row
        // closes the other.
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("videoBefore");
        QTest::addColumn<bool>("photoBefore");
        QTest::addColumn<Op>("op");
        QTest::addColumn<bool>("videoAfter");
        QTest::addColumn<bool>("photoAfter");
        QTest::addColumn<bool>("resetCalled");

        // Opening the video row on a live host also resets the live view; opening the photo row,
        // in the next case, does not.
        QTest::newRow("video opens, closes photo, resets view")
            << true << false << false << true << Op::setVideoTrue << true << false << true;
        QTest::newRow("photo opens, closes video")
            << true << false << true << false << Op::setPhotoTrue << false << true << false;
        // The reset belongs to the change from closed to open, so asking for an already open video
        // row must not disturb the view.
        QTest::newRow("video unchanged: no reset")
            << true << false << true << false << Op::setVideoTrue << true << false << false;
        // Saving is one-sided for the video row: closing is refused here, while opening in the
        // next case still works and still resets the view. The photo row is frozen both ways.
        QTest::newRow("saving keeps video row open")
            << true << true << true << false << Op::setVideoFalse << true << false << false;
        QTest::newRow("saving still opens video row")
            << true << true << false << false << Op::setVideoTrue << true << false << true;
        QTest::newRow("saving ignores photo open")
            << true << true << false << false << Op::setPhotoTrue << false << false << false;
        QTest::newRow("saving ignores photo close")
            << true << true << false << true << Op::setPhotoFalse << false << true << false;
        QTest::newRow("toggle video when live")
            << true << false << false << false << Op::toggleVideo << true << false << true;
        QTest::newRow("toggle video closes")
            << true << false << true << false << Op::toggleVideo << false << false << false;
        // The toggle checks that the host is live, but `setVideoMenuOpen(true)` does not: the last
        // case opens the row on a host that is not live and merely leaves out the reset.
        QTest::newRow("toggle video ignored when not live")
            << false << false << false << false << Op::toggleVideo << false << false << false;
        QTest::newRow("toggle photo ignored while saving")
            << true << true << false << false << Op::togglePhoto << false << false << false;
        QTest::newRow("toggle photo when live")
            << true << false << true << false << Op::togglePhoto << false << true << false;
        // The row was opened while the host was live; the controller notices the loss only when
        // `hostChanged` is called.
        QTest::newRow("not live: hostChanged closes rows")
            << false << false << true << false << Op::hostChanged << false << false << false;
        QTest::newRow("live: hostChanged keeps rows")
            << true << false << false << true << Op::hostChanged << false << true << false;
        QTest::newRow("gallery closes rows")
            << true << false << true << false << Op::galleryOpen << false << false << false;
        QTest::newRow("detach closes rows")
            << true << false << false << true << Op::detach << false << false << false;
        QTest::newRow("not live: no reset on video open")
            << false << false << false << false << Op::setVideoTrue << true << false << false;
    }
    void menuRules() {
        QFETCH(bool, live);
        QFETCH(bool, saving);
        QFETCH(bool, videoBefore);
        QFETCH(bool, photoBefore);
        QFETCH(Op, op);
        QFETCH(bool, videoAfter);
        QFETCH(bool, photoAfter);
        QFETCH(bool, resetCalled);

        LiveCaptureController c;
        FakeLiveCaptureHost host;
        // The host starts out live, whatever the row says, so that the "before" state is set up
        // under the same conditions each time.
        host.live = true;
        c.attach(&host);
        if (videoBefore)
            c.setVideoMenuOpen(true);
        if (photoBefore)
            c.setPhotoMenuOpen(true);
        // Opening the video row during setup already logged a "resetLiveView"; left in place, it
        // would be taken for the tested operation's own.
        host.calls.clear();
        // These are plain field writes that tell the controller nothing, so only the operation
        // below can react to them.
        host.live = live;
        host.saving = saving;

        apply(c, host, op);
        QCOMPARE(c.videoMenuOpen(), videoAfter);
        QCOMPARE(c.photoMenuOpen(), photoAfter);
        QCOMPARE(host.calls.contains("resetLiveView"), resetCalled);
        // Holds for each row of the table: the two menus are never open together.
        QVERIFY(!(c.videoMenuOpen() && c.photoMenuOpen()));
    }

    // Observers run after the current handler returns, once per change.
    void notificationsAreDeferredAndNotCoalesced() {
        // Three calls change something: attaching the host, opening the gallery and opening the
        // media preview. The repeated `setGalleryOpen(true)` does not, so the observer runs 3
        // times, and not before events are processed.
        LiveCaptureController c;
        FakeLiveCaptureHost host;
        int calls = 0;
        c.addObserver([&] { ++calls; });
        c.attach(&host);
        c.setGalleryOpen(true);
        c.setGalleryOpen(true); // unchanged: no notification
        c.setMediaPreviewOpen(true);
        QCOMPARE(calls, 0);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 3);
        c.attach(&host); // same host: nothing
        // Detaching null must not be read as "detach whatever is attached"; the final check
        // confirms that the first host is still there.
        c.detach(nullptr);
        FakeLiveCaptureHost other;
        c.detach(&other); // not attached: nothing
        QCoreApplication::processEvents();
        QCOMPARE(calls, 3);
        QCOMPARE(c.host(), &host);
    }

    void notificationsAfterDisposeAreDropped() {
        LiveCaptureController c;
        int calls = 0;
        c.addObserver([&] { ++calls; });
        c.setSetupFlowChromeHidden(true);
        // The change above has queued a notification that is not yet delivered; disposing must
        // cancel it, so the event loop runs only afterwards.
        c.dispose();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
        // Leaves the flag's value after disposal open: a controller that reports itself disposed
        // passes either way.
        QVERIFY(!c.setupFlowChromeHidden() || c.isDisposed());
    }

    // The controller hands out the attached session's source, and none without one.
    void sourceIsTheAttachedHosts() {
        LiveCaptureController c;
        QCOMPARE(c.source(), nullptr);
        FakeLiveCaptureHost host;
        c.attach(&host);
        // The host is not live here, so the source is handed out on attachment alone, unlike the
        // commands below, which also need it to be live.
        QCOMPARE(c.source(), host.source());
        c.detach(&host);
        QCOMPARE(c.source(), nullptr);
    }

    // Capture commands reach the session only while its source is live.
    void commandsNeedALiveHost() {
        LiveCaptureController c;
        test::runTask(c.takePhoto()); // no host: completes, does nothing
        FakeLiveCaptureHost host;
        c.attach(&host);
        test::runTask(c.takePhoto());
        test::runTask(c.startRecord());
        c.resetLiveView();
        // The host is attached but not live by default, so an empty log shows that all three
        // commands were held back.
        QVERIFY(host.calls.isEmpty());
        // Set without calling `hostChanged`, so the controller has to ask the source at each
        // command and not remember an earlier answer.
        host.live = true;
        test::runTask(c.takePhoto());
        test::runTask(c.startRecord());
        test::runTask(c.pauseRecord());
        test::runTask(c.stopRecord());
        c.resetLiveView();
        // Compares order and count as well. `canPhoto` and `recording` are still false, so being
        // live is the only condition the controller puts on these commands.
        QCOMPARE(host.calls,
                 QStringList({"takePhoto", "startRecord", "pauseRecord", "stopRecord", "resetLiveView"}));
    }
};

QTEST_GUILESS_MAIN(TestLiveCaptureController)
#include "tst_live_capture_controller.moc"
