/*
 * Paints a round button in two layers, a flat disc that fills the widget and a smaller circular
 * bezel centred on it that carries the glyph. The outer size sets the logical size of the whole
 * button, while the inner size only affects painting. Being selected and being held down give the
 * same pressed-in look.
 */
#include "features/chrome/chrome_halo_button.h"

#include "features/chrome/chrome_bezel.h"
#include "features/chrome/chrome_style.h"

#include <QPainter>
#include <QPainterPath>

namespace ivro {

namespace {
ChromeBezel::Look haloLook(bool pressedIn) {
    ChromeBezel::Look look;
    look.shape = ChromeBezel::Shape::circle;
    look.selected = pressedIn;
    return look;
}
} // namespace

ChromeHaloButton::ChromeHaloButton(QWidget* parent) : ChromeButton(parent) {
    setGlyphSize(24);
    refresh();
}

ChromeHaloButton::ChromeHaloButton(ChromeGlyph glyph, ChromeAction action, const QString& tooltip,
                                   double innerSize, double outerSize, double glyphSize,
                                   int glyphQuarterTurns, QWidget* parent)
    : ChromeButton(parent), _inner(innerSize), _outer(outerSize) {
    setGlyph(glyph);
    setGlyphSize(glyphSize);
    setGlyphQuarterTurns(glyphQuarterTurns);
    setToolTip(tooltip);
    setAction(std::move(action));
}

void ChromeHaloButton::setInnerSize(double logicalSize) {
    _inner = logicalSize;
    refresh();
}

void ChromeHaloButton::setOuterSize(double logicalSize) {
    _outer = logicalSize;
    refresh();
}

bool ChromeHaloButton::hitButton(const QPoint& pos) const {
    QPainterPath disc;
    disc.addEllipse(QRectF(rect()));
    // Tests the centre of the pixel, so that the corners of the square widget do not react. In a
    // 72-pixel disc, pixel (0, 0) lies about 50 from the centre, outside the radius of 36.
    return disc.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ChromeHaloButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = scale();
    const QRectF r = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(ChromeStyle::chipColor());
    painter.drawEllipse(r);

    const double inner = _inner * s;
    // With the default sizes this leaves (72 - 48) / 2 = 12 logical pixels of disc on each side.
    const QRectF bezel(r.center() - QPointF(inner / 2, inner / 2), QSizeF(inner, inner));
    const ChromeBezel::Look look = haloLook(isSelected() || isHeldDown());
    // The halo leaves room for the shadow inside the button.
    ChromeBezel::paint(painter, bezel, look, s, true);
    paintHover(painter, ChromeBezel::facePath(bezel, look, s));
    paintGlyph(painter, bezel, mirrorsGlyph());
}

} // namespace ivro
