/*
 * Builds the encrypted stream's URL by handing host and port to ScopeStreamAddress.
 */
#include "core/encrypted/encrypted_config.h"

namespace ivro {

QUrl EncryptedConfig::streamUri(const QString& host, quint16 port) {
    return ScopeStreamAddress::encrypted(host, port);
}

} // namespace ivro
