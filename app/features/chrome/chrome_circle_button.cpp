/*
 * Draws a ChromeButton as a round bezel and limits clicks to the circle. Shadow, hit test and
 * painting all start from circleLook() and the current scale, so they agree on the outline.
 */
#include "features/chrome/chrome_circle_button.h"

#include "features/chrome/chrome_bezel.h"

#include <QPainter>

namespace ivro {

namespace {
ChromeBezel::Look circleLook(bool pressedIn) {
    ChromeBezel::Look look;
    look.shape = ChromeBezel::Shape::circle;
    look.selected = pressedIn;
    return look;
}
} // namespace

ChromeCircleButton::ChromeCircleButton(QWidget* parent) : ChromeButton(parent) {
    setGlyphSize(24);
    // The first point at which logicalSize() and castShadowShape() resolve to this class, so size
    // and shadow are set here.
    refresh();
}

ChromeCircleButton::ChromeCircleButton(ChromeGlyph glyph, const QString& tooltip, ChromeAction action,
                                       const QColor& color, QWidget* parent)
    : ChromeCircleButton(parent) {
    setGlyph(glyph);
    setToolTip(tooltip);
    setColor(color);
    // Also calls refresh(), which enables the button if the action is not empty.
    setAction(std::move(action));
}

void ChromeCircleButton::setDiameter(double logicalDiameter) {
    _diameter = logicalDiameter;
    refresh();
}

QPainterPath ChromeCircleButton::castShadowShape() const {
    return ChromeBezel::outerPath(rect(), circleLook(false), scale());
}

bool ChromeCircleButton::hitButton(const QPoint& pos) const {
    // Tests the centre of the pixel: a click at (0, 0) is checked at (0.5, 0.5). The unpressed
    // look is used, so the clickable area stays the same while the button is held.
    return ChromeBezel::outerPath(rect(), circleLook(false), scale())
        .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ChromeCircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double s = scale();
    // A selected button and one held down look the same.
    const ChromeBezel::Look look = circleLook(isSelected() || isHeldDown());
    ChromeBezel::paint(painter, rect(), look, s, false);
    paintHover(painter, ChromeBezel::facePath(rect(), look, s));
    paintGlyph(painter, rect());
}

} // namespace ivro
