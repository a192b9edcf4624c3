#pragma once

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

enum class IvroScopeConnectionState { disconnected, connecting, streaming, reconnecting };
enum class EncryptedConnectionState { disconnected, connecting, streaming, reconnecting };
// Index order matters: the MoLink worker sends the index across threads.
enum class MoLinkConnectionState { disconnected, discovering, connecting, streaming, reconnecting };
enum class ScopeWifiTransport { encrypted = 0, ivroScope = 1 };

// Printed forms used in log lines: type name, a dot, the value name.
QString printed(IvroScopeConnectionState state);
QString printed(EncryptedConnectionState state);
QString printed(MoLinkConnectionState state);
QString printed(ScopeWifiTransport transport);

} // namespace ivro
