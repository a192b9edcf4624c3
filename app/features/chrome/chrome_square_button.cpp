#include "features/chrome/chrome_square_button.h"

#include "features/chrome/chrome_bezel.h"

#include <QPainter>

namespace ivro {

namespace {
ChromeBezel::Look squareLook(bool pressedIn) {
    ChromeBezel::Look look;
    look.radius = 12;
    look.shape = ChromeBezel::Shape::rectangle;
    look.selected = pressedIn;
    return look;
}
} // namespace

ChromeSquareButton::ChromeSquareButton(QWidget* parent) : ChromeButton(parent) {
    setGlyphSize(28);
    refresh();
}

ChromeSquareButton::ChromeSquareButton(ChromeGlyph glyph, const QString& tooltip, ChromeAction action,
                                       QWidget* parent)
    : ChromeSquareButton(parent) {
    setGlyph(glyph);
    setToolTip(tooltip);
    setAction(std::move(action));
}

void ChromeSquareButton::setSide(double logicalSide) {
    _side = logicalSide;
    refresh();
}

QPainterPath ChromeSquareButton::castShadowShape() const {
    return ChromeBezel::outerPath(rect(), squareLook(false), scale());
}

void ChromeSquareButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double s = scale();
    const ChromeBezel::Look look = squareLook(isSelected() || isHeldDown());
    ChromeBezel::paint(painter, rect(), look, s, false);
    paintHover(painter, ChromeBezel::facePath(rect(), look, s));
    paintGlyph(painter, rect());
}

} // namespace ivro
