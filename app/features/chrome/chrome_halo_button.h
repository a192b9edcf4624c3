#pragma once

#include "features/chrome/chrome_button.h"

namespace ivro {

// A disc of `outer` logical pixels in the chip colour with a round bezel of
// `inner` pixels in its middle holding the glyph (accent, thin stroke).
class ChromeHaloButton : public ChromeButton {
    Q_OBJECT
public:
    explicit ChromeHaloButton(QWidget* parent = nullptr);
    ChromeHaloButton(ChromeGlyph glyph, ChromeAction action, const QString& tooltip, double innerSize = 48,
                     double outerSize = 72, double glyphSize = 24, int glyphQuarterTurns = 0,
                     QWidget* parent = nullptr);

    void setInnerSize(double logicalSize);
    double innerSize() const { return _inner; }
    void setOuterSize(double logicalSize);
    double outerSize() const { return _outer; }

protected:
    QSizeF logicalSize() const override { return {_outer, _outer}; }
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    // Mirrors the glyph left-right (for direction-dependent glyphs).
    virtual bool mirrorsGlyph() const { return false; }

private:
    double _inner = 48;
    double _outer = 72;
};

} // namespace ivro
