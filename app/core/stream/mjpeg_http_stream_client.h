#pragma once

#include "core/stream/stream_types.h"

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
class QNetworkRequest;
class QTimer;

namespace ivro {

class EncryptedMjpegBuffer;
class DisplayFramePacer;

struct MjpegHttpStreamTimings {
    // Connecting, any TLS handshake and the response headers, together.
    std::chrono::milliseconds connectTimeout;
    // The HTTP client's own limit on a silent transfer.
    std::chrono::milliseconds transferTimeout;
    std::chrono::milliseconds reconnectDelay;
    std::chrono::milliseconds statsInterval;
    std::chrono::milliseconds displayInterval;
};

// The status lines that name the scope.
struct MjpegHttpStreamTexts {
    // %1 is the stream address.
    QString connecting;
    QString streaming;
    // Follows "Connect failed: " and the failure.
    QString connectFailedEnd;
};

// Reads a scope's motion-JPEG stream over HTTP(S): cuts it into JPEG frames,
// publishes every frame on rawFrame and at most one per display interval on
// frame, reports states and status lines, and reconnects by itself after a drop
// while started. A drop is handled once, however many of its signs arrive.
//
// A client adds the stream address, its request settings, the watch that ends a
// connection gone quiet, and its state type.
//
// UI thread only. Create with makeShared(); every coroutine keeps the client alive
// while it runs. dispose() stops and closes the streams (signals stay silent).
class MjpegHttpStreamClient : public QObject, public std::enable_shared_from_this<MjpegHttpStreamClient> {
    Q_OBJECT
public:
    ~MjpegHttpStreamClient() override;

    // A blank host keeps the current one. Takes effect at the next attempt.
    void configure(std::optional<bool> autoReconnectEnabled, const QString& host = {});

    // Completes when the first attempt has ended (streaming, or a retry is
    // scheduled). Does nothing when running.
    QCoro::Task<> start();
    // Completes when the connection is closed; the client may start again.
    QCoro::Task<> stop();
    void dispose();

    const QString& host() const { return _host; }
    quint16 port() const { return _port; }
    virtual QUrl streamUri() const = 0;
    bool autoReconnectEnabled() const { return _autoReconnectEnabled; }
    bool isRunning() const { return _running; }
    // The newest complete frame (for photos, freezing, a recording's first frame).
    const std::optional<QByteArray>& latestJpeg() const { return _latestJpeg; }
    std::int64_t fps() const { return _fps; }
    bool isClosed() const { return _closed; }

signals:
    void status(const QString& text);
    // Paced for display: at most one per display interval, newest first.
    void frame(const QByteArray& jpeg);
    // Every complete frame as it arrives.
    void rawFrame(const QByteArray& jpeg);
    void stats(const ivro::MoLinkStreamStats& stats);

protected:
    MjpegHttpStreamClient(QString host, quint16 port, MjpegHttpStreamTimings timings,
                          MjpegHttpStreamTexts texts);

    // Every motion-JPEG client goes through the encrypted scope's states; the
    // legacy scope's have the same values in the same order.
    EncryptedConnectionState _streamState() const { return _state; }
    // Bumped by every tear-down: a callback of an older connection finds it moved on.
    quint64 _currentConnection() const { return _connection; }
    QCoro::Task<> _handleDisconnect(QString reason);

    virtual void _emitStateChanged(EncryptedConnectionState state) = 0;
    virtual void _prepareRequest(QNetworkRequest& request);
    // Every request's manager and reply, as soon as it is sent: where a client
    // answers authentication and certificate questions.
    virtual void _watchReply(QNetworkAccessManager&, QNetworkReply&) {}
    // Why an answer whose headers arrived is no stream, or empty when it is one.
    virtual QString _answerProblem(QNetworkReply& reply);
    // Why a request ended before any headers.
    virtual QString _requestFailure(QNetworkReply& reply) const;
    // The quiet-connection watch: started once the body is being read, told of
    // every chunk and every frame, stopped by every tear-down. The base's
    // destructor does not call _stopWatch (the client's part is gone by then).
    virtual void _startWatch() {}
    virtual void _onChunkArrived() {}
    virtual void _onFrameArrived() {}
    virtual void _stopWatch() {}

private:
    QCoro::Task<> _connectOnce();
    void _tearDownConnection();
    void _closeConnection();
    void _onBytes(const QByteArray& chunk);
    void _readBody(QNetworkReply* reply);
    void _startStatsTimer();
    void _stopStatsTimer();
    void _scheduleReconnect();

    void _setState(EncryptedConnectionState state);
    void _status(const QString& text);
    void _publishFrame(const QByteArray& jpeg);

    QString _host;
    const quint16 _port;
    const MjpegHttpStreamTimings _timings;
    const MjpegHttpStreamTexts _texts;
    bool _autoReconnectEnabled = true;

    QPointer<QNetworkAccessManager> _httpClient;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<EncryptedMjpegBuffer> _mjpegBuffer;
    std::unique_ptr<DisplayFramePacer> _pacer;
    QTimer* _statsTimer;
    QTimer* _reconnectTimer;
    MoLinkFpsCounter _rawCounter;
    MoLinkFpsCounter _uiCounter;

    bool _running = false;
    bool _stopRequested = false;
    bool _closed = false;
    bool _handlingDisconnect = false;
    quint64 _connection = 0;
    EncryptedConnectionState _state = EncryptedConnectionState::disconnected;
    std::optional<QByteArray> _latestJpeg;
    std::int64_t _fps = 0;
};

} // namespace ivro
