#pragma once

#include <QString>
#include <QUrl>

namespace ivro {

// Where the two scope transports serve their motion-JPEG stream on one address.
// Both scopes' clients read it here, and so does the probe that tells them apart.
struct ScopeStreamAddress {
    static constexpr const char* defaultHost = "192.168.5.1";
    static constexpr quint16 legacyPort = 8080;
    static constexpr quint16 encryptedPort = 8443;

    // http://HOST:PORT/?action=stream
    static QUrl legacy(const QString& host, quint16 port = legacyPort);
    // https://HOST:PORT/stream
    static QUrl encrypted(const QString& host, quint16 port = encryptedPort);
};

} // namespace ivro
