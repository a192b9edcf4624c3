#pragma once

#include "features/chrome/chrome_halo_button.h"

namespace ivro {

// The "Back" control: a halo button (inner 48, outer 72) with a back arrow,
// mirrored for right-to-left layouts.
class ChromeBackButton : public ChromeHaloButton {
    Q_OBJECT
public:
    explicit ChromeBackButton(ChromeAction action = {}, QWidget* parent = nullptr);

protected:
    bool mirrorsGlyph() const override { return layoutDirection() == Qt::RightToLeft; }
};

} // namespace ivro
