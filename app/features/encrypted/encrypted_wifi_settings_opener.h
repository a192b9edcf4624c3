#pragma once

#include "core/platform/wifi_settings_opener.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace ivro {

// Opens the system's Wi-Fi settings for the password screens, over the platform's
// opener (the desktop's own unless one is given), and tells the user to open them
// by hand when that is not possible.
class EncryptedWifiSettingsOpener {
public:
    explicit EncryptedWifiSettingsOpener(std::shared_ptr<WifiSettingsOpener> platform = nullptr);

    // True when the settings were opened. An opener that fails with an error
    // counts as not opened.
    QCoro::Task<bool> openWifiSettings();
    // The platform's "open them by hand" text.
    QString failedHint() const { return _platform->failedHint(); }

    // openWifiSettings(); when it yields false and `context` is still there, the
    // hint appears as a snack message over its window.
    QCoro::Task<bool> openOrShowHint(QPointer<QWidget> context);

private:
    std::shared_ptr<WifiSettingsOpener> _platform;
};

} // namespace ivro
