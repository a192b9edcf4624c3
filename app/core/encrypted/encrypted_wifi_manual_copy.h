/*
 * Builds the fixed English guide sentences as stateless static functions; only the connecting hint
 * varies, since it places the device name between two fixed parts exactly as given.
 */
#pragma once

#include <QString>

namespace ivro {

// Guide texts of the password change and rejoin screens.
struct EncryptedWifiManualCopy {
    static QString waitStepSubtitle() {
        return QStringLiteral("Applying your new password. This takes about 1 minute.");
    }
    static QString wifiConnectingHint(const QString& deviceName) {
        return QStringLiteral("Switch on your ") + deviceName +
               QStringLiteral(", then connect to it in your Wi-Fi settings");
    }
    static QString openSettingsFailedHint() {
        return QStringLiteral("Open Windows Wi-Fi settings on this device.");
    }
};

} // namespace ivro
