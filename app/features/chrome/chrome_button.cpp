/*
 * Keeps a button's enabled state, cursor, fixed size and cast shadow in step with its action and
 * the chrome scale. All four are derived in refresh(), which setAction(), the scale watcher and
 * subclasses call; the setters for glyph, colour and selection only ask for a repaint. A click
 * travels through Qt's clicked signal to _runAction(). Subclasses paint the button and use
 * paintGlyph() and paintHover() for the shared parts.
 */
#include "features/chrome/chrome_button.h"

#include "features/chrome/chrome_bezel.h"
#include "features/chrome/chrome_paint.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_shadow.h"
#include "features/chrome/chrome_style.h"

#include <QPainter>

namespace ivro {

ChromeButton::ChromeButton(QWidget* parent) : QAbstractButton(parent), _color(ChromeStyle::accent()) {
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _shadow = new ChromeShadow(this);
    new ChromeScaleWatcher(this, [this] { refresh(); });
    connect(this, &QAbstractButton::clicked, this, &ChromeButton::_runAction);
    // No action is set yet. refresh() cannot run here because logicalSize() is still pure virtual,
    // so a subclass calls it from its own constructor.
    setEnabled(false);
}

void ChromeButton::setAction(ChromeAction action) {
    _action = std::move(action);
    refresh();
}

void ChromeButton::setGlyph(ChromeGlyph glyph) {
    _glyph = glyph;
    update();
}

void ChromeButton::setGlyphSize(double logicalSize) {
    _glyphSize = logicalSize;
    update();
}

void ChromeButton::setGlyphQuarterTurns(int quarterTurns) {
    _glyphQuarterTurns = quarterTurns;
    update();
}

void ChromeButton::setColor(const QColor& color) {
    _color = color;
    update();
}

void ChromeButton::setSelected(bool selected) {
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

double ChromeButton::scale() const {
    return ChromeStyle::scaleOf(this);
}

QSize ChromeButton::sizeHint() const {
    // Rounds to whole pixels: 48 logical pixels at scale 1.3 give 62.4, so 62.
    return (logicalSize() * scale()).toSize();
}

void ChromeButton::refresh() {
    const bool enabled = hasAction() && canPress();
    if (isEnabled() != enabled) {
        setEnabled(enabled);
        // A hand over something that cannot be pressed would promise too much.
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // The size comes before the shadow shape, as a subclass may build that shape from rect().
    setFixedSize(sizeHint());
    const QPainterPath shape = castShadowShape();
    ChromeBezel::Look look;
    look.depth = castShadowDepth();
    const double s = scale();
    if (_shadow)
        _shadow->setShadow(shape, ChromeBezel::shadowColor(), ChromeBezel::shadowOffset(look, s),
                           ChromeBezel::shadowBlur(look, s));
    update();
}

double ChromeButton::glyphOpacity() const {
    return isEnabled() ? 1.0 : ChromeStyle::disabledOpacity;
}

void ChromeButton::paintGlyph(QPainter& painter, const QRectF& box, bool mirrored) const {
    painter.save();
    // Multiplied into the painter's opacity, so a caller that already paints faded keeps its fade.
    painter.setOpacity(painter.opacity() * glyphOpacity());
    ChromeGlyphs::paint(painter, _glyph, box, _glyphSize * scale(), _color, _glyphQuarterTurns, mirrored);
    painter.restore();
}

void ChromeButton::paintHover(QPainter& painter, const QPainterPath& face) const {
    // No wash while the button is held down; the pressed look takes over.
    if (!isHovered() || isDown())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(face, ChromePaint::withOpacity(ChromeStyle::accent(), 0.10));
    painter.restore();
}

bool ChromeButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ChromeButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    update();
}

void ChromeButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

void ChromeButton::_runAction() {
    // A copy: the action may replace this button's action (or rebuild the
    // button's owner) while it runs.
    ChromeAction action = _action;
    // Runs from the local copy, and no member is touched once the action has started.
    if (action && isEnabled())
        action();
}

} // namespace ivro
