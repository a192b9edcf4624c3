#include "features/chrome/chrome_side_slot.h"

#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QEvent>

namespace ivro {

namespace {
constexpr double columnWidth = 84;
constexpr double edgeInset = 20;
constexpr double topInset = 24;
} // namespace

ChromeSideSlot::ChromeSideSlot(QWidget* child, Placement placement, QWidget* parent)
    : ChromeChildHost(parent), _placement(placement) {
    new ChromeScaleWatcher(this, [this] { relayout(); });
    setChild(child);
    _watchParent();
}

void ChromeSideSlot::_watchParent() {
    if (_watched == parentWidget())
        return;
    if (_watched)
        _watched->removeEventFilter(this);
    _watched = parentWidget();
    if (_watched)
        _watched->installEventFilter(this);
}

bool ChromeSideSlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watched && event->type() == QEvent::Resize)
        relayout();
    return false;
}

bool ChromeSideSlot::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        _watchParent();
        relayout();
        break;
    default:
        break;
    }
    return ChromeChildHost::event(event);
}

void ChromeSideSlot::relayout() {
    QWidget* host = parentWidget();
    if (!host || !_child)
        return;
    const double s = ChromeStyle::scaleOf(this);
    const QSize size = ChromeStyle::preferredSizeOf(_child).expandedTo(_child->minimumSizeHint());
    const double column = columnWidth * s;
    const double columnLeft =
        _placement == Placement::centerRight ? host->width() - edgeInset * s - column : edgeInset * s;
    const double x = columnLeft + (column - size.width()) / 2;
    const double y = _placement == Placement::topLeft ? topInset * s : (host->height() - size.height()) / 2.0;
    setGeometry(qRound(x), qRound(y), size.width(), size.height());
    _child->setGeometry(0, 0, size.width(), size.height());
}

} // namespace ivro
