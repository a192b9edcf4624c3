#pragma once

#include "core/app_services.h"
#include "features/chrome/app_variant.h"

#include <functional>
#include <memory>

class QWidget;

namespace ivro {

// The one composition root of the program: runIvroViewApp builds it from what the
// host lends and hands it down (splash → shell → pages). Screens reach the
// services, the variant and the pages they open through it, never through
// process-wide state. Shared read-only; a test builds its own.
struct AppContext {
    AppServices services;
    AppVariant variant = AppVariantConfig::current();
    // Builds the gallery page; `initialPhotosTab` picks its first tab. Without it
    // the Gallery button does nothing.
    std::function<QWidget*(bool initialPhotosTab)> galleryPage;
    // Builds the page a live session runs in. Without it the source choice
    // buttons do nothing (and say so in the log).
    std::function<QWidget*(ConnectionMethod method)> connectPage;
};

using AppContextPtr = std::shared_ptr<const AppContext>;

} // namespace ivro
