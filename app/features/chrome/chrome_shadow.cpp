#include "features/chrome/chrome_shadow.h"

#include "features/chrome/chrome_paint.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace ivro {

ChromeShadow::ChromeShadow(QWidget* target) : QWidget(target), _target(target) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Until the target has a parent of its own there is nowhere to cast onto.
    hide();
    target->installEventFilter(this);
    // Once cast onto the target's parent the shadow is no longer the target's
    // child; it still goes with the target.
    connect(target, &QObject::destroyed, this, [this] {
        hide();
        deleteLater();
    });
    _follow();
}

ChromeShadow::~ChromeShadow() = default;

void ChromeShadow::setShadow(const QPainterPath& shape, const QColor& color, QPointF offset,
                             double blurRadius) {
    if (shape == _shape && color == _color && offset == _offset && blurRadius == _blurRadius)
        return;
    _shape = shape;
    _color = color;
    _offset = offset;
    _blurRadius = blurRadius;
    _cache = QImage();
    _follow();
    update();
}

double ChromeShadow::_margin() const {
    return std::ceil(ChromePaint::shadowReach(_blurRadius) +
                     std::max(std::abs(_offset.x()), std::abs(_offset.y())));
}

bool ChromeShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            _follow();
            break;
        default:
            break;
        }
    }
    return false;
}

void ChromeShadow::_follow() {
    if (!_target)
        return;
    QWidget* host = _target->parentWidget();
    if (!host) {
        // A top-level target casts no shadow; stay a hidden child of it.
        if (parentWidget() != _target.data())
            setParent(_target);
        hide();
        return;
    }
    if (parentWidget() != host)
        setParent(host);
    const int m = static_cast<int>(_margin());
    setGeometry(_target->geometry().adjusted(-m, -m, m, m));
    stackUnder(_target);
    setVisible(!_target->isHidden() && !_shape.isEmpty());
}

void ChromeShadow::paintEvent(QPaintEvent*) {
    if (!_target || _shape.isEmpty())
        return;
    QPainter painter(this);
    const double dpr = devicePixelRatioF();
    if (_cache.isNull() || _cacheDpr != dpr) {
        _cache = ChromePaint::shadowImage(_shape, _color, _blurRadius, dpr, &_cacheTopLeft);
        _cacheDpr = dpr;
    }
    // The target's origin inside this widget.
    const QPointF origin = _target->geometry().topLeft() - geometry().topLeft();
    painter.drawImage(origin + _cacheTopLeft + _offset, _cache);
}

} // namespace ivro
