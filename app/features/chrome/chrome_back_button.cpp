/*
 * A halo button preset with the back arrow, the text "Back" and fixed sizes.
 */
#include "features/chrome/chrome_back_button.h"

namespace ivro {

ChromeBackButton::ChromeBackButton(ChromeAction action, QWidget* parent)
    : ChromeHaloButton(ChromeGlyph::back, std::move(action), QStringLiteral("Back"), 48, 72, 24, 0, parent) {
    setObjectName(QStringLiteral("backButton"));
}

} // namespace ivro
