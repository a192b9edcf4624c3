#include "core/encrypted/encrypted_config.h"

namespace ivro {

QUrl EncryptedConfig::streamUri(const QString& host, quint16 port) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/stream"));
    return url;
}

} // namespace ivro
