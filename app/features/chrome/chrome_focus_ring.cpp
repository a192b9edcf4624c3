/*
 * Shows one ring per process around the control that took the focus from the keyboard. An
 * application-wide event filter sees each FocusIn, removes a ring that belongs to another widget
 * and makes a new one where needed. The ring then filters its target's events itself, to follow
 * its geometry and to remove itself when the target hides, loses the focus or changes parent.
 */
#include "features/chrome/chrome_focus_ring.h"

#include "features/chrome/chrome_style.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace ivro {

namespace {
constexpr double ringWidth = 2.5;
constexpr double ringGap = 3;
constexpr double ringRadius = 10;

// The QPointer empties itself when the ring is deleted, whether by the watch, by deleteLater() or
// along with its window.
QPointer<ChromeFocusRing>& ring() {
    static QPointer<ChromeFocusRing> theRing;
    return theRing;
}

// Follows focus changes for the whole program.
class FocusWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type is checked first because the cast to QFocusEvent below is valid only for focus
        // events.
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A click shows where the pointer is already; only the keyboard's place needs showing.
        const bool byKeyboard = reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason &&
                                reason != Qt::ActiveWindowFocusReason;
        // Accepts child widgets that can be reached with Tab; windows and widgets focusable only
        // by click get no ring.
        const bool control = (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->isWindow() &&
                             widget->parentWidget();
        // Runs for a click too, so clicking another widget removes the old ring. Deleting it at
        // once empties ring(), which lets the check below make the new one.
        if (ring() && ring()->target() != widget)
            delete ring().data();
        if (byKeyboard && control && !ring())
            ring() = new ChromeFocusRing(widget);
        return false;
    }
};
} // namespace

void ChromeFocusRing::install() {
    static FocusWatch* watch = nullptr;
    // A call before the application object exists does nothing and leaves a later call free to
    // install the watch.
    if (watch || !qApp)
        return;
    watch = new FocusWatch(qApp);
    qApp->installEventFilter(watch);
}

ChromeFocusRing* ChromeFocusRing::current() {
    return ring();
}

// A child of the window, not of the control's parent: the parent would clip the
// ring, which lies around the control.
ChromeFocusRing::ChromeFocusRing(QWidget* target) : QWidget(target->window()), _target(target) {
    setObjectName(QStringLiteral("chromeFocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    _place();
    show();
}

bool ChromeFocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _target)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    // Restacking the target could leave it above the ring, so _place() raises the ring again.
    case QEvent::ZOrderChange:
        _place();
        break;
    case QEvent::Hide:
    case QEvent::FocusOut:
    // The target may now sit in another window, while the ring is still a child of the old one.
    case QEvent::ParentChange:
        // Deferred because this object's own event filter is still running.
        deleteLater();
        break;
    default:
        break;
    }
    return false;
}

void ChromeFocusRing::_place() {
    if (!_target)
        return;
    // Gap plus line width, rounded up so the ring is not cut off: 5.5 becomes 6 at scale 1 and 11
    // at scale 2.
    const int margin = qCeil((ringGap + ringWidth) * ChromeStyle::scaleOf(_target));
    const QRect box(_target->mapTo(parentWidget(), QPoint(0, 0)), _target->size());
    setGeometry(box.adjusted(-margin, -margin, margin, margin));
    raise();
    update();
}

void ChromeFocusRing::paintEvent(QPaintEvent*) {
    const double s = ChromeStyle::scaleOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so half its width, 1.25 at scale 1, is taken off each side
    // to keep the line inside the widget.
    const double inset = ringWidth * s / 2;
    QPen pen(ChromeStyle::accent(), ringWidth * s);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), ringRadius * s,
                            ringRadius * s);
}

} // namespace ivro
