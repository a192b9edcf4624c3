/*
 * Keeps recent camera addresses, choices made for them and certificate pins in QSettings, which is
 * read again on every call, so the objects themselves hold just a file name. The recent list
 * decides how long a choice lives: both setters drop entries whose address has left it. Call
 * remember() before setting a choice, or the next setter call for another address discards it.
 * Pins do not depend on that list; they stay until forget() removes them.
 */
#include "core/netcam/network_camera_history.h"

#include <QSettings>
#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace ivro {

namespace {
constexpr const char* kKey = "networkCameras/recent";
constexpr const char* kSnapshotKey = "networkCameras/snapshotIntervalMs";
constexpr const char* kUdpKey = "networkCameras/rtspOverUdp";
constexpr const char* kPinsKey = "networkCameras/trustedCertificates";
// A rate no camera needs and the slowest a user waits for.
constexpr int kMinSnapshotMs = 20;
constexpr int kMaxSnapshotMs = 3600 * 1000;

// The returned QSettings writes pending changes when it is destroyed, so a temporary is enough for
// a single setValue().
std::unique_ptr<QSettings> settingsAt(const QString& file) {
    if (file.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}
} // namespace

NetworkCameraHistory::NetworkCameraHistory(QString settingsFile) : _settingsFile(std::move(settingsFile)) {}

QStringList NetworkCameraHistory::recent() const {
    QStringList addresses = settingsAt(_settingsFile)->value(kKey).toStringList();
    return addresses.mid(0, kMaxAddresses);
}

void NetworkCameraHistory::remember(const QString& address) {
    QStringList addresses = recent();
    // Removing before prepending keeps the list free of duplicates: with A, B, C stored,
    // remembering C gives C, A, B. Addresses match as exact text.
    addresses.removeAll(address);
    addresses.prepend(address);
    settingsAt(_settingsFile)->setValue(kKey, addresses.mid(0, kMaxAddresses));
}

std::optional<std::chrono::milliseconds>
NetworkCameraHistory::snapshotInterval(const QString& address) const {
    bool ok = false;
    const int ms = settingsAt(_settingsFile)->value(kSnapshotKey).toMap().value(address).toInt(&ok);
    // A missing entry fails toInt(), and a stored number outside 20 to 3600000 counts as no
    // choice, so a hand-edited value cannot set the polling rate.
    if (!ok || ms < kMinSnapshotMs || ms > kMaxSnapshotMs)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

void NetworkCameraHistory::setSnapshotInterval(const QString& address, std::chrono::milliseconds interval) {
    auto settings = settingsAt(_settingsFile);
    QVariantMap map = settings->value(kSnapshotKey).toMap();
    // Clamped while still 64 bits wide, so the cast to int cannot overflow: 5 ms is stored as 20,
    // two hours as 3600000.
    map.insert(address, int(std::clamp<qint64>(interval.count(), kMinSnapshotMs, kMaxSnapshotMs)));
    // Only the addresses still offered keep their choice.
    const QStringList kept = recent();
    for (const QString& key : map.keys()) {
        // The address being set survives this pass even if it is not in the recent list.
        if (key != address && !kept.contains(key))
            map.remove(key);
    }
    settings->setValue(kSnapshotKey, map);
}

bool NetworkCameraHistory::rtspOverUdp(const QString& address) const {
    return settingsAt(_settingsFile)->value(kUdpKey).toStringList().contains(address);
}

void NetworkCameraHistory::setRtspOverUdp(const QString& address, bool udp) {
    auto settings = settingsAt(_settingsFile);
    QStringList udpAddresses = settings->value(kUdpKey).toStringList();
    udpAddresses.removeAll(address);
    const QStringList kept = recent();
    // The address was taken out above and is appended after this pruning, so it is stored at most
    // once and need not be in the recent list. Switching UDP off is stored as absence.
    udpAddresses.erase(std::remove_if(udpAddresses.begin(), udpAddresses.end(),
                                      [&](const QString& a) { return !kept.contains(a); }),
                       udpAddresses.end());
    if (udp)
        udpAddresses.append(address);
    settings->setValue(kUdpKey, udpAddresses);
}

SettingsCertificatePins::SettingsCertificatePins(QString settingsFile)
    : _settingsFile(std::move(settingsFile)) {}

std::optional<QByteArray> SettingsCertificatePins::pinFor(const QString& endpoint) const {
    auto settings = settingsAt(_settingsFile);
    settings->beginGroup(kPinsKey);
    // A missing entry decodes to zero bytes and so ends in the size check below, like a damaged
    // one.
    const QByteArray sha256 = QByteArray::fromHex(settings->value(endpoint).toString().toLatin1());
    // Anything but a whole SHA-256 (a hand-edited file) trusts nothing.
    if (sha256.size() != 32)
        return std::nullopt;
    return sha256;
}

void SettingsCertificatePins::pin(const QString& endpoint, const QByteArray& sha256) {
    auto settings = settingsAt(_settingsFile);
    settings->beginGroup(kPinsKey);
    // Plain hex without separators, 64 characters for a 32-byte digest, which pinFor() turns back
    // into the same bytes.
    settings->setValue(endpoint, QString::fromLatin1(sha256.toHex()));
}

void SettingsCertificatePins::forget(const QString& endpoint) {
    auto settings = settingsAt(_settingsFile);
    settings->beginGroup(kPinsKey);
    settings->remove(endpoint);
}

} // namespace ivro
