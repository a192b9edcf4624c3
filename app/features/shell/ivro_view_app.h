#pragma once

#include "core/platform/host_services.h"
#include "features/encrypted/encrypted_wifi_flow_environment.h"
#include "features/shell/app_context.h"

#include <QStringList>

class QWidget;

namespace ivro {

// The app module's single entry point. The host calls it once with its window
// (still hidden), the command-line arguments after the program path, and its
// services; the app builds its application context from them and fills the
// window with its root page stack and the splash.
void runIvroViewApp(QWidget* window, const QStringList& arguments, const HostServices& services);

// The context runIvroViewApp builds: the host's services, the capture folders and
// the pages the source choice opens. End-to-end tests build one for either variant,
// and give the password setup flow their own Wi-Fi settings opener, foreground
// signal, clipboard and waits; what they leave out is the desktop's own.
AppContextPtr makeAppContext(const QStringList& arguments, const HostServices& host,
                             AppVariant variant = AppVariantConfig::current(),
                             const EncryptedWifiFlowEnvironment& passwordFlow = {});

} // namespace ivro
