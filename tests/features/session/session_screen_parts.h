#pragma once

#include "features/camera/captured_photo_preview.h"
#include "features/chrome/chrome_back_button.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

namespace ivro::test {

// A control of a session screen, found as the user would see it: by its object
// name, or by its type when there is one of it.
template <typename T = QWidget> T* part(const QWidget* screen, const char* name = nullptr) {
    T* found = name ? screen->findChild<T*>(QLatin1String(name)) : screen->findChild<T*>();
    if (!found)
        qWarning("session screen part %s not found", name ? name : T::staticMetaObject.className());
    return found;
}

// The live page shows (the picture, or the last of it while a video is written).
inline bool showsLive(const QWidget* screen) {
    const QWidget* live = screen->findChild<QWidget*>(QStringLiteral("livePage"));
    return live && live->isVisible();
}

// The photo the live page previews, if it shows one.
inline std::optional<QString> shownPhoto(const QWidget* screen) {
    const auto* preview = screen->findChild<CapturedPhotoPreview*>();
    if (!preview || preview->isHidden() || preview->path().isEmpty())
        return std::nullopt;
    return preview->path();
}

inline std::optional<QSize> shownPhotoSize(const QWidget* screen) {
    const auto* preview = screen->findChild<CapturedPhotoPreview*>();
    if (!preview || preview->isHidden())
        return std::nullopt;
    return preview->photoSize();
}

// Presses the back control of the page that shows.
inline void pressBack(QWidget* screen) {
    for (ChromeBackButton* back : screen->findChildren<ChromeBackButton*>()) {
        if (back->isVisible()) {
            back->click();
            return;
        }
    }
    qWarning("no back control shows");
}

} // namespace ivro::test
