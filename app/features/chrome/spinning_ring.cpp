#include "features/chrome/spinning_ring.h"

#include "features/chrome/chrome_paint.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QPainter>
#include <QVariantAnimation>

namespace ivro {

SpinningRing::SpinningRing(double side, double stroke, QColor color, bool scaled, QWidget* parent)
    : QWidget(parent), _side(side), _stroke(stroke), _color(color), _scaled(scaled),
      _spin(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _spin->setStartValue(0.0);
    _spin->setEndValue(1.0);
    _spin->setDuration(1400);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    new ChromeScaleWatcher(this, [this] {
        setFixedSize(sizeHint());
        update();
    });
    setFixedSize(sizeHint());
}

double SpinningRing::_scale() const {
    return _scaled ? ChromeStyle::scaleOf(this) : 1.0;
}

QSize SpinningRing::sizeHint() const {
    const int side = qRound(_side * _scale());
    return {side, side};
}

bool SpinningRing::isSpinning() const {
    return _spin->state() == QAbstractAnimation::Running;
}

void SpinningRing::showEvent(QShowEvent*) {
    _sync();
}

void SpinningRing::hideEvent(QHideEvent*) {
    _sync();
}

void SpinningRing::_sync() {
    const bool spin = isVisible();
    if (spin && _spin->state() != QAbstractAnimation::Running)
        _spin->start();
    else if (!spin)
        _spin->stop();
}

void SpinningRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ChromePaint::drawProgressRing(painter, rect(), _stroke * _scale(), _color, Qt::transparent, std::nullopt,
                                  _spin->currentValue().toDouble());
}

} // namespace ivro
