#pragma once

#include "features/chrome/chrome_glyphs.h"

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>
#include <QPointer>

#include <functional>

namespace ivro {

class ChromeShadow;

// What a chrome button does when pressed; an empty action disables the button.
using ChromeAction = std::function<void()>;

// Base of the chrome buttons: runs its action once per press, is disabled
// without one (glyph at 35 % opacity, no reaction, no hover effect), keeps its
// size in logical pixels and follows the chrome scale. Subclasses paint.
class ChromeButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChromeButton(QWidget* parent = nullptr);

    void setAction(ChromeAction action);
    const ChromeAction& action() const { return _action; }
    bool hasAction() const { return static_cast<bool>(_action); }

    void setGlyph(ChromeGlyph glyph);
    ChromeGlyph glyph() const { return _glyph; }
    void setGlyphSize(double logicalSize);
    double glyphSize() const { return _glyphSize; }
    void setGlyphQuarterTurns(int quarterTurns);
    int glyphQuarterTurns() const { return _glyphQuarterTurns; }
    void setColor(const QColor& color);
    QColor color() const { return _color; }
    // Drawn pressed-in.
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }

    // The current chrome scale of this button's window.
    double scale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The button's size in logical pixels.
    virtual QSizeF logicalSize() const = 0;
    // Whether the button may be pressed besides having an action.
    virtual bool canPress() const { return true; }
    // Shape whose shadow reaches beyond the button, in its coordinates; empty
    // when the button draws its shadow itself.
    virtual QPainterPath castShadowShape() const { return {}; }
    virtual double castShadowDepth() const { return 4; }

    // Re-reads scale, size, enabled state and shadow. Subclasses call it when
    // an input that changes them changes.
    void refresh();

    // The look of the face under the pointer: pressed-in while held down,
    // a light tint while hovered.
    bool isHeldDown() const { return isDown(); }
    bool isHovered() const { return isEnabled() && underMouse(); }
    double glyphOpacity() const;
    void paintGlyph(QPainter& painter, const QRectF& box, bool mirrored = false) const;
    // A faint accent wash over `face` while hovered.
    void paintHover(QPainter& painter, const QPainterPath& face) const;

    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _runAction();

    ChromeAction _action;
    ChromeGlyph _glyph = ChromeGlyph::camera;
    double _glyphSize = 24;
    int _glyphQuarterTurns = 0;
    QColor _color;
    bool _selected = false;
    // Stacked beside the button, so its parent may delete it first.
    QPointer<ChromeShadow> _shadow;
};

} // namespace ivro
