// ctest-label: ui
#include "fake_live_capture_host.h"
#include "features/about/about_panel.h"
#include "features/camera/live_view_transform.h"
#include "features/shell/app_shell.h"
#include "features/shell/page_stack.h"
#include "features/shell/shell_keys.h"
#include "testlib/test_support.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace ivro;
using ivro::test::FakeLiveCaptureHost;

// Tests the shell's keyboard handling twice. First shellKeyAction is called as a plain function,
// once per table row of key, modifiers and KeyState, so each rule is checked without a window.
// Then keys are sent to a real AppShell whose controller is attached to a fake capture host, and
// the test reads the effect from the host's call list, the transform and the page stack. The
// metatype declarations let KeyState and KeyAction travel through the table's columns.
Q_DECLARE_METATYPE(ivro::KeyAction)
Q_DECLARE_METATYPE(ivro::KeyState)

namespace {
// The baseline for the live rows: on the live page, with a source that can pause, and every other
// field at its default. Rows derive their state from it by changing as little as possible, so a
// failing row points at the changed field.
KeyState liveState() {
    KeyState s;
    s.page = ShellPage::live;
    s.live = true;
    s.supportsPause = true;
    return s;
}
// Takes the state by value, so the change is made on a copy and the shared baselines stay as they
// were. Calls can build on each other.
KeyState with(KeyState s, const std::function<void(KeyState&)>& change) {
    change(s);
    return s;
}
} // namespace

class TestShellKeys : public QObject {
    Q_OBJECT
private slots:
    // Key → action per page and state, and every case where a key must do nothing.
    void theKeyTable_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<KeyState>("state");
        QTest::addColumn<KeyAction>("action");
        // Kept as int because the columns are int: QTest checks the type of each streamed value
        // against its column. The int(...) casts around keys and modifiers in the rows are there
        // for the same reason.
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
        const KeyState live = liveState();
        const KeyState recording = with(live, [](KeyState& s) { s.recording = true; });
        // Built on recording, so both flags are set. A paused recording still counts as a
        // recording, which is why S stops it.
        const KeyState paused = with(recording, [](KeyState& s) { s.paused = true; });
        // Recording stays true here too, so the rows with this state show that saving wins over
        // recording: S, which would otherwise stop, does nothing.
        const KeyState saving = with(recording, [](KeyState& s) { s.saving = true; });
        const KeyState covered = with(live, [](KeyState& s) { s.covered = true; });
        const KeyState typing = with(live, [](KeyState& s) { s.textField = true; });
        const KeyState notLive = with(live, [](KeyState& s) {
            s.live = false;
            s.page = ShellPage::instructions;
        });
        // All defaults. The rows named after the source choice rely on this being KeyState's
        // starting page.
        const KeyState choice{};
        const KeyState gallery = with(choice, [](KeyState& s) { s.page = ShellPage::gallery; });
        const KeyState preview = with(choice, [](KeyState& s) { s.page = ShellPage::preview; });
        const KeyState full = with(live, [](KeyState& s) { s.fullScreen = true; });

