#pragma once

#include "core/camera/camera_types.h"
#include "core/encrypted/encrypted_config.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace ivro {

class EncryptedMjpegBuffer;
class EncryptedStreamIdleWatch;
class EncryptedUiFrameThrottle;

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

// Reads the encrypted scope's HTTPS motion-JPEG stream (port 8443, /stream),
// accepting the scope's self-signed certificate on that request only. Same shape
// as the legacy stream client: publishes every frame on rawFrame and at most one
// per 33 ms on frame, reports states and status lines, and reconnects by itself
// 2 s after a drop while started. A drop (body error, end of body, or 5 s without
// any byte) is handled once, however many of its signs arrive.
//
// UI thread only. Create with makeShared(); every coroutine keeps the client
// alive while it runs. dispose() stops and closes the streams (signals stay silent).
class EncryptedStreamClient : public QObject, public std::enable_shared_from_this<EncryptedStreamClient> {
    Q_OBJECT
public:
    explicit EncryptedStreamClient(QString host = QString::fromLatin1(EncryptedConfig::defaultHost),
                                   quint16 port = EncryptedConfig::streamPort,
                                   EncryptedStreamTimings timings = {});
    ~EncryptedStreamClient() override;

    // A blank host keeps the current one. Takes effect at the next attempt.
    void configure(std::optional<bool> autoReconnectEnabled, const QString& host = {});

    // Completes when the first attempt has ended (streaming, or a retry is
    // scheduled). Does nothing when running.
    QCoro::Task<> start();
    // Completes when the connection is closed; the client may start again.
    QCoro::Task<> stop();
    void dispose();

    const QString& host() const { return _host; }
    QUrl streamUri() const { return EncryptedConfig::streamUri(_host, _port); }
    bool autoReconnectEnabled() const { return _autoReconnectEnabled; }
    bool isRunning() const { return _running; }
    EncryptedConnectionState state() const { return _state; }
    // The newest received frame (for photos, freezing, a recording's first frame).
    const std::optional<QByteArray>& latestJpeg() const { return _latestJpeg; }
    std::int64_t fps() const { return _fps; }
    bool isClosed() const { return _closed; }

signals:
    void stateChanged(ivro::EncryptedConnectionState state);
    void status(const QString& text);
    // Paced for display: at most one per display interval, newest first.
    void frame(const QByteArray& jpeg);
    // Every complete frame as it arrives.
    void rawFrame(const QByteArray& jpeg);
    void stats(const ivro::MoLinkStreamStats& stats);

private:
    QCoro::Task<> _connectOnce();
    QCoro::Task<> _handleDisconnect(QString reason);
    void _tearDownConnection();
    void _onBytes(const QByteArray& chunk);
    void _readBody(QNetworkReply* reply);
    void _armIdleWatch();
    void _startStatsTimer();
    void _stopStatsTimer();

    void _setState(EncryptedConnectionState state);
    void _status(const QString& text);
    void _publishFrame(const QByteArray& jpeg);

    QString _host;
    const quint16 _port;
    const EncryptedStreamTimings _timings;
    bool _autoReconnectEnabled = true;

    QPointer<QNetworkAccessManager> _httpClient;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<EncryptedMjpegBuffer> _mjpegBuffer;
    std::unique_ptr<EncryptedUiFrameThrottle> _throttle;
    std::unique_ptr<EncryptedStreamIdleWatch> _idleWatch;
    QTimer* _statsTimer;
    QTimer* _reconnectTimer;
    MoLinkFpsCounter _rawCounter;
    MoLinkFpsCounter _uiCounter;

    bool _running = false;
    bool _stopRequested = false;
    bool _closed = false;
    bool _handlingDisconnect = false;
    // Bumped by every tear-down: a callback of an older connection finds it moved on.
    quint64 _connection = 0;
    EncryptedConnectionState _state = EncryptedConnectionState::disconnected;
    std::optional<QByteArray> _latestJpeg;
    std::int64_t _fps = 0;
};

} // namespace ivro
