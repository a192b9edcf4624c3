/*
 * Turns the connection states and the transport into log text, the states by indexing name tables
 * with the enum value.
 */
#include "core/stream/stream_types.h"

namespace ivro {

namespace {
QString streamStateName(int index) {
    // Shared by two enums, so both must keep this order; index 2 gives "streaming" for either. The
    // index is not checked, so a new state needs its name here.
    static const char* const names[] = {"disconnected", "connecting", "streaming", "reconnecting"};
    return QString::fromLatin1(names[index]);
}
} // namespace

QString printed(IvroScopeConnectionState state) {
    return QStringLiteral("IvroScopeConnectionState.") + streamStateName(static_cast<int>(state));
}

QString printed(EncryptedConnectionState state) {
    return QStringLiteral("EncryptedConnectionState.") + streamStateName(static_cast<int>(state));
}

QString printed(MoLinkConnectionState state) {
    // Has one more state than the shared table, so index 2 means "connecting" here.
    static const char* const names[] = {"disconnected", "discovering", "connecting", "streaming",
                                        "reconnecting"};
    return QStringLiteral("MoLinkConnectionState.") + QString::fromLatin1(names[static_cast<int>(state)]);
}

QString printed(ScopeWifiTransport transport) {
    return transport == ScopeWifiTransport::encrypted ? QStringLiteral("ScopeWifiTransport.encrypted")
                                                      : QStringLiteral("ScopeWifiTransport.ivroScope");
}

} // namespace ivro
