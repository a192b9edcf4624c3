/*
 * Runs a platform opener as a coroutine, turning an exception into a plain false, and can follow a
 * failure with a hint on screen.
 */
#include "features/encrypted/encrypted_wifi_settings_opener.h"

#include "core/support/tasks.h"
#include "features/chrome/chrome_snack_bar.h"

#include <QDebug>
#include <QWidget>

namespace ivro {

// Falls back to the desktop opener, so _platform is set from the start and failedHint() can use it
// unchecked.
EncryptedWifiSettingsOpener::EncryptedWifiSettingsOpener(std::shared_ptr<WifiSettingsOpener> platform)
    : _platform(platform ? std::move(platform) : std::make_shared<DesktopWifiSettingsOpener>()) {}

QCoro::Task<bool> EncryptedWifiSettingsOpener::openWifiSettings() {
    // The opener may outlive whoever asked; keep it for the whole await.
    std::shared_ptr<WifiSettingsOpener> platform = _platform;
    try {
        co_return co_await platform->openWifiSettings();
    } catch (...) {
        qInfo().noquote() << "[WifiSettings] opening failed:" << currentExceptionText();
    }
    co_return false;
}

QCoro::Task<bool> EncryptedWifiSettingsOpener::openOrShowHint(QPointer<QWidget> context) {
    // The hint and a second opener are taken before the await, so nothing after it needs this
    // object.
    const QString hint = failedHint();
    EncryptedWifiSettingsOpener opener(_platform);
    const bool opened = co_await opener.openWifiSettings();
    if (!opened && context)
        showChromeSnackBar(context, hint);
    co_return opened;
}

} // namespace ivro
