/*
 * Builds the discovery address list and the frame marker from literals; callers receive them by
 * value.
 */
#include "core/molink/molink_config.h"

namespace ivro {

QStringList MoLinkConfig::fixedProbeHosts() {
    return {QStringLiteral("255.255.255.255"), QStringLiteral("192.168.10.255"),
            QStringLiteral("192.168.10.123")};
}

QByteArray MoLinkConfig::boundaryStart() {
    return QByteArrayLiteral("BoundaryS");
}

} // namespace ivro
