#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace ivro {

// A soft shadow for a control whose shadow reaches beyond its own rectangle.
// A widget cannot paint outside itself, so the shadow is a separate sibling
// stacked just under the target, following its geometry, visibility, parent and
// stacking order. It ignores the mouse. The target owns it.
class ChromeShadow : public QWidget {
    Q_OBJECT
public:
    explicit ChromeShadow(QWidget* target);
    ~ChromeShadow() override;

    // The shape in the target's coordinates; the shadow is `color`, moved down
    // and right by `offset` and blurred by `blurRadius` (logical pixels).
    void setShadow(const QPainterPath& shape, const QColor& color, QPointF offset, double blurRadius);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _follow();
    double _margin() const;

    QPointer<QWidget> _target;
    QPainterPath _shape;
    QColor _color;
    QPointF _offset;
    double _blurRadius = 0;
    QImage _cache;
    QPointF _cacheTopLeft;
    double _cacheDpr = 0;
};

} // namespace ivro
