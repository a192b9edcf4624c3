#pragma once

#include "features/chrome/chrome_square_button.h"

class QVariantAnimation;

namespace ivro {

// A square chrome button that shows a small spinning ring instead of its glyph
// while its work runs (and cannot be pressed then).
class RevealSquareButton : public ChromeSquareButton {
    Q_OBJECT
public:
    RevealSquareButton(ChromeGlyph glyph, const QString& tooltip, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

protected:
    bool canPress() const override { return !_busy; }
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _sync();

    bool _busy = false;
    QVariantAnimation* _spin;
};

} // namespace ivro
