/*
 * Swaps the hosted child and reports each swap or layout request to the subclass through
 * _childChanged().
 */
#include "features/chrome/chrome_child_host.h"

#include <QEvent>

namespace ivro {

ChromeChildHost::ChromeChildHost(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
}

void ChromeChildHost::setChild(QWidget* child) {
    if (_child == child)
        return;
    // Deferred, so a child whose own signal handler triggers the swap outlives that handler.
    if (_child)
        _child->deleteLater();
    _child = child;
    if (_child) {
        _child->setParent(this);
        _child->show();
    }
    _childChanged();
}

bool ChromeChildHost::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        _childChanged();
    return QWidget::event(event);
}

} // namespace ivro