        QTest::newRow("Space takes a photo when live")
            << int(Qt::Key_Space) << none << live << KeyAction::takePhoto;
        QTest::newRow("Space: not live") << int(Qt::Key_Space) << none << notLive << KeyAction::none;
        QTest::newRow("Space: recording") << int(Qt::Key_Space) << none << recording << KeyAction::none;
        QTest::newRow("Space: covered page") << int(Qt::Key_Space) << none << covered << KeyAction::none;
        QTest::newRow("Space: text field") << int(Qt::Key_Space) << none << typing << KeyAction::none;
        // The session is still live underneath, so the live flag alone must not be enough for a
        // photo; the page on top counts too.
        QTest::newRow("Space: gallery over the live page")
            << int(Qt::Key_Space) << none << with(live, [](KeyState& s) { s.page = ShellPage::gallery; })
            << KeyAction::none;
        QTest::newRow("R records") << int(Qt::Key_R) << none << live << KeyAction::record;
        // Starting and resuming share one action. R is refused only in between, when recording is
        // set and paused is not.
        QTest::newRow("R resumes") << int(Qt::Key_R) << none << paused << KeyAction::record;
        QTest::newRow("R: already recording") << int(Qt::Key_R) << none << recording << KeyAction::none;
        QTest::newRow("R: not live") << int(Qt::Key_R) << none << notLive << KeyAction::none;
        QTest::newRow("P pauses") << int(Qt::Key_P) << none << recording << KeyAction::pause;
        QTest::newRow("P: paused already") << int(Qt::Key_P) << none << paused << KeyAction::none;
        QTest::newRow("P: source cannot pause")
            << int(Qt::Key_P) << none << with(recording, [](KeyState& s) { s.supportsPause = false; })
            << KeyAction::none;
        QTest::newRow("P: not recording") << int(Qt::Key_P) << none << live << KeyAction::none;
        QTest::newRow("S stops") << int(Qt::Key_S) << none << recording << KeyAction::stop;
        QTest::newRow("S stops a paused one") << int(Qt::Key_S) << none << paused << KeyAction::stop;
        QTest::newRow("S: saving") << int(Qt::Key_S) << none << saving << KeyAction::none;
        QTest::newRow("S: not recording") << int(Qt::Key_S) << none << live << KeyAction::none;
        QTest::newRow("G opens from the source choice")
            << int(Qt::Key_G) << none << choice << KeyAction::toggleGallery;
        QTest::newRow("G opens from live") << int(Qt::Key_G) << none << live << KeyAction::toggleGallery;
        QTest::newRow("G closes") << int(Qt::Key_G) << none << gallery << KeyAction::toggleGallery;
        // A recording blocks opening the gallery from the live page but not closing it; otherwise
        // the user could not get back to the recording with the same key.
        QTest::newRow("G closes over a recording")
            << int(Qt::Key_G) << none << with(recording, [](KeyState& s) { s.page = ShellPage::gallery; })
            << KeyAction::toggleGallery;
        QTest::newRow("G: not over a recording") << int(Qt::Key_G) << none << recording << KeyAction::none;
        QTest::newRow("G: saving") << int(Qt::Key_G) << none << saving << KeyAction::none;
        QTest::newRow("G: preview") << int(Qt::Key_G) << none << preview << KeyAction::none;
        QTest::newRow("G: text field") << int(Qt::Key_G) << none << typing << KeyAction::none;
        // Typing + needs Shift on many layouts, and the keypad sends its own modifier. Neither may
        // block the key, unlike Ctrl or Alt in the rows further down.
        QTest::newRow("+ zooms in") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << live
                                    << KeyAction::zoomIn;
        QTest::newRow("keypad + zooms in")
            << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << live << KeyAction::zoomIn;
        QTest::newRow("= zooms in") << int(Qt::Key_Equal) << none << live << KeyAction::zoomIn;
        QTest::newRow("- zooms out") << int(Qt::Key_Minus) << none << live << KeyAction::zoomOut;
        QTest::newRow("[ turns left") << int(Qt::Key_BracketLeft) << none << live << KeyAction::turnLeft;
        QTest::newRow("] turns right") << int(Qt::Key_BracketRight) << none << live << KeyAction::turnRight;
        QTest::newRow("]: recording (tools are off)")
            << int(Qt::Key_BracketRight) << none << recording << KeyAction::none;
        QTest::newRow("+: not live") << int(Qt::Key_Plus) << none << notLive << KeyAction::none;
        QTest::newRow("F11 on the live page")
            << int(Qt::Key_F11) << none << live << KeyAction::toggleFullScreen;
        QTest::newRow("F11 on the preview")
            << int(Qt::Key_F11) << none << preview << KeyAction::toggleFullScreen;
        QTest::newRow("F11 while recording")
            << int(Qt::Key_F11) << none << recording << KeyAction::toggleFullScreen;
        // F11 types no text, so a focused text field does not hold it back as it does Space or G.
        QTest::newRow("F11 in a text field")
            << int(Qt::Key_F11) << none << typing << KeyAction::toggleFullScreen;
        QTest::newRow("F11: source choice") << int(Qt::Key_F11) << none << choice << KeyAction::none;
        // Entering full screen depends on the page, leaving it does not. With the same page and
        // fullScreen false, the row above expects nothing.
        QTest::newRow("F11 leaves anywhere")
            << int(Qt::Key_F11) << none << with(choice, [](KeyState& s) { s.fullScreen = true; })
            << KeyAction::toggleFullScreen;
        QTest::newRow("F11: covered") << int(Qt::Key_F11) << none << covered << KeyAction::none;
        QTest::newRow("Esc leaves full screen first")
            << int(Qt::Key_Escape) << none << full << KeyAction::leaveFullScreen;
        // No action here means the table does not claim Escape outside full screen.
        QTest::newRow("Esc otherwise goes back") << int(Qt::Key_Escape) << none << live << KeyAction::none;
        QTest::newRow("Ctrl+Q quits") << int(Qt::Key_Q) << ctrl << recording << KeyAction::quit;
        QTest::newRow("Ctrl+Q in a text field") << int(Qt::Key_Q) << ctrl << typing << KeyAction::quit;
        // A covering panel blocks even quitting, although a text field and a running recording do
        // not.
        QTest::newRow("Ctrl+Q: covered") << int(Qt::Key_Q) << ctrl << covered << KeyAction::none;
        QTest::newRow("Q alone") << int(Qt::Key_Q) << none << live << KeyAction::none;
        QTest::newRow("Ctrl+S is not S") << int(Qt::Key_S) << ctrl << recording << KeyAction::none;
        QTest::newRow("Alt+Space is not Space")
            << int(Qt::Key_Space) << int(Qt::AltModifier) << live << KeyAction::none;
        QTest::newRow("F1 lists the keys") << int(Qt::Key_F1) << none << choice << KeyAction::showKeys;
        QTest::newRow("F1: covered (the panel closes itself)")
            << int(Qt::Key_F1) << none << covered << KeyAction::none;
    }
    void theKeyTable() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(KeyState, state);
        QFETCH(KeyAction, action);
        // Turns the int column back into Qt's flag type; the enum and flags were stored as int
        // only for the table.
        QCOMPARE(shellKeyAction(key, Qt::KeyboardModifiers(modifiers), state), action);
    }

    // Through the real shell: keys reach the live session, full screen on and
    // off keeps the recording and the transform, and a covering panel or a text
    // field keeps the keys from the page.
    void keysDriveTheShellsLiveSession() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* shell = new AppShell(std::make_shared<AppContext>());
        layout->addWidget(shell);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* session = new QWidget;
        auto* field = new QLineEdit(session);
        // A plain widget stands in for the live page. It holds a text field so that focus can
        // later move between page and field without changing the page.
        shell->navigator()->push(session);
        LiveViewTransform transform;
        FakeLiveCaptureHost host;
        host.live = host.canPhoto = true;
        host.transform = &transform;
        shell->controller()->attach(&host);
        window.activateWindow();
        // Focus goes to the page and away from the line edit, because a focused text field would
        // keep Space from taking a photo.
        session->setFocus();

        QTest::keyClick(&window, Qt::Key_Space);
        QTest::keyClick(&window, Qt::Key_BracketRight);
        QTest::keyClick(&window, Qt::Key_Plus);
        // Waits with the event loop running until the call is recorded, so the check does not
        // depend on the call being made during the key press itself.
        QTRY_COMPARE(host.calls, QStringList{"takePhoto"});
        QCOMPARE(transform.quarterTurns(), 1);
        // One press each on a fresh transform: one quarter turn and a scale of 1.25.
        QCOMPARE(transform.scale(), 1.25);

        // Set directly on the fake, because S acts only during a recording and R is not under test
        // here.
        host.recording = true;
        QTest::keyClick(&window, Qt::Key_F11);
        QVERIFY(window.isFullScreen());
        QTest::keyClick(&window, Qt::Key_S);
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isFullScreen());
        QTRY_COMPARE(host.calls, QStringList({"takePhoto", "stopRecord"}));
        QCOMPARE(transform.quarterTurns(), 1);
        // Escape was used up by leaving full screen. Had it also gone back, the session page would
        // no longer be on top.
        QCOMPARE(shell->navigator()->top(), session);
        host.recording = false;

        field->setFocus();
        // Sent to the field itself, where the space must arrive as text. That it took no photo is
        // shown by the call count at the end.
        QTest::keyClick(field, Qt::Key_Space);
        QCOMPARE(field->text(), QString(" "));
        session->setFocus();
        QTest::keyClick(&window, Qt::Key_F1);
        QVERIFY(AboutPanel::openOver(&window));
        // Goes to whichever widget has focus after the panel opened, as a real key press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // Nothing can be awaited when the expected result is no call, so a late one gets 20 ms to
        // show up. The count must still be 2: takePhoto and stopRecord.
        test::spinFor(std::chrono::milliseconds(20));
        QCOMPARE(host.calls.size(), 2);
        // Locals are destroyed in reverse order, so host and transform go before the window and
        // its shell. Detaching first keeps the controller from holding a host that is gone.
        shell->controller()->detach(&host);
    }
};

QTEST_MAIN(TestShellKeys)
#include "tst_shell_keys.moc"
