#pragma once

#include "core/platform/app_lifecycle.h"
#include "core/platform/clipboard.h"
#include "core/platform/wifi_settings_opener.h"
#include "core/support/clock.h"

#include <chrono>
#include <memory>

namespace ivro {

// The waits of the rejoin guide. Defaults are the product's; tests shorten them.
struct EncryptedWifiRejoinTimings {
    // How long the scope takes to restart with its new password.
    std::chrono::milliseconds waitDuration{60'000};
    // The guide redraws and checks its phase this often.
    std::chrono::milliseconds tick{1000};
    // From the connecting phase to handing back to the session.
    std::chrono::milliseconds handBack{800};
    // How long "Copied" stays.
    std::chrono::milliseconds copiedFor{2000};
    // How long a copied password may stay on the clipboard.
    std::chrono::milliseconds clipboardFor{60'000};
};

// What the password setup screens use of the platform. A default-made one is
// completed by withDefaults(); tests and the end-to-end run pass their own.
struct EncryptedWifiFlowEnvironment {
    std::shared_ptr<WifiSettingsOpener> wifiSettings;
    std::shared_ptr<AppLifecycle> lifecycle;
    std::shared_ptr<Clipboard> clipboard;
    const Clock* clock = nullptr;
    EncryptedWifiRejoinTimings timings;

    // Missing pieces become the desktop's own (opener, QGuiApplication's state,
    // the system clipboard, the real clock).
    EncryptedWifiFlowEnvironment withDefaults() const {
        EncryptedWifiFlowEnvironment full = *this;
        if (!full.wifiSettings)
            full.wifiSettings = std::make_shared<DesktopWifiSettingsOpener>();
        if (!full.lifecycle)
            full.lifecycle = std::make_shared<QtAppLifecycle>();
        if (!full.clipboard)
            full.clipboard = std::make_shared<SystemClipboard>();
        if (!full.clock)
            full.clock = &Clock::system();
        return full;
    }
};

} // namespace ivro
