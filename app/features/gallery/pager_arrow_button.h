#pragma once

#include "features/chrome/chrome_halo_button.h"

namespace ivro {

// Previous / Next of the preview page: arrows that point the other way in
// right-to-left layouts.
class PagerArrowButton : public ChromeHaloButton {
public:
    PagerArrowButton(ChromeGlyph glyph, const QString& tooltip, const char* name)
        : ChromeHaloButton(glyph, {}, tooltip, 48, 72, 24) {
        setObjectName(QLatin1String(name));
    }

protected:
    bool mirrorsGlyph() const override { return layoutDirection() == Qt::RightToLeft; }
};

} // namespace ivro
