/*
 * Swaps the button's glyph for a turning ring while it is busy. setBusy() and the show and hide
 * events all end in _sync(), which alone starts and stops the endless animation; each animation
 * step asks for a repaint, and paintEvent() reads the current value.
 */
#include "features/gallery/reveal_square_button.h"

#include "features/chrome/chrome_bezel.h"
#include "features/chrome/chrome_paint.h"

#include <QPainter>
#include <QVariantAnimation>

namespace ivro {

namespace {
constexpr double ringSize = 22;
constexpr double ringStroke = 2.5;
} // namespace

RevealSquareButton::RevealSquareButton(ChromeGlyph glyph, const QString& tooltip, QWidget* parent)
    : ChromeSquareButton(glyph, tooltip, {}, parent), _spin(new QVariantAnimation(this)) {
    _spin->setStartValue(0.0);
    _spin->setEndValue(1.0);
    _spin->setDuration(1400);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void RevealSquareButton::setBusy(bool busy) {
    if (busy == _busy)
        return;
    _busy = busy;
    refresh();
    _sync();
}

void RevealSquareButton::showEvent(QShowEvent* event) {
    ChromeSquareButton::showEvent(event);
    _sync();
}

void RevealSquareButton::hideEvent(QHideEvent* event) {
    ChromeSquareButton::hideEvent(event);
    _sync();
}

// The animation runs only while the button is both busy and visible, so a hidden one causes no
// repaints. Going busy while hidden starts nothing; the later showEvent() does. Testing the state
// first makes repeated calls harmless.
void RevealSquareButton::_sync() {
    const bool spin = _busy && isVisible();
    if (spin && _spin->state() != QAbstractAnimation::Running)
        _spin->start();
    else if (!spin && _spin->state() != QAbstractAnimation::Stopped)
        _spin->stop();
}

void RevealSquareButton::paintEvent(QPaintEvent* event) {
    if (!_busy) {
        ChromeSquareButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const double s = scale();
    ChromeBezel::Look look;
    look.radius = 12;
    ChromeBezel::paint(painter, rect(), look, s, false);
    const double d = ringSize * s;
    // Centres the ring: at scale 1 in a 44 px square, the 22 px box starts at 11, 11.
    const QRectF box(QRectF(rect()).center() - QPointF(d / 2, d / 2), QSizeF(d, d));
    ChromePaint::drawProgressRing(painter, box, ringStroke * s, color(), Qt::transparent, std::nullopt,
                                  _spin->currentValue().toDouble());
}

} // namespace ivro
