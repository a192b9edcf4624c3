/*
 * Creates the gallery screen from a copy of the caller's dependencies in which a missing file
 * revealer, player factory or controller lookup has been filled in; capturePaths passes through
 * unchanged.
 */
#include "features/gallery/gallery_page.h"

#include "features/gallery/gallery_screen.h"
#include "features/shell/app_shell.h"

namespace ivro {

GalleryPageDeps GalleryPageDeps::withDefaults() const {
    GalleryPageDeps deps = *this;
    if (!deps.fileReveal)
        deps.fileReveal = FileReveal::platform();
    if (!deps.videoPlayers)
        deps.videoPlayers = qtVideoPlayers();
    if (!deps.liveCaptureOf)
        deps.liveCaptureOf = [](const QWidget* page) { return AppShell::controllerOf(page); };
    return deps;
}

QWidget* createGalleryPage(const GalleryPageDeps& deps, bool initialPhotosTab, QWidget* parent) {
    return new GalleryScreen(deps.withDefaults(), initialPhotosTab, parent);
}

} // namespace ivro
