/*
 * Filters the events of a widget and of its current window, and calls back through _check, which
 * drops repeats of the same window size unless forced. When the owner changes window, _rewatch
 * moves the second filter along.
 */
#include "features/chrome/chrome_scale_watcher.h"

#include <QEvent>
#include <QWidget>

namespace ivro {

ChromeScaleWatcher::ChromeScaleWatcher(QWidget* owner, std::function<void()> onChange)
    : QObject(owner), _owner(owner), _onChange(std::move(onChange)) {
    _owner->installEventFilter(this);
    _rewatch();
}

bool ChromeScaleWatcher::eventFilter(QObject* watched, QEvent* event) {
    // The owner may be its own window (a control shown alone).
    if (watched == _window && event->type() == QEvent::Resize)
        _check(false);
    if (watched != _owner)
        return false;
    if (event->type() == QEvent::ParentChange) {
        _rewatch();
        _check(true);
    } else if (event->type() == QEvent::Show) {
        // An ancestor may have been moved to another window while we were hidden.
        if (_window != _owner->window())
            _rewatch();
        _check(false);
    }
    return false;
}

void ChromeScaleWatcher::_rewatch() {
    QWidget* window = _owner->window();
    if (window == _window)
        return;
    // An owner that is its own window has just one filter for both roles; removing it would end
    // the watching.
    if (_window && _window != _owner)
        _window->removeEventFilter(this);
    _window = window;
    if (_window != _owner)
        _window->installEventFilter(this);
    // Matches no real size, so the next _check reports even if the new window is as large as the
    // old one.
    _lastWindowSize = QSize(-1, -1);
}

void ChromeScaleWatcher::_check(bool force) {
    if (!_window)
        return;
    const QSize size = _window->size();
    if (!force && size == _lastWindowSize)
        return;
    _lastWindowSize = size;
    if (_onChange)
        _onChange();
}

} // namespace ivro
