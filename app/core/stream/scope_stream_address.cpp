/*
 * Builds the stream URL of each transport through one helper, which sets the parts one by one.
 */
#include "core/stream/scope_stream_address.h"

namespace ivro {

namespace {
QUrl streamUrl(const QString& scheme, const QString& host, quint16 port, const QString& path) {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    url.setPath(path);
    return url;
}
} // namespace

QUrl ScopeStreamAddress::legacy(const QString& host, quint16 port) {
    QUrl url = streamUrl(QStringLiteral("http"), host, port, QStringLiteral("/"));
    // Set as a query, because QUrl would percent-encode a question mark placed in the path.
    url.setQuery(QStringLiteral("action=stream"));
    return url;
}

QUrl ScopeStreamAddress::encrypted(const QString& host, quint16 port) {
    return streamUrl(QStringLiteral("https"), host, port, QStringLiteral("/stream"));
}

} // namespace ivro
