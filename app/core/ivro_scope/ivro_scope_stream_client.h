#pragma once

#include "core/stream/mjpeg_http_stream_client.h"
#include "core/stream/scope_stream_address.h"

#include <chrono>

namespace ivro {

struct IvroScopeConfig {
    static constexpr const char* defaultHost = ScopeStreamAddress::defaultHost;
    static constexpr quint16 streamPort = ScopeStreamAddress::legacyPort;
    // http://HOST:8080/?action=stream
    static QUrl streamUri(const QString& host, quint16 port = streamPort);
};

// Delays of the legacy stream. Defaults are the device's; tests shorten them.
struct IvroScopeStreamTimings {
    // Connecting and waiting for the response headers, together.
    std::chrono::milliseconds connectTimeout{5000};
    // No byte at all for this long ends the connection.
    std::chrono::milliseconds idleTimeout{30000};
    // No complete picture for this long after the headers or the last picture.
    std::chrono::milliseconds frameWatchdog{5000};
    std::chrono::milliseconds reconnectDelay{6000};
    std::chrono::milliseconds statsInterval{1000};
    std::chrono::milliseconds displayInterval{33};
};

// The legacy scope's plain HTTP motion-JPEG stream. Reconnects 6 s after a drop;
// 5 s without a complete picture is a drop, however many bytes still come.
class IvroScopeStreamClient : public MjpegHttpStreamClient {
    Q_OBJECT
public:
    explicit IvroScopeStreamClient(QString host = QString::fromLatin1(IvroScopeConfig::defaultHost),
                                   quint16 port = IvroScopeConfig::streamPort,
                                   IvroScopeStreamTimings timings = {});

    QUrl streamUri() const override { return IvroScopeConfig::streamUri(host(), port()); }
    IvroScopeConnectionState state() const { return static_cast<IvroScopeConnectionState>(_streamState()); }

signals:
    void stateChanged(ivro::IvroScopeConnectionState state);

protected:
    void _emitStateChanged(EncryptedConnectionState state) override;
    void _startWatch() override { _armFrameWatchdog(); }
    void _onFrameArrived() override { _armFrameWatchdog(); }
    void _stopWatch() override;

private:
    void _armFrameWatchdog();

    const std::chrono::milliseconds _frameWatchdogTimeout;
    QTimer* _frameWatchdog;
};

} // namespace ivro
