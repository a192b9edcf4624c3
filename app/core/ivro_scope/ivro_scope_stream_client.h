#pragma once

#include "core/camera/camera_types.h"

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
class EncryptedUiFrameThrottle;

struct IvroScopeConfig {
    static constexpr const char* defaultHost = "192.168.5.1";
    static constexpr quint16 streamPort = 8080;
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

// Reads the legacy scope's HTTP motion-JPEG stream: cuts it into JPEG frames,
// publishes every frame on rawFrame and at most one per 33 ms on frame, watches for
// a stream that stops delivering and reconnects by itself while started.
//
// UI thread only. Create with makeShared(); every coroutine keeps the client alive
// while it runs. dispose() stops and closes the streams (signals stay silent).
class IvroScopeStreamClient : public QObject, public std::enable_shared_from_this<IvroScopeStreamClient> {
    Q_OBJECT
public:
    explicit IvroScopeStreamClient(QString host = QString::fromLatin1(IvroScopeConfig::defaultHost),
                                   quint16 port = IvroScopeConfig::streamPort,
                                   IvroScopeStreamTimings timings = {});
    ~IvroScopeStreamClient() override;

    // A blank host keeps the current one. Takes effect at the next attempt.
    void configure(std::optional<bool> autoReconnectEnabled, const QString& host = {});

    // Completes when the first attempt has ended (streaming, or a retry is
    // scheduled). Does nothing when running.
    QCoro::Task<> start();
    // Completes when the connection is closed; the client may start again.
    QCoro::Task<> stop();
    void dispose();

    const QString& host() const { return _host; }
    QUrl streamUri() const { return IvroScopeConfig::streamUri(_host, _port); }
    bool autoReconnectEnabled() const { return _autoReconnectEnabled; }
    bool isRunning() const { return _running; }
    IvroScopeConnectionState state() const { return _state; }
    // The newest complete frame (for photos, freezing, a recording's first frame).
    const std::optional<QByteArray>& latestJpeg() const { return _latestJpeg; }
    std::int64_t fps() const { return _fps; }
    bool isClosed() const { return _closed; }

signals:
    void stateChanged(ivro::IvroScopeConnectionState state);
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
    void _armFrameWatchdog();
    void _startStatsTimer();
    void _stopStatsTimer();
    void _scheduleReconnect();

    void _setState(IvroScopeConnectionState state);
    void _status(const QString& text);
    void _publishFrame(const QByteArray& jpeg);

    QString _host;
    const quint16 _port;
    const IvroScopeStreamTimings _timings;
    bool _autoReconnectEnabled = true;

    QPointer<QNetworkAccessManager> _httpClient;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<EncryptedMjpegBuffer> _mjpegBuffer;
    std::unique_ptr<EncryptedUiFrameThrottle> _throttle;
    QTimer* _statsTimer;
    QTimer* _reconnectTimer;
    QTimer* _frameWatchdog;
    MoLinkFpsCounter _rawCounter;
    MoLinkFpsCounter _uiCounter;

    bool _running = false;
    bool _stopRequested = false;
    bool _closed = false;
    // Bumped by every tear-down: a callback of an older connection finds it moved on.
    quint64 _connection = 0;
    IvroScopeConnectionState _state = IvroScopeConnectionState::disconnected;
    std::optional<QByteArray> _latestJpeg;
    std::int64_t _fps = 0;
};

} // namespace ivro
