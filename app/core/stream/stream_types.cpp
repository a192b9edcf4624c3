/*
 * Builds log texts for four state and transport enums from Qt's meta-object data, through one
 * shared template.
 */
#include "core/stream/stream_types.h"

#include <QMetaEnum>

namespace ivro {

namespace {
// ScopeWifiTransport::ivroScope gives "ScopeWifiTransport.ivroScope". For a number without an
// enumerator valueToKey returns null, and the text ends at the dot.
template <typename Enum> QString printedEnum(Enum value) {
    const QMetaEnum meta = QMetaEnum::fromType<Enum>();
    return QString::fromLatin1(meta.enumName()) + QLatin1Char('.') +
           QString::fromLatin1(meta.valueToKey(static_cast<int>(value)));
}
} // namespace

QString printed(IvroScopeConnectionState state) {
    return printedEnum(state);
}

QString printed(EncryptedConnectionState state) {
    return printedEnum(state);
}

QString printed(MoLinkConnectionState state) {
    return printedEnum(state);
}

QString printed(ScopeWifiTransport transport) {
    return printedEnum(transport);
}

} // namespace ivro
