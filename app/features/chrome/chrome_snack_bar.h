#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class QTimer;
class QVariantAnimation;

namespace ivro {

// Shows `message` as plain text for `duration` in the window that holds
// `context`, replacing at once whatever message is shown there. The message
// lives on the window itself, above every page, so it survives page changes.
// It floats just above the capture bar (or where the bar would be).
// Without a context (or one not yet in a window) the active window is used.
void showChromeSnackBar(QWidget* context, const QString& message,
                        std::chrono::milliseconds duration = std::chrono::seconds(2));

// The message host of one window: a child of the window, kept on top of its
// siblings, ignoring the mouse. Created on first use by showChromeSnackBar.
class ChromeSnackBar : public QWidget {
    Q_OBJECT
public:
    // The host of the window holding `context`; created when `create` is set.
    static ChromeSnackBar* of(QWidget* context, bool create = true);

    void showMessage(const QString& message, std::chrono::milliseconds duration);
    // Removes the current message at once.
    void clear();
    // The message shown now; empty when none.
    QString message() const { return _message; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit ChromeSnackBar(QWidget* window);
    void _place();
    void _keepOnTop();
    // The capture bar shown in the window, watched while a message shows.
    QWidget* _watchBar();

    QString _message;
    QTimer* _timer;
    QVariantAnimation* _fade;
    QPointer<QWidget> _bar;
};

} // namespace ivro
