#include "core/ivro_scope/ivro_scope_stream_client.h"

#include "core/encrypted/encrypted_mjpeg_buffer.h"
#include "core/encrypted/encrypted_ui_frame_throttle.h"
#include "core/support/tasks.h"
#include "core/support/waker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace ivro {

QUrl IvroScopeConfig::streamUri(const QString& host, quint16 port) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    url.setQuery(QStringLiteral("action=stream"));
    return url;
}

namespace {
bool headersArrived(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}
} // namespace

IvroScopeStreamClient::IvroScopeStreamClient(QString host, quint16 port, IvroScopeStreamTimings timings)
    : _host(std::move(host)), _port(port), _timings(timings), _statsTimer(new QTimer(this)),
      _reconnectTimer(new QTimer(this)), _frameWatchdog(new QTimer(this)) {
    _statsTimer->setInterval(_timings.statsInterval);
    connect(_statsTimer, &QTimer::timeout, this, [this] {
        _fps = _rawCounter.consumePerSecond();
        _uiCounter.consumePerSecond();
        if (!_closed)
            emit stats(MoLinkStreamStats{_fps});
    });
    _reconnectTimer->setSingleShot(true);
    connect(_reconnectTimer, &QTimer::timeout, this,
            [this] { spawn(_connectOnce(), "legacy stream reconnect"); });
    _frameWatchdog->setSingleShot(true);
    connect(_frameWatchdog, &QTimer::timeout, this, [this] {
        spawn(_handleDisconnect(QStringLiteral("No frame received in 5 seconds.")), "legacy watchdog");
    });
}

IvroScopeStreamClient::~IvroScopeStreamClient() {
    _tearDownConnection();
}

void IvroScopeStreamClient::configure(std::optional<bool> autoReconnectEnabled, const QString& host) {
    const QString trimmed = host.trimmed();
    if (!trimmed.isEmpty())
        _host = trimmed;
    if (autoReconnectEnabled)
        _autoReconnectEnabled = *autoReconnectEnabled;
}

QCoro::Task<> IvroScopeStreamClient::start() {
    auto self = shared_from_this();
    if (_running || _closed)
        co_return;
    _stopRequested = false;
    _running = true;
    if (!_throttle) {
        _throttle = std::make_unique<EncryptedUiFrameThrottle>(
            [this](const QByteArray& jpeg) { _publishFrame(jpeg); },
            EncryptedUiFrameThrottleTimings{_timings.displayInterval});
    }
    _startStatsTimer();
    _status(QStringLiteral("Connecting to Ivro-Scope Legacy video stream (%1)…").arg(streamUri().toString()));
    co_await _connectOnce();
}

QCoro::Task<> IvroScopeStreamClient::_connectOnce() {
    auto self = shared_from_this();
    if (_stopRequested || !_running)
        co_return;
    _setState(IvroScopeConnectionState::connecting);
    _tearDownConnection();
    const quint64 connection = _connection;

    auto* http = new QNetworkAccessManager(this);
    _httpClient = http;
    QNetworkRequest request(streamUri());
    request.setRawHeader("accept", "*/*");
    request.setTransferTimeout(int(_timings.idleTimeout.count()));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QPointer<QNetworkReply> reply = http->get(request);
    _reply = reply;

    bool answered = false;
    {
        Waker waker;
        waker.watch(reply.data(), &QNetworkReply::metaDataChanged);
        waker.watch(reply.data(), &QNetworkReply::finished);
        answered = co_await awaitSignal(&waker, &Waker::woken, _timings.connectTimeout);
    }
    // stop() or a newer attempt took over while we waited: the late answer is
    // dropped with the connection it belonged to.
    if (_stopRequested || !_running || connection != _connection || !reply)
        co_return;

    QString failure;
    if (!answered) {
        failure = QStringLiteral("no answer within %1 s").arg(_timings.connectTimeout.count() / 1000.0);
    } else if (!headersArrived(reply)) {
        failure = reply->errorString();
    } else if (const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
               code != 200) {
        failure = QStringLiteral("Stream HTTP %1 (%2)").arg(code).arg(streamUri().toString());
    }
    if (!failure.isEmpty()) {
        co_await _handleDisconnect(QStringLiteral("Connect failed: ") + failure + QStringLiteral("."));
        co_return;
    }

    _mjpegBuffer = std::make_unique<EncryptedMjpegBuffer>();
    _setState(IvroScopeConnectionState::streaming);
    _status(QStringLiteral("Streaming from Ivro-Scope Legacy."));
    _armFrameWatchdog();
    _readBody(reply);
}

