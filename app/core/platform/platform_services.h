#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace ivro {

// One platform service the app installs before any screen exists (camera capture,
// standard folders, sharing, URL and folder opening, video playback).
struct PlatformServiceRegistration {
    QString name;
    std::function<void()> install;
};

// Installs the services in order. Each one is guarded on its own: a failure is
// logged and start-up goes on without that service. Returns the names of the
// services that failed.
QStringList registerPlatformServices(const std::vector<PlatformServiceRegistration>& registrations);

// The app's own list, in its fixed order.
std::vector<PlatformServiceRegistration> defaultPlatformServices();

} // namespace ivro
