/*
 * Collects the About panel's facts from the application context and toggles the panel over the
 * window that holds a given widget.
 */
#include "features/shell/about_entry.h"

#include "features/shell/app_context.h"

namespace ivro {

AboutInfo aboutInfoOf(const AppContext& app) {
    AboutInfo info;
    info.productName = AppVariantConfig::productName(app.variant);
    info.version = AboutInfo::programVersion();
    // A throw from rootPath() leaves capturesFolder as it was, and the fields below are still
    // filled.
    try {
        info.capturesFolder = app.services.paths.rootPath();
    } catch (...) {
        // No per-user data folder: the panel says so.
    }
    info.settingsFile = app.services.settings ? app.services.settings->filePath() : QString();
    info.keys = {{QStringLiteral("F1"), QStringLiteral("this panel")}};
    return info;
}

void toggleAboutPanel(QWidget* widget, const AppContext& app) {
    if (QWidget* window = widget ? widget->window() : nullptr)
        AboutPanel::toggleOver(window, aboutInfoOf(app));
}

} // namespace ivro
