#pragma once

#include "features/chrome/chrome_button.h"

namespace ivro {

// A square bezel (corner radius 12) with a glyph; drawn pressed-in when selected.
// Side and glyph size are logical pixels (56 and 28 unless set).
class ChromeSquareButton : public ChromeButton {
    Q_OBJECT
public:
    explicit ChromeSquareButton(QWidget* parent = nullptr);
    ChromeSquareButton(ChromeGlyph glyph, const QString& tooltip, ChromeAction action,
                       QWidget* parent = nullptr);

    void setSide(double logicalSide);
    double side() const { return _side; }

protected:
    QSizeF logicalSize() const override { return {_side, _side}; }
    QPainterPath castShadowShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    double _side = 56;
};

} // namespace ivro
