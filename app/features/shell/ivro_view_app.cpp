#include "features/shell/ivro_view_app.h"

#include "core/platform/platform_services.h"
#include "features/gallery/gallery_page.h"
#include "features/shell/app_shell.h"
#include "features/shell/chrome_fonts.h"
#include "features/shell/chrome_style.h"
#include "features/shell/logo_screen.h"
#include "features/shell/page_stack.h"

#include <QApplication>
#include <QDebug>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace ivro {

namespace {
HostServices& hostServicesStorage() {
    static HostServices services;
    return services;
}
QStringList& argumentsStorage() {
    static QStringList arguments;
    return arguments;
}

// Light theme on white surfaces with every text in the application typeface.
void applyTheme() {
    if (!loadChromeFonts())
        qWarning().noquote() << "[App] packaged typefaces could not be loaded; using system fonts";
    QFont font = ChromeStyle::text(14);
    QApplication::setFont(font);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1b, 0x1b, 0x1f));
    palette.setColor(QPalette::Text, QColor(0x1b, 0x1b, 0x1f));
    palette.setColor(QPalette::Highlight, QColor(0x21, 0x96, 0xf3)); // the toolkit's standard blue
    QApplication::setPalette(palette);
}
} // namespace

void runIvroViewApp(QWidget* window, const QStringList& arguments, const HostServices& services) {
    hostServicesStorage() = services;
    argumentsStorage() = arguments;
    registerPlatformServices(defaultPlatformServices());
    applyTheme();
    // The gallery over the default capture folders, revealing files and playing
    // videos the platform's way.
    AppShell::setGalleryPageFactory([deps = GalleryPageDeps{}.withDefaults()](bool initialPhotosTab) {
        return createGalleryPage(deps, initialPhotosTab);
    });

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new PageStack(window);
    layout->addWidget(root);
    root->push(new LogoScreen, {.name = QStringLiteral("/")});
    root->setFocus();
}

const HostServices& appHostServices() {
    return hostServicesStorage();
}

const QStringList& appArguments() {
    return argumentsStorage();
}

} // namespace ivro
