/*
 * Reduces a password to its facts, judges whether a change is due, and builds the status line and
 * probe results. The verdict rests on the WIFI_PASSWORD_CHANGE value alone, not on
 * isFactoryDefault. The status line takes its verdict from the same method, so the two cannot
 * disagree.
 */
#include "core/encrypted/encrypted_wifi_settings.h"

#include "core/encrypted/wifi_password_rule.h"

namespace ivro {

EncryptedWifiPasswordFacts::EncryptedWifiPasswordFacts(const QString& password)
    : length(password.size()), isFactoryDefault(password == QLatin1String(kEncryptedFactoryWifiPassword)) {}

bool EncryptedWifiSettings::needsPasswordChange() const {
    // Blanks around the zero are ignored, so " 0 " still asks for a change; any other text, even
    // an empty one, counts as changed.
    return !passwordChange || passwordChange->trimmed() == QLatin1String("0");
}

QString EncryptedWifiSettings::statusSummary() const {
    const QString ssidText = ssid && !ssid->isEmpty() ? *ssid : QStringLiteral("(unknown)");
    const QString passwordText = password && password->length > 0
                                     ? QString(password->length, QLatin1Char('*'))
                                     : QStringLiteral("(unknown)");
    const QString changeText = passwordChange ? *passwordChange : QStringLiteral("(unread)");
    const QString verdict =
        needsPasswordChange() ? QStringLiteral("needs password change") : QStringLiteral("ready");
    return QStringLiteral("SSID=") + ssidText + QStringLiteral("  password=") + passwordText +
           QStringLiteral("  WIFI_PASSWORD_CHANGE=") + changeText + QStringLiteral(" (") + verdict +
           QStringLiteral(")");
}

EncryptedWifiProbeResult EncryptedWifiProbeResult::ok(std::optional<EncryptedWifiSettings> settings) {
    EncryptedWifiProbeResult result;
    result.reachable = true;
    result.settings = std::move(settings);
    return result;
}

// The defaults leave reachable false and settings empty, so needsPasswordChange() and isScope()
// both answer false.
EncryptedWifiProbeResult EncryptedWifiProbeResult::unreachable(QString error) {
    EncryptedWifiProbeResult result;
    result.error = std::move(error);
    return result;
}

} // namespace ivro
