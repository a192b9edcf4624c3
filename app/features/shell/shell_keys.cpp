/*
 * Turns key presses and double clicks in the shell's window into actions on the shell, its capture
 * controller and the live picture. An application-wide event filter sees a press before the widget
 * does, takes a fresh snapshot with state(), looks the key up in shellKeyAction() and hands the
 * answer to perform(). What perform() returns becomes the filter's result: true swallows the
 * event, false lets it travel on. The table reads the snapshot alone, so deciding what a key means
 * touches no widget.
 */
#include "features/shell/shell_keys.h"

#include "core/support/spawn.h"
#include "features/camera/live_view_transform.h"
#include "features/shell/about_entry.h"
#include "features/shell/app_shell.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/page_stack.h"
#include "features/shell/source_choice_screen.h"
#include "features/shell/video_saving_overlay.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ivro {

namespace {

bool picturePage(ShellPage page) {
    return page == ShellPage::live || page == ShellPage::preview;
}

// The live picture's own keys: only while it is live and the tools are usable
// (they are not while a video is recorded or saved).
KeyAction liveKey(int key, const KeyState& s) {
    // The page is tested besides live because a gallery opened over a running camera leaves live
    // true, and Space must then stay with the gallery.
    if (s.page != ShellPage::live || !s.live || s.saving)
        return KeyAction::none;
    switch (key) {
    case Qt::Key_Space:
        return s.recording ? KeyAction::none : KeyAction::takePhoto;
    case Qt::Key_R:
        return !s.recording || s.paused ? KeyAction::record : KeyAction::none;
    case Qt::Key_P:
        return s.recording && !s.paused && s.supportsPause ? KeyAction::pause : KeyAction::none;
    case Qt::Key_S:
        return s.recording ? KeyAction::stop : KeyAction::none;
    }
    // Zooming and turning are barred for the whole recording, paused or not.
    if (s.recording)
        return KeyAction::none;
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return KeyAction::zoomIn;
    case Qt::Key_Minus:
        return KeyAction::zoomOut;
    case Qt::Key_BracketLeft:
        return KeyAction::turnLeft;
    case Qt::Key_BracketRight:
        return KeyAction::turnRight;
    }
    return KeyAction::none;
}

} // namespace

KeyAction shellKeyAction(int key, Qt::KeyboardModifiers modifiers, const KeyState& s) {
    // Comes first, so a covered page takes no shortcut at all, not even Ctrl+Q or F1.
    if (s.covered)
        return KeyAction::none;
    // Keypad keys are the same keys; Shift is how "+" is typed on many layouts.
    modifiers &= ~(Qt::KeypadModifier | Qt::ShiftModifier);
    // Compared whole, not bit by bit: Ctrl+Shift+Q has lost its Shift above and quits, while
    // Ctrl+Alt+Q is turned away by the next test. Ctrl+C gives none and so reaches the focused
    // widget.
    if (modifiers == Qt::ControlModifier)
        return key == Qt::Key_Q ? KeyAction::quit : KeyAction::none;
    if (modifiers != Qt::NoModifier)
        return KeyAction::none;
    // These keys type nothing, so they are settled before the text field check and work while the
    // user is typing.
    switch (key) {
    case Qt::Key_F1:
        return KeyAction::showKeys;
    case Qt::Key_F11:
        return picturePage(s.page) || s.fullScreen ? KeyAction::toggleFullScreen : KeyAction::none;
    case Qt::Key_Escape:
        // Full screen goes first; otherwise Esc goes back as it always did.
        return s.fullScreen ? KeyAction::leaveFullScreen : KeyAction::none;
    }
    if (s.textField)
        return KeyAction::none;
    if (key == Qt::Key_G) {
        // Both bars hold for closing too: while a video is being saved, G leaves an open gallery
        // as it is.
        if (s.page == ShellPage::preview || s.saving)
            return KeyAction::none;
        // The gallery never opens over a recording, but closes over one.
        return s.page == ShellPage::gallery || !s.recording ? KeyAction::toggleGallery : KeyAction::none;
    }
    return liveKey(key, s);
}

// Kept by hand beside the table: a key changed in shellKeyAction() or liveKey() must be changed
// here too. It also lists keys the table does not take, such as the arrows, Delete and Ctrl+C.
std::vector<AboutInfo::Key> shellKeyHelp() {
    return {
        {QStringLiteral("Space"), QStringLiteral("take a photo (live picture)")},
        {QStringLiteral("R"), QStringLiteral("record, or resume a paused recording")},
        {QStringLiteral("P"), QStringLiteral("pause the recording")},
        {QStringLiteral("S"), QStringLiteral("stop the recording and save it")},
        {QStringLiteral("G"), QStringLiteral("open or close the gallery")},
        {QStringLiteral("+  −"), QStringLiteral("zoom the live picture in or out")},
        {QStringLiteral("[  ]"), QStringLiteral("turn the live picture left or right")},
        {QStringLiteral("F11, double click"), QStringLiteral("full screen (live picture, preview)")},
        {QStringLiteral("Arrows, Enter"), QStringLiteral("move between tiles, open one (gallery)")},
        {QStringLiteral("← →"), QStringLiteral("previous or next item (preview)")},
        {QStringLiteral("Delete"), QStringLiteral("delete the item, after asking (preview)")},
        {QStringLiteral("Ctrl+C"), QStringLiteral("copy the photo or the file (preview)")},
        {QStringLiteral("Esc"), QStringLiteral("leave full screen, otherwise back")},
        {QStringLiteral("Ctrl+Q"), QStringLiteral("quit (a recording is saved first)")},
        {QStringLiteral("F1"), QStringLiteral("this panel")},
    };
}

