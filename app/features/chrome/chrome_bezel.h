#pragma once

#include "features/chrome/chrome_child_host.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>

#include <QWidget>

#include <optional>

namespace ivro {

class ChromeShadow;

// A raised bezel around a child: an outer ring with a top-to-bottom gradient and
// a soft shadow, and an inner face with its own gradient holding the child,
// which fills the face and is clipped to it.
// Corner radius and depth are logical pixels, multiplied by the chrome scale.
class ChromeBezel : public ChromeChildHost {
    Q_OBJECT
public:
    enum class Shape { rectangle, circle };
    // Gradients of the ring and of the face, top colour first.
    struct Colors {
        QColor ringTop;
        QColor ringBottom;
        QColor faceTop;
        QColor faceBottom;
    };
    struct Look {
        double radius = 12;
        Shape shape = Shape::rectangle;
        // Drawn pressed-in.
        bool selected = false;
        // Replace the default gradients (both states).
        std::optional<Colors> colors;
        double depth = 4;
    };

    explicit ChromeBezel(QWidget* child = nullptr, QWidget* parent = nullptr);
    ChromeBezel(QWidget* child, const Look& look, QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return _look; }
    void setSelected(bool selected);
    bool isSelected() const { return _look.selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // For controls that draw a bezel themselves. `outer` is the outer edge; the
    // look's sizes are logical and multiplied by `scale`. The shadow is drawn
    // only when `withShadow` (it reaches beyond `outer`, see shadowReachOf).
    static void paint(QPainter& painter, const QRectF& outer, const Look& look, double scale,
                      bool withShadow);
    static QPainterPath outerPath(const QRectF& outer, const Look& look, double scale);
    static QRectF faceRect(const QRectF& outer, const Look& look, double scale);
    static QPainterPath facePath(const QRectF& outer, const Look& look, double scale);
    static Colors colorsOf(const Look& look);
    static QColor shadowColor() { return QColor::fromRgba(0x38000000); }
    static QPointF shadowOffset(const Look& look, double scale) { return {0, 2 * scale * look.depth / 4}; }
    static double shadowBlur(const Look& look, double scale) { return 3 * scale * look.depth / 4; }
    // How far the shadow reaches below the outer edge.
    static double shadowReachOf(const Look& look, double scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void _childChanged() override;

private:
    void _applyScale();
    void _placeChild();

    Look _look;
    // Stacked beside the bezel, so its parent may delete it first.
    QPointer<ChromeShadow> _shadow;
};

} // namespace ivro
