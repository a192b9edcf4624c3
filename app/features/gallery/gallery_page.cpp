#include "features/gallery/gallery_page.h"

#include "features/chrome/live_capture_link.h"
#include "features/gallery/gallery_screen.h"

namespace ivro {

GalleryPageDeps GalleryPageDeps::withDefaults() const {
    GalleryPageDeps deps = *this;
    if (!deps.fileReveal)
        deps.fileReveal = FileReveal::platform();
    if (!deps.videoPlayers)
        deps.videoPlayers = qtVideoPlayers();
    if (!deps.liveCaptureOf)
        deps.liveCaptureOf = [](const QWidget* page) { return LiveCaptureLink::of(page); };
    return deps;
}

QWidget* createGalleryPage(const GalleryPageDeps& deps, bool initialPhotosTab, QWidget* parent) {
    return new GalleryScreen(deps.withDefaults(), initialPhotosTab, parent);
}

} // namespace ivro
