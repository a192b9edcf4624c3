#pragma once

#include "core/encrypted/encrypted_wifi_settings.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace ivro {

// Remembers on disk, per scope address, that a Wi-Fi password change is pending,
// so the gate holds at the next start even while the scope cannot be reached.
//
// The file is one JSON object keyed by host, indented by two spaces, replaced
// atomically on every write. Entries hold "pending", "ssid" and "passwordChange";
// a "password" member found in a hand-edited file is read but never written back.
// An unreadable or malformed file reads as empty. UI thread; each operation reads
// and rewrites the whole file, so callers run them one after another.
class EncryptedWifiPasswordGateStore {
public:
    static constexpr char fileName[] = "encrypted_wifi_password_gate.json";
    static constexpr char defaultHost[] = "192.168.5.1";

    // `folder` gives the folder the file lives in; it is created when missing.
    // The default is the application documents folder of the platform layer.
    explicit EncryptedWifiPasswordGateStore(std::function<QString()> folder = {});

    // Fails (IvroError) when the file cannot be written.
    QCoro::Task<> markPending(QString host, EncryptedWifiSettings settings);
    // Fails (IvroError) when the file cannot be written.
    QCoro::Task<> markCleared(QString host);
    // The settings recorded when the change went pending; none when nothing is
    // pending for this host. Never fails.
    QCoro::Task<std::optional<EncryptedWifiSettings>> pendingSettings(QString host);

    // Path of the gate file (empty when the folder provider gives nothing).
    QString _file() const;
    static QString _key(const QString& host);
    QJsonObject _readAll() const;
    void _writeAll(const QJsonObject& map) const;

private:
    std::function<QString()> _folder;
};

// Indented JSON with two spaces per level (QJsonDocument indents by four).
QByteArray jsonWithTwoSpaceIndent(const QJsonObject& object);

} // namespace ivro
