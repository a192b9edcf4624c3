#include "core/platform/platform_services.h"

#include "core/support/errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

namespace ivro {

QStringList registerPlatformServices(const std::vector<PlatformServiceRegistration>& registrations) {
    QStringList failed;
    for (const PlatformServiceRegistration& r : registrations) {
        try {
            if (r.install)
                r.install();
        } catch (...) {
            qWarning().noquote() << "[Platform] registering" << r.name << "failed:" << currentExceptionText();
            failed << r.name;
        }
    }
    return failed;
}

std::vector<PlatformServiceRegistration> defaultPlatformServices() {
    // Fixed order: camera capture, standard folders, sharing, URL and folder
    // opening, video playback; each service joins the list at its place.
    return {
        // Per-user folders are derived from the maker's and the product's names.
        {QStringLiteral("standard folders"),
         [] {
             QCoreApplication::setOrganizationName(QStringLiteral("Vek"));
             QCoreApplication::setApplicationName(QStringLiteral("Ivro-View"));
         }},
    };
}

} // namespace ivro