ShellKeys::ShellKeys(AppShell* shell) : QObject(shell), _shell(shell) {
    // Installed on the application because a filter on the window alone would not see presses
    // delivered to its child widgets.
    qApp->installEventFilter(this);
}

ShellKeys::~ShellKeys() {
    qApp->removeEventFilter(this);
}

// Read anew for each event, so it cannot lag behind the camera or the pages. Without a shell it
// returns the defaults, and perform() then refuses whatever the table says.
KeyState ShellKeys::state() const {
    KeyState s;
    if (!_shell)
        return s;
    QWidget* window = _shell->window();
    LiveCaptureController* controller = _shell->controller();
    s.fullScreen = window->isFullScreen();
    s.covered = QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
                AboutPanel::openOver(window) ||
                (_shell->savingOverlay() && _shell->savingOverlay()->isVisible()) ||
                controller->setupFlowChromeHidden();
    QWidget* focus = QApplication::focusWidget();
    s.textField = qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                  qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
    if (CameraSource* source = controller->source()) {
        s.live = source->isLive();
        s.recording = source->isRecording();
        s.paused = source->isRecordingPaused();
        s.saving = source->isSavingVideo();
        s.supportsPause = source->supportsPauseRecording();
    }
    // The order decides, since several of these can hold at once: an open preview wins over an
    // open gallery, and the camera flags count last. Saving keeps the page live even without a
    // live stream, though liveKey() still refuses its keys.
    if (controller->mediaPreviewOpen())
        s.page = ShellPage::preview;
    else if (_shell->galleryRouteOpen())
        s.page = ShellPage::gallery;
    else if (qobject_cast<SourceChoiceScreen*>(_shell->navigator()->top()))
        s.page = ShellPage::sourceChoice;
    else
        s.page = s.live || s.saving ? ShellPage::live : ShellPage::instructions;
    return s;
}

// True means the key was used up, not that the action succeeded: the outcome of a photo or
// recording call is not looked at here.
bool ShellKeys::perform(KeyAction action) {
    if (!_shell || action == KeyAction::none)
        return false;
    QWidget* window = _shell->window();
    LiveCaptureController* controller = _shell->controller();
    LiveCaptureHost* host = controller->host();
    LiveViewTransform* transform = host ? host->liveViewTransform() : nullptr;
    switch (action) {
    case KeyAction::none:
        return false;
    case KeyAction::takePhoto:
        spawn(controller->takePhoto(), "photo from the keyboard");
        return true;
    case KeyAction::record:
        spawn(controller->startRecord(), "recording from the keyboard");
        return true;
    case KeyAction::pause:
        spawn(controller->pauseRecord(), "pause from the keyboard");
        return true;
    case KeyAction::stop:
        spawn(controller->stopRecord(), "stop from the keyboard");
        return true;
    case KeyAction::toggleGallery:
        // Called by name, so the compiler does not check it: if the method is renamed or stops
        // being invokable, this returns false and the key passes on.
        return QMetaObject::invokeMethod(_shell, "_openOrCloseGallery", Qt::DirectConnection);
    case KeyAction::toggleFullScreen:
        // Flips the full screen bit and keeps the others, so a maximised window that goes full
        // screen comes back maximised.
        window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
        return true;
    case KeyAction::leaveFullScreen:
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
        return true;
    case KeyAction::zoomIn:
    case KeyAction::zoomOut:
    case KeyAction::turnLeft:
    case KeyAction::turnRight:
        if (!transform)
            return false;
        if (action == KeyAction::zoomIn)
            transform->zoomIn();
        else if (action == KeyAction::zoomOut)
            transform->zoomOut();
        else if (action == KeyAction::turnLeft)
            transform->rotateAnticlockwise();
        else
            transform->rotateClockwise();
        return true;
    case KeyAction::quit:
        // The window's close path: a recording is stopped and saved first.
        window->close();
        return true;
    case KeyAction::showKeys: {
        AboutInfo info = aboutInfoOf(_shell->app());
        info.keys = shellKeyHelp();
        AboutPanel::toggleOver(window, info);
        return true;
    }
    }
    return false;
}

// Dialogs are windows of their own and fail this test. The cast also drops objects that are no
// widgets, such as the QWindow that Qt hands the press to first.
bool ShellKeys::_inShellWindow(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    return _shell && widget && widget->window() == _shell->window();
}

bool ShellKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && _inShellWindow(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A press that is not taken is seen here again for each parent widget it climbs to; a used
        // one stops at once.
        return perform(shellKeyAction(key->key(), key->modifiers(), state()));
    }
    // Compared by class name, namespace included, so the string has to follow a rename of the
    // class.
    if (event->type() == QEvent::MouseButtonDblClick && _inShellWindow(watched) &&
        watched->inherits("ivro::LiveViewTransformLayer")) {
        const KeyState s = state();
        LiveCaptureHost* host = _shell->controller()->host();
        const LiveViewTransform* transform = host ? host->liveViewTransform() : nullptr;
        // In cover mode clicks draw the cover.
        if (s.page == ShellPage::live && !s.covered && !(transform && transform->coverMode()))
            return perform(KeyAction::toggleFullScreen);
    }
    return false;
}

} // namespace ivro
