/*
 * Wraps one child in a rounded, filled panel whose size hints are the child's plus scaled margins.
 * _placeChild() takes the same rounded margins off the chip's rectangle, so a chip given its
 * hinted size leaves the child just the size it asked for. A new child, new margins, a resize or a
 * scale change each place the child again.
 */
#include "features/chrome/chrome_chip.h"

#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ivro {

ChromeChip::ChromeChip(QWidget* child, QWidget* parent) : ChromeChildHost(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    new ChromeScaleWatcher(this, [this] {
        _placeChild();
        updateGeometry();
        update();
    });
    setChild(child);
}

void ChromeChip::setMargins(const QMarginsF& logicalMargins) {
    _margins = logicalMargins;
    _placeChild();
    updateGeometry();
}

void ChromeChip::setRadius(double logicalRadius) {
    _radius = logicalRadius;
    update();
}

QMargins ChromeChip::_scaledMargins() const {
    return (_margins * ChromeStyle::scaleOf(this)).toMargins();
}

QSize ChromeChip::sizeHint() const {
    const QMargins m = _scaledMargins();
    const QSize inner = _child ? ChromeStyle::preferredSizeOf(_child) : QSize(0, 0);
    // With margins of 6 at scale 1.5 each side grows by 9, so a 100 x 40 child gives 118 x 58.
    return inner.grownBy(m);
}

QSize ChromeChip::minimumSizeHint() const {
    const QMargins m = _scaledMargins();
    // A widget without a minimum hint reports -1 x -1; this raises it to zero before the margins
    // are added.
    const QSize inner = _child ? _child->minimumSizeHint().expandedTo(QSize(0, 0)) : QSize(0, 0);
    return inner.grownBy(m);
}

void ChromeChip::_childChanged() {
    _placeChild();
    updateGeometry();
}

void ChromeChip::resizeEvent(QResizeEvent*) {
    _placeChild();
}

void ChromeChip::_placeChild() {
    if (_child)
        _child->setGeometry(rect().marginsRemoved(_scaledMargins()));
}

void ChromeChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Capped at half the shorter side: radius 20 at scale 1.5 is 30, but a chip 40 pixels high
    // gets 20.
    const double radius = std::min(_radius * ChromeStyle::scaleOf(this), std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    painter.fillPath(path, ChromeStyle::chipColor());
}

} // namespace ivro
