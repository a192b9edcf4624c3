#pragma once

#include "core/encrypted/encrypted_config.h"
#include "core/stream/mjpeg_http_stream_client.h"

#include <chrono>
#include <memory>

namespace ivro {

class EncryptedStreamIdleWatch;

// Delays of the encrypted stream. Defaults are the scope's; tests shorten them.
struct EncryptedStreamTimings {
    // Connecting, the TLS handshake and the response headers, together.
    std::chrono::milliseconds connectTimeout{5000};
    // The HTTP client's own limit on a silent transfer; the idle watch acts first.
    std::chrono::milliseconds transferTimeout{30000};
    // No byte at all for this long ends the connection.
    std::chrono::milliseconds idleWatch{5000};
    std::chrono::milliseconds reconnectDelay{2000};
    std::chrono::milliseconds statsInterval{1000};
    std::chrono::milliseconds displayInterval{33};
};

// The encrypted scope's HTTPS motion-JPEG stream (port 8443, /stream), accepting
// the scope's self-signed certificate on that request only. Reconnects 2 s after
// a drop; 5 s without any byte, picture or not, is a drop.
class EncryptedStreamClient : public MjpegHttpStreamClient {
    Q_OBJECT
public:
    explicit EncryptedStreamClient(QString host = QString::fromLatin1(EncryptedConfig::defaultHost),
                                   quint16 port = EncryptedConfig::streamPort,
                                   EncryptedStreamTimings timings = {});
    ~EncryptedStreamClient() override;

    QUrl streamUri() const override { return EncryptedConfig::streamUri(host(), port()); }
    EncryptedConnectionState state() const { return _streamState(); }

signals:
    void stateChanged(ivro::EncryptedConnectionState state);

protected:
    void _emitStateChanged(EncryptedConnectionState state) override;
    void _prepareRequest(QNetworkRequest& request) override;
    void _startWatch() override;
    void _onChunkArrived() override;
    void _stopWatch() override;

private:
    const std::chrono::milliseconds _idleWatchTimeout;
    std::unique_ptr<EncryptedStreamIdleWatch> _idleWatch;
};

} // namespace ivro