void IvroScopeStreamClient::_readBody(QNetworkReply* reply) {
    const quint64 connection = _connection;
    auto ended = [this, connection, reply] {
        if (connection != _connection)
            return;
        QString reason;
        if (reply->error() == QNetworkReply::NoError)
            reason = QStringLiteral("Stream closed by server.");
        else if (reply->error() == QNetworkReply::OperationCanceledError)
            // Our own aborts never get here (tear-down disconnects first): this is
            // the idle time-out.
            reason =
                QStringLiteral("Stream error: no data for %1 s").arg(_timings.idleTimeout.count() / 1000.0);
        else
            reason = QStringLiteral("Stream error: ") + reply->errorString();
        spawn(_handleDisconnect(reason), "legacy stream ended");
    };
    connect(reply, &QNetworkReply::readyRead, this, [this, connection, reply] {
        if (connection == _connection)
            _onBytes(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, ended);
    // Bytes that came with the headers, and a body that already ended.
    if (reply->bytesAvailable() > 0)
        _onBytes(reply->readAll());
    if (connection == _connection && reply->isFinished())
        ended();
}

void IvroScopeStreamClient::_onBytes(const QByteArray& chunk) {
    if (!_mjpegBuffer)
        return;
    const quint64 connection = _connection;
    const QList<QByteArray> frames = _mjpegBuffer->add(chunk);
    for (const QByteArray& jpeg : frames) {
        // A subscriber may stop us while we hand out frames.
        if (connection != _connection)
            return;
        _rawCounter.record();
        _latestJpeg = jpeg;
        _armFrameWatchdog();
        if (!_closed)
            emit rawFrame(jpeg);
        if (_throttle && connection == _connection)
            _throttle->offer(jpeg);
    }
}

void IvroScopeStreamClient::_armFrameWatchdog() {
    _frameWatchdog->start(_timings.frameWatchdog);
}

QCoro::Task<> IvroScopeStreamClient::_handleDisconnect(QString reason) {
    auto self = shared_from_this();
    _tearDownConnection();
    if (_stopRequested || !_running) {
        _setState(IvroScopeConnectionState::disconnected);
        co_return;
    }
    _status(reason);
    _setState(IvroScopeConnectionState::reconnecting);
    _scheduleReconnect();
}

void IvroScopeStreamClient::_scheduleReconnect() {
    _reconnectTimer->stop();
    _reconnectTimer->start(_timings.reconnectDelay);
}

void IvroScopeStreamClient::_tearDownConnection() {
    ++_connection;
    _frameWatchdog->stop();
    _mjpegBuffer.reset();
    if (QNetworkReply* reply = _reply.data()) {
        _reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        // Aborting wakes an attempt still waiting for headers; it sees the
        // connection count moved on and leaves.
        reply->abort();
        reply->deleteLater();
    }
    if (QNetworkAccessManager* http = _httpClient.data()) {
        _httpClient = nullptr;
        http->deleteLater();
    }
}

QCoro::Task<> IvroScopeStreamClient::stop() {
    auto self = shared_from_this();
    _stopRequested = true;
    _running = false;
    _reconnectTimer->stop();
    _tearDownConnection();
    _stopStatsTimer();
    if (_throttle)
        _throttle->reset();
    _latestJpeg.reset();
    _setState(IvroScopeConnectionState::disconnected);
    _status(QStringLiteral("Disconnected."));
    co_return;
}

void IvroScopeStreamClient::dispose() {
    if (_closed)
        return;
    spawn(stop(), "legacy stream dispose");
    _closed = true;
}

void IvroScopeStreamClient::_startStatsTimer() {
    _statsTimer->start();
}

void IvroScopeStreamClient::_stopStatsTimer() {
    _statsTimer->stop();
    _rawCounter.reset();
    _uiCounter.reset();
    _fps = 0;
}

void IvroScopeStreamClient::_setState(IvroScopeConnectionState state) {
    _state = state;
    if (!_closed)
        emit stateChanged(state);
}

void IvroScopeStreamClient::_status(const QString& text) {
    if (!_closed)
        emit status(text);
}

void IvroScopeStreamClient::_publishFrame(const QByteArray& jpeg) {
    _uiCounter.record();
    if (!_closed)
        emit frame(jpeg);
}

} // namespace ivro
