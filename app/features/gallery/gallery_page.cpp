/*
 * Fills in the platform services a caller left out and builds the gallery screen with the result,
 * so the screen can use these services without testing for them.
 */
#include "features/gallery/gallery_page.h"

#include "features/chrome/live_capture_link.h"
#include "features/gallery/gallery_screen.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace ivro {

GalleryPageDeps GalleryPageDeps::withDefaults() const {
    // Works on a copy, leaving the caller's struct alone. configFolder and tabChosen get no
    // default here and may stay empty, so their users must test them.
    GalleryPageDeps deps = *this;
    if (!deps.fileReveal)
        deps.fileReveal = FileReveal::platform();
    if (!deps.videoPlayers)
        deps.videoPlayers = qtVideoPlayers();
    if (!deps.openFolder)
        deps.openFolder = [](const QString& folder) {
            // A first run has no captures yet; the folder is there to be shown all the same.
            QDir().mkpath(folder);
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        };
    if (!deps.liveCaptureOf)
        deps.liveCaptureOf = [](const QWidget* page) { return LiveCaptureLink::of(page); };
    return deps;
}

QWidget* createGalleryPage(const GalleryPageDeps& deps, bool initialPhotosTab, QWidget* parent) {
    return new GalleryScreen(deps.withDefaults(), initialPhotosTab, parent);
}

} // namespace ivro
