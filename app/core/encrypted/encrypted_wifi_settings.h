#pragma once

#include <QString>

#include <optional>

namespace ivro {

// What the scope's current Wi-Fi password tells without keeping it: its length
// (the summary masks it one asterisk per character) and whether it is still the
// factory one. Made implicitly from the password wherever one is read, so the
// password itself lives no longer than the read.
struct EncryptedWifiPasswordFacts {
    EncryptedWifiPasswordFacts() = default;
    EncryptedWifiPasswordFacts(const QString& password);

    qsizetype length = 0;
    bool isFactoryDefault = false;

    friend bool operator==(const EncryptedWifiPasswordFacts&, const EncryptedWifiPasswordFacts&) = default;
};

// The scope's three Wi-Fi settings as read over the control channel; each one may
// be absent (the scope did not answer it). The current password is not among
// them, only what it tells (above): the settings live as long as the source's
// last probe result.
struct EncryptedWifiSettings {
    std::optional<QString> ssid;                        // WIFI_SSID
    std::optional<EncryptedWifiPasswordFacts> password; // WIFI_PASSWORD
    std::optional<QString> passwordChange;              // WIFI_PASSWORD_CHANGE, "0" until changed

    // An unreadable WIFI_PASSWORD_CHANGE counts as "not changed yet": the gate
    // stays closed rather than showing a scope that may refuse video.
    bool needsPasswordChange() const;

    // One line for status texts, the password masked as one asterisk per character:
    // "SSID=net  password=********  WIFI_PASSWORD_CHANGE=0 (needs password change)".
    QString statusSummary() const;

    // At least one of the three settings was read.
    bool anyPresent() const { return ssid || password || passwordChange; }

    friend bool operator==(const EncryptedWifiSettings&, const EncryptedWifiSettings&) = default;
};

// The outcome of reading the settings: unreachable with the failure's text, or
// reachable with the settings (none when the scope answered none of them).
struct EncryptedWifiProbeResult {
    bool reachable = false;
    std::optional<EncryptedWifiSettings> settings;
    std::optional<QString> error;

    static EncryptedWifiProbeResult ok(std::optional<EncryptedWifiSettings> settings);
    static EncryptedWifiProbeResult unreachable(QString error);

    bool needsPasswordChange() const { return settings && settings->needsPasswordChange(); }
    // The peer answered at least one setting, so it is an encrypted scope.
    bool isScope() const { return settings && settings->anyPresent(); }
};

// How far applying a new password got; success is all three steps and no error.
struct EncryptedWifiPasswordApplyResult {
    bool passwordSet = false;      // netcfg_set accepted
    bool saved = false;            // netcfg_save accepted
    bool restartRequested = false; // sysreset sent
    std::optional<QString> error;

    bool succeeded() const { return passwordSet && saved && restartRequested && !error; }

    static EncryptedWifiPasswordApplyResult failed(QString error, bool passwordSet = false) {
        return {passwordSet, false, false, std::move(error)};
    }
};

} // namespace ivro
