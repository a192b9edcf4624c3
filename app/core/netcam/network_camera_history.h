#pragma once

#include "core/netcam/network_camera_http_access.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace ivro {

// The network camera addresses the user connected to, newest first, as they are
// remembered: with the user name, never with a password. Kept in the program's
// settings under "networkCameras/recent"; `settingsFile` names another file
// (tests). UI thread.
class NetworkCameraHistory {
public:
    static constexpr int kMaxAddresses = 8;

    explicit NetworkCameraHistory(QString settingsFile = {});

    QStringList recent() const;
    // Puts `address` first, drops a copy of it further down and the oldest past the limit.
    void remember(const QString& address);

    // What the user chose for an address (as remembered), kept with it.
    std::optional<std::chrono::milliseconds> snapshotInterval(const QString& address) const;
    void setSnapshotInterval(const QString& address, std::chrono::milliseconds interval);
    bool rtspOverUdp(const QString& address) const;
    void setRtspOverUdp(const QString& address, bool udp);

private:
    QString _settingsFile;
};

// Certificates the user trusted, kept in the program's settings across runs
// under "networkCameras/trustedCertificates" (host:port → SHA-256 in hex): a
// fingerprint is no secret. UI thread.
class SettingsCertificatePins : public CertificatePins {
public:
    explicit SettingsCertificatePins(QString settingsFile = {});
    std::optional<QByteArray> pinFor(const QString& endpoint) const override;
    void pin(const QString& endpoint, const QByteArray& sha256) override;
    void forget(const QString& endpoint) override;

private:
    QString _settingsFile;
};

} // namespace ivro
