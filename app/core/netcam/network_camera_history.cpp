#include "core/netcam/network_camera_history.h"

#include <QSettings>

#include <memory>

namespace ivro {

namespace {
constexpr const char* kKey = "networkCameras/recent";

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
    addresses.removeAll(address);
    addresses.prepend(address);
    settingsAt(_settingsFile)->setValue(kKey, addresses.mid(0, kMaxAddresses));
}

} // namespace ivro
