#pragma once

#include "core/stream/scope_stream_address.h"

#include <QString>
#include <QUrl>

namespace ivro {

// Where the encrypted scope is reached, and the restart-time label of its
// password-change texts.
struct EncryptedConfig {
    static constexpr const char* defaultHost = ScopeStreamAddress::defaultHost;
    static constexpr quint16 streamPort = ScopeStreamAddress::encryptedPort;
    // The scope's restart time after a password change, as status texts say it.
    static constexpr const char* passwordSysresetWaitHintLabel = "1 minute";

    // https://HOST:8443/stream
    static QUrl streamUri(const QString& host, quint16 port = streamPort);
};

} // namespace ivro
