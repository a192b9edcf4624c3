// ctest-label: ui
#include "fake_live_capture_host.h"
#include "features/shell/app_shell.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/logo_screen.h"
#include "features/shell/page_stack.h"
#include "features/shell/source_choice_screen.h"
#include "features/shell/video_saving_overlay.h"
#include "testlib/test_support.h"

#include <QAbstractButton>

using namespace ivro;
using ivro::test::FakeLiveCaptureHost;
using namespace std::chrono_literals;

namespace {

// Presses a capture-bar button the way a user would.
bool press(AppShell& shell, const char* name) {
    // Looks the button up by object name below the bar. A missing, hidden or disabled button gives
    // false instead of a click, so QVERIFY(press(...)) also asserts that a user could have pressed
    // it.
    auto* button = shell.captureBar()->findChild<QWidget*>(name);
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    return true;
}

// isVisibleTo asks whether the button would show if the bar did, so the answer does not depend on
// the bar itself being on screen.
bool enabled(AppShell& shell, const char* name) {
    auto* button = shell.captureBar()->findChild<QWidget*>(name);
    return button && button->isVisibleTo(shell.captureBar()) && button->isEnabled();
}

// Ignores the enabled state. A button inside a hidden row counts as not shown, because isVisibleTo
// checks the parents up to the bar.
bool shown(AppShell& shell, const char* name) {
    auto* button = shell.captureBar()->findChild<QWidget*>(name);
    return button && button->isVisibleTo(shell.captureBar());
}

// Records how the gallery page factory was used. photosTab stays empty until the first build, so
// "opened on the videos tab" (false) differs from "never opened".
struct GalleryProbe {
    int built = 0;
    std::optional<bool> photosTab;
};

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT

    GalleryProbe gallery;
    // The controller is given the address of host, and members are destroyed in reverse order,
    // host first. cleanup() therefore resets the shell while host still exists.
    std::unique_ptr<AppShell> shell;
    FakeLiveCaptureHost host;

    // The second pass lets work queued during the first one run before the test checks anything.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    // Runs before every test function and data row. No shell exists at this point, so replacing
    // host cannot disturb an attached controller.
    void init() {
        gallery = {};
        host = {};
        auto app = std::make_shared<AppContext>();
        // The page is created without a parent and handed to the shell; the probe keeps only the
        // count and the tab, never the pointer.
        app->galleryPage = [this](bool photosTab) {
            ++gallery.built;
            gallery.photosTab = photosTab;
            auto* page = new QWidget;
            page->setObjectName("galleryPage");
            return page;
        };
        shell = std::make_unique<AppShell>(app);
        shell->resize(1280, 720);
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
    }
    void cleanup() { shell.reset(); }

    void startsOnSourceChoiceWithOnlyGalleryUsable() {
        QVERIFY(qobject_cast<SourceChoiceScreen*>(shell->navigator()->top()));
        QVERIFY(enabled(*shell, "galleryButton"));
        QVERIFY(!enabled(*shell, "photoButton"));
        QVERIFY(!enabled(*shell, "videoButton"));
        QVERIFY(!shell->savingOverlay());
    }

    void galleryEnablesPhotoAndVideoWhichOnlyCloseIt() {
        QVERIFY(press(*shell, "galleryButton"));
        settle();
        QVERIFY(shell->galleryRouteOpen());
        QVERIFY(shell->controller()->galleryOpen());
        QCOMPARE(shell->navigator()->topName(), QString("/gallery"));
        // No video row was open when Gallery was pressed, so the photos tab is expected.
        QCOMPARE(gallery.photosTab, std::optional<bool>(true));
        QVERIFY(enabled(*shell, "photoButton"));
        QVERIFY(enabled(*shell, "videoButton"));
        QVERIFY(press(*shell, "photoButton"));
        settle();
        QVERIFY(!shell->galleryRouteOpen());
        QVERIFY(!shell->controller()->galleryOpen());
        QVERIFY(!shell->controller()->photoMenuOpen()); // nothing live: no row opens
        QVERIFY(qobject_cast<SourceChoiceScreen*>(shell->navigator()->top()));
        // Back on the source choice with nothing live, Photo is off again, just as at the start.
        QVERIFY(!enabled(*shell, "photoButton"));
    }

    // With the video row open, Gallery opens on the videos tab and closes the row;
    // Video then closes the gallery, reopens the row and resets the view.
    void videoRowRoundTripThroughGallery() {
        host.live = true;
        // The fields are filled in before attach(), so the controller finds them in place; a
        // change made after that has to be announced with hostChanged().
        host.canPhoto = true;
        shell->controller()->attach(&host);
        settle();
        QVERIFY(press(*shell, "videoButton"));
        settle();
        QVERIFY(shell->controller()->videoMenuOpen());
        QVERIFY(shown(*shell, "recordButton"));
        // Drops whatever was logged while the row first opened, so the final comparison covers the
        // gallery round trip alone.
        host.calls.clear();

        QVERIFY(press(*shell, "galleryButton"));
        settle();
        QCOMPARE(gallery.photosTab, std::optional<bool>(false));
        QVERIFY(!shell->controller()->videoMenuOpen());
        QVERIFY(!shown(*shell, "recordButton"));

        QVERIFY(press(*shell, "videoButton"));
        settle();
        QVERIFY(!shell->galleryRouteOpen());
        QVERIFY(shell->controller()->videoMenuOpen());
        QVERIFY(shown(*shell, "recordButton"));
        // Comparing the whole list also proves that reopening the row started no recording.
        QCOMPARE(host.calls, QStringList({"resetLiveView"}));
    }

