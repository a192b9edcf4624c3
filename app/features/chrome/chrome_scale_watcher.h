#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QWidget;

namespace ivro {

// Tells a chrome control when its scale may have changed: when the window that
// holds it changes size, when it moves into another window (reparenting of it or
// of an ancestor, noticed at the latest when it is shown), and when it is shown.
// The watcher is a child of the owner and dies with it.
class ChromeScaleWatcher : public QObject {
    Q_OBJECT
public:
    ChromeScaleWatcher(QWidget* owner, std::function<void()> onChange);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _rewatch();
    void _check(bool force);

    QWidget* _owner;
    QPointer<QWidget> _window;
    QSize _lastWindowSize{-1, -1};
    std::function<void()> _onChange;
};

} // namespace ivro
