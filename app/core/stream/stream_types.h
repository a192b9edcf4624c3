#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace ivro {

// Once-a-second tick of a stream client. Nothing reads its fields; they are kept
// for diagnostics.
struct MoLinkStreamStats {
    std::int64_t framesPerSecond = 0;
};

// Frames counted since the last read.
class MoLinkFpsCounter {
public:
    void record() { ++_count; }
    std::int64_t consumePerSecond() {
        const std::int64_t n = _count;
        _count = 0;
        return n;
    }
    void reset() { _count = 0; }
    std::int64_t count() const { return _count; }

private:
    std::int64_t _count = 0;
};

// In a namespace of their own so that the meta-object system knows their names,
// which printed() gives.
namespace stream_enums {
Q_NAMESPACE
enum class IvroScopeConnectionState { disconnected, connecting, streaming, reconnecting };
Q_ENUM_NS(IvroScopeConnectionState)
enum class EncryptedConnectionState { disconnected, connecting, streaming, reconnecting };
Q_ENUM_NS(EncryptedConnectionState)
// Index order matters: the MoLink worker sends the index across threads.
enum class MoLinkConnectionState { disconnected, discovering, connecting, streaming, reconnecting };
Q_ENUM_NS(MoLinkConnectionState)
enum class ScopeWifiTransport { encrypted = 0, ivroScope = 1 };
Q_ENUM_NS(ScopeWifiTransport)
} // namespace stream_enums
using stream_enums::EncryptedConnectionState;
using stream_enums::IvroScopeConnectionState;
using stream_enums::MoLinkConnectionState;
using stream_enums::ScopeWifiTransport;

// Printed forms used in log lines: type name, a dot, the value name.
QString printed(IvroScopeConnectionState state);
QString printed(EncryptedConnectionState state);
QString printed(MoLinkConnectionState state);
QString printed(ScopeWifiTransport transport);

} // namespace ivro