    void galleryDoesNothingWhileRecordingOrSaving_data() {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("saving");
        QTest::newRow("recording") << true << false;
        // Saving is tested on top of recording, and busy is set along with it below; the first row
        // has recording alone.
        QTest::newRow("saving") << true << true;
    }
    void galleryDoesNothingWhileRecordingOrSaving() {
        QFETCH(bool, recording);
        QFETCH(bool, saving);
        host.live = true;
        host.recording = recording;
        host.saving = saving;
        host.busy = saving;
        shell->controller()->attach(&host);
        settle();
        // The button is disabled; even a direct call must not open the gallery.
        QVERIFY(!enabled(*shell, "galleryButton"));
        // Calls the slot by name, past the disabled button. The direct connection runs it at once,
        // before settle().
        QMetaObject::invokeMethod(shell.get(), "_openOrCloseGallery", Qt::DirectConnection);
        settle();
        QCOMPARE(gallery.built, 0);
        QVERIFY(!shell->galleryRouteOpen());
        QCOMPARE(bool(shell->savingOverlay()), saving);
    }

    void barHidesForPreviewAndSetupFlow() {
        LiveCaptureController* c = shell->controller();
        // Each flag is checked while the other is off, which shows that either one hides the bar
        // by itself.
        c->setMediaPreviewOpen(true);
        settle();
        QVERIFY(!shell->captureBar()->isVisible());
        c->setMediaPreviewOpen(false);
        c->setSetupFlowChromeHidden(true);
        settle();
        QVERIFY(!shell->captureBar()->isVisible());
        c->setSetupFlowChromeHidden(false);
        settle();
        QVERIFY(shell->captureBar()->isVisible());
    }

    void rowsCloseWhenTheSourceDropsOutOfLive() {
        host.live = true;
        shell->controller()->attach(&host);
        settle();
        QVERIFY(press(*shell, "videoButton"));
        settle();
        QVERIFY(shown(*shell, "recordButton"));
        // Changing the field notifies nobody; the row closes once hostChanged() has the controller
        // look at the host again.
        host.live = false;
        shell->controller()->hostChanged();
        settle();
        QVERIFY(!shell->controller()->videoMenuOpen());
        QVERIFY(!shown(*shell, "recordButton"));
    }

    void savingOverlayFollowsTheHost() {
        host.live = true;
        host.recording = true;
        host.busy = true;
        host.saving = true;
        host.progress = 0.5;
        shell->controller()->attach(&host);
        settle();
        QVERIFY(shell->savingOverlay());
        // The overlay has to cover the whole shell, capture bar included.
        QCOMPARE(shell->savingOverlay()->geometry(), shell->rect());
        // busy stays true here, so the overlay must go away even though the host still reports
        // itself busy.
        host.saving = false;
        host.recording = false;
        shell->controller()->hostChanged();
        settle();
        QVERIFY(!shell->savingOverlay());
    }
};

// The splash gives way to the shell exactly once: after its time, or at the first tap.
class TestLogoScreen : public QObject {
    Q_OBJECT
private slots:
    void tapReplacesOnceAndTheTimerNeverFiresAgain() {
        PageStack root;
        root.resize(800, 600);
        auto* logo = new LogoScreen(std::make_shared<AppContext>(), 100ms);
        root.push(logo);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QTest::mouseClick(logo, Qt::LeftButton);
        QVERIFY(qobject_cast<AppShell*>(root.top()));
        // Keeps the exact page, since a second replacement would also put an AppShell on top and a
        // type check would miss it.
        QWidget* shellPage = root.top();
        QTest::mouseClick(logo, Qt::LeftButton); // the splash is on its way out
        // Waits well past the 100 ms splash time, so a timer left running would have fired by now.
        // Depth 1 then shows that the splash was replaced, not covered.
        test::spinFor(250ms);
        QCOMPARE(root.top(), shellPage);
        QCOMPARE(root.depth(), 1);
    }

    void timerReplacesAfterItsDuration() {
        PageStack root;
        root.resize(800, 600);
        root.push(new LogoScreen(std::make_shared<AppContext>(), 50ms));
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QVERIFY(!qobject_cast<AppShell*>(root.top()));
        // Keeps running the event loop and checking until the shell appears or the macro times
        // out, so the test does not depend on exact timer accuracy.
        QTRY_VERIFY(qobject_cast<AppShell*>(root.top()));
        QCOMPARE(root.depth(), 1);
    }
};

// Written by hand because QTEST_MAIN runs a single test class. qExec returns zero on success, and
// OR keeps a failure from either run: 2 failures then 0 still gives 2, though 2 and 1 give 3 only
// as a mask, not as a count to rely on.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = 0;
    TestAppShell shellTests;
    status |= QTest::qExec(&shellTests, argc, argv);
    TestLogoScreen logoTests;
    status |= QTest::qExec(&logoTests, argc, argv);
    return status;
}
#include "tst_app_shell.moc"
