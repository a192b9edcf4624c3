#pragma once

#include "features/chrome/chrome_button.h"

namespace ivro {

// A round bezel of 48 logical pixels with a 24-pixel glyph in its colour.
class ChromeCircleButton : public ChromeButton {
    Q_OBJECT
public:
    explicit ChromeCircleButton(QWidget* parent = nullptr);
    ChromeCircleButton(ChromeGlyph glyph, const QString& tooltip, ChromeAction action, const QColor& color,
                       QWidget* parent = nullptr);

    void setDiameter(double logicalDiameter);
    double diameter() const { return _diameter; }

protected:
    QSizeF logicalSize() const override { return {_diameter, _diameter}; }
    QPainterPath castShadowShape() const override;
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    double _diameter = 48;
};

} // namespace ivro
