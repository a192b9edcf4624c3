#pragma once

#include "features/about/about_panel.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace ivro {

class AppShell;

// Where the keyboard is: the page the shell shows on top.
enum class ShellPage { sourceChoice, instructions, live, gallery, preview };

// What a key does in the shell.
enum class KeyAction {
    none,
    takePhoto,
    record, // starts, or resumes a paused recording
    pause,
    stop,
    toggleGallery,
    toggleFullScreen,
    leaveFullScreen,
    zoomIn,
    zoomOut,
    turnLeft,
    turnRight,
    quit,
    showKeys,
};

// What the shell knows when a key comes.
struct KeyState {
    ShellPage page = ShellPage::sourceChoice;
    // A dialog, a panel or the saving overlay covers the page: keys are theirs.
    bool covered = false;
    // The keyboard focus is in a text field: keys that type are its own.
    bool textField = false;
    bool live = false;
    bool recording = false;
    bool paused = false;
    bool saving = false;
    bool supportsPause = false;
    bool fullScreen = false;
};

// The key table: what `key` with `modifiers` does in `state`. Keys the table does
// not take (none) go on to the focused widget as usual (Esc goes back, arrows
// page the preview).
KeyAction shellKeyAction(int key, Qt::KeyboardModifiers modifiers, const KeyState& state);

// The keys as the About panel lists them.
std::vector<AboutInfo::Key> shellKeyHelp();

// Runs the key table for one shell: watches the key presses of the shell's
// window (and double clicks on the live picture, which toggle full screen) and
// acts on the shell, its capture controller and the live session's transform.
// Owned by the shell; UI thread only.
class ShellKeys : public QObject {
    Q_OBJECT
public:
    explicit ShellKeys(AppShell* shell);
    ~ShellKeys() override;

    // The state the shell is in now, as the table sees it.
    KeyState state() const;
    // Does what `action` says; false when there was nothing to do.
    bool perform(KeyAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _inShellWindow(QObject* watched) const;

    QPointer<AppShell> _shell;
};

} // namespace ivro
