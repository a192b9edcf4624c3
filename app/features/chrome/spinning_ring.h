#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace ivro {

// An indeterminate progress ring that spins only while it is visible. Its side
// and stroke are logical pixels, multiplied by the chrome scale unless `scaled`
// is false.
class SpinningRing : public QWidget {
    Q_OBJECT
public:
    SpinningRing(double side, double stroke, QColor color, bool scaled = true, QWidget* parent = nullptr);

    bool isSpinning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _sync();
    double _scale() const;

    double _side;
    double _stroke;
    QColor _color;
    bool _scaled;
    QVariantAnimation* _spin;
};

} // namespace ivro
