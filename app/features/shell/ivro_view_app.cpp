/*
 * Starts the application inside a window handed in by the host. The platform services and theme
 * are set first, then one shared context is built, and a page stack with the splash on top fills
 * the window. The context holds factories rather than pages: the gallery and the connect pages are
 * created when their functions are called, from copies of the services captured here. Network
 * cameras take one step more, since their page first has to yield a camera choice before a session
 * screen is made for it.
 */
#include "features/shell/ivro_view_app.h"

#include "core/platform/platform_services.h"
#include "core/platform/secret_store.h"
#include "features/chrome/chrome_fonts.h"
#include "features/chrome/chrome_style.h"
#include "features/encrypted/encrypted_wifi_password_setup_panel.h"
#include "features/gallery/gallery_page.h"
#include "features/session/connect_session_screen.h"
#include "features/session/network_camera_page.h"
#include "features/shell/app_context.h"
#include "features/shell/logo_screen.h"
#include "features/shell/page_stack.h"
#include "features/shell/unattended_run.h"

#include <QApplication>
#include <QDebug>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace ivro {

namespace {
// Light theme on white surfaces with every text in the application typeface.
void applyTheme() {
    // A failed load is only logged, because the app can still run with the system fonts. The load
    // has to come before the font below is made, so that the packaged typefaces can be found by
    // then.
    if (!loadChromeFonts())
        qWarning().noquote() << "[App] packaged typefaces could not be loaded; using system fonts";
    QFont font = ChromeStyle::text(14);
    QApplication::setFont(font);
    // Starting from the current palette keeps the roles not set here. Surfaces and text are set
    // together: with white surfaces alone, a dark desktop theme could leave light text on white.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1b, 0x1b, 0x1f));
    palette.setColor(QPalette::Text, QColor(0x1b, 0x1b, 0x1f));
    palette.setColor(QPalette::Highlight, QColor(0x21, 0x96, 0xf3)); // the toolkit's standard blue
    QApplication::setPalette(palette);
}

// The encoder goes in as a callback that owns its own copy of the services, so it is asked for
// when needed and not while the page is being built.
CaptureSeriesServices captureSeriesServices(const AppServices& services) {
    return {services.paths, services.clock, [services] { return services.encoder(); }};
}

} // namespace

// Everything the screens share, built once for this window.
AppContextPtr makeAppContext(const QStringList& arguments, const HostServices& host, AppVariant variant,
                             const EncryptedWifiFlowEnvironment& passwordFlow) {
    auto app = std::make_shared<AppContext>();
    app->variant = variant;
    app->services.arguments = arguments;
    app->services.host = host;
    app->services.useSettings(host.settings);
    // Read only after useSettings, so the closures below share the settings object the services
    // ended up with.
    const std::shared_ptr<AppSettings> settings = app->services.settings;
    // The gallery over the capture folders, revealing files and playing videos the
    // platform's way. It opens on the tab it was left on, unless the video row asks
    // for the videos.
    GalleryPageDeps gallery;
    gallery.capturePaths = app->services.paths;
    gallery.tabChosen = [settings](bool photosTab) { settings->setGalleryPhotosTab(photosTab); };
    app->galleryPage = [deps = gallery.withDefaults(), settings](bool initialPhotosTab) {
        // Photos open only if the caller asks for them and the stored tab agrees. With true passed
        // and false stored the videos open; with true passed and nothing stored, value_or(true)
        // gives photos; with false passed the stored tab is ignored.
        return createGalleryPage(deps, initialPhotosTab && settings->galleryPhotosTab().value_or(true));
    };
    // The factories capture this copy, not the context. They are stored in the context, so
    // capturing its shared pointer would make a cycle that keeps it alive forever. Changes made to
    // app->services after this line do not reach them.
    const AppServices services = app->services;
    const EncryptedWifiFlowEnvironment flow = passwordFlow.withDefaults();
    // Network cameras: recent addresses in the settings, passwords in the keyring,
    // certificates the user trusted pinned in the settings by their fingerprints.
    auto netcam = std::make_shared<NetworkCameraPageOptions>();
    netcam->variant = variant;
    netcam->history = std::make_shared<NetworkCameraHistory>();
    netcam->secrets = SecretStore::keyring(QStringLiteral("Ivro-View network cameras"));
    // The same pin store goes to the page, to the resolve step and to the session source, so all
    // three work from one set of pins.
    const std::shared_ptr<CertificatePins> pins = std::make_shared<SettingsCertificatePins>();
    netcam->pins = pins;
    app->connectPage = [services, variant, flow, netcam, pins](ConnectionMethod method) -> QWidget* {
        ConnectSessionOptions options;
        options.method = method;
        if (method == ConnectionMethod::network) {
            // Each page gets its own copy of the options to hang its callbacks on, while history
            // and pins stay shared through their pointers.
            NetworkCameraPageOptions page = *netcam;
            // The network page names the address; the session is built as for every method.
            page.resolve = [pins](NetworkCameraChoice choice) {
                return resolveNetworkCamera(std::move(choice), pins, std::chrono::seconds(10));
            };
            page.openSession = [services, variant, flow,
                                pins](const NetworkCameraChoice& choice) -> QWidget* {
                ConnectSessionOptions session;
                session.method = ConnectionMethod::network;
                session.source = makeNetworkSessionSource(choice, services, pins);
                session.variant = variant;
                session.recordingQuality = services.recordingQuality;
                session.photoFormat = services.photoFormat;
                session.clock = services.clock;
                session.settings = services.settings;
                session.wifiSettings = flow.wifiSettings;
                session.series = captureSeriesServices(services);
                return new ConnectSessionScreen(std::move(session));
            };
            return new NetworkCameraPage(std::move(page));
        }
        // The source is made per call, so two pages opened one after the other do not share one.
        options.source = makeSessionSource(method, services);
        options.variant = variant;
        options.recordingQuality = services.recordingQuality;
        options.photoFormat = services.photoFormat;
        options.clock = services.clock;
        options.settings = services.settings;
        options.wifiSettings = flow.wifiSettings;
        options.clipboard = flow.clipboard;
        options.series = captureSeriesServices(services);
        options.passwordPanel = [flow](const PasswordPanelRequest& request) -> QWidget* {
            // The captured environment is const and serves every panel built later, so this
            // request's answers go into a copy.
            EncryptedWifiFlowEnvironment environment = flow;
            environment.scopeAnswers = request.scopeAnswers;
            return new EncryptedWifiPasswordSetupPanel(request.settings, request.apply, request.onRejoined,
                                                       environment);
        };
        return new ConnectSessionScreen(std::move(options));
    };
    return app;
}

void runIvroViewApp(QWidget* window, const QStringList& arguments, const HostServices& services) {
    registerPlatformServices(defaultPlatformServices());
    applyTheme();
    // This local pointer ends with the function; the splash receives its own share, which keeps
    // the context alive afterwards.
    const AppContextPtr app = makeAppContext(arguments, services);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new PageStack(window);
    layout->addWidget(root);
    root->push(new LogoScreen(app), {.name = QStringLiteral("/")});
    // Until a control inside a page takes the focus, keys go to the stack itself, which handles
    // Escape and Back.
    root->setFocus();
    startUnattendedRun(window);
}

} // namespace ivro
