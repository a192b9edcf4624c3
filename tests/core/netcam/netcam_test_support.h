#pragma once

// Shared by the network camera tests.

#include "core/netcam/network_camera_address.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QtGlobal>

namespace ivro::test {

// A loopback port nobody listens on right now (for a server started next).
inline quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A test's own address, which must pass the check.
inline NetworkCameraAddress checkedAddress(const QString& text) {
    const auto parsed = parseNetworkCameraAddress(text);
    if (const auto* address = std::get_if<NetworkCameraAddress>(&parsed))
        return *address;
    qFatal("test address refused: %s", qPrintable(text));
}

} // namespace ivro::test
