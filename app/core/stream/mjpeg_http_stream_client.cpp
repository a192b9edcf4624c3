/*
 * Runs one HTTP request at a time as a stream: start() or the reconnect timer enters
 * _connectOnce(), which waits for the headers and hands the reply to _readBody(). From there each
 * chunk goes through the JPEG buffer, and each frame goes to rawFrame and then to the pacer, which
 * calls back into _publishFrame(). A failed attempt and an ended body both lead to
 * _handleDisconnect(), which tears down and starts the timer again. Tear-downs bump _connection,
 * and code that waited, or that called out to subscribers, compares its own copy with it before
 * going on.
 */
#include "core/stream/mjpeg_http_stream_client.h"

#include "core/stream/display_frame_pacer.h"
#include "core/stream/encrypted_mjpeg_buffer.h"
#include "core/support/spawn.h"
#include "core/support/waker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace ivro {

namespace {
bool headersArrived(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}
// True for 301, 302, 303, 307 and 308, and only when the request itself carries a redirect policy.
bool isFollowedRedirect(QNetworkReply* reply) {
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return code >= 301 && code <= 308 && code != 304 && code != 305 && code != 306 &&
           reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).isValid();
}
} // namespace

MjpegHttpStreamClient::MjpegHttpStreamClient(QString host, quint16 port, MjpegHttpStreamTimings timings,
                                             MjpegHttpStreamTexts texts)
    : _host(std::move(host)), _port(port), _timings(timings), _texts(std::move(texts)),
      _statsTimer(new QTimer(this)), _reconnectTimer(new QTimer(this)) {
    _statsTimer->setInterval(_timings.statsInterval);
    // Both counters are consumed on each tick, but only the rate of received frames is published.
    connect(_statsTimer, &QTimer::timeout, this, [this] {
        _fps = _rawCounter.consumePerSecond();
        _uiCounter.consumePerSecond();
        if (!_closed)
            emit stats(MoLinkStreamStats{_fps});
    });
    _reconnectTimer->setSingleShot(true);
    connect(_reconnectTimer, &QTimer::timeout, this, [this] { spawn(_connectOnce(), "stream reconnect"); });
}

MjpegHttpStreamClient::~MjpegHttpStreamClient() {
    _closeConnection();
}

void MjpegHttpStreamClient::configure(std::optional<bool> autoReconnectEnabled, const QString& host) {
    const QString trimmed = host.trimmed();
    if (!trimmed.isEmpty())
        _host = trimmed;
    if (autoReconnectEnabled)
        _autoReconnectEnabled = *autoReconnectEnabled;
}

QCoro::Task<> MjpegHttpStreamClient::start() {
    auto self = shared_from_this();
    if (_running || _closed)
        co_return;
    _stopRequested = false;
    _running = true;
    // Made once and kept across stop() and start(); stop() only resets it.
    if (!_pacer) {
        _pacer = std::make_unique<DisplayFramePacer>(
            [this](const QByteArray& jpeg) { _publishFrame(jpeg); },
            DisplayFramePacerTimings{.interval = _timings.displayInterval});
    }
    _startStatsTimer();
    _status(_texts.connecting.arg(streamUri().toString()));
    co_await _connectOnce();
}

void MjpegHttpStreamClient::_prepareRequest(QNetworkRequest&) {}

QString MjpegHttpStreamClient::_answerProblem(QNetworkReply& reply) {
    const int code = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code == 200)
        return {};
    // The address is filled in last, so percent escapes in it are not taken for place markers. Any
    // code but 200 ends here, even another success such as 206.
    return QStringLiteral("Stream HTTP %1 (%2)").arg(code).arg(streamUri().toString());
}

QString MjpegHttpStreamClient::_requestFailure(QNetworkReply& reply) const {
    return reply.errorString();
}

QCoro::Task<> MjpegHttpStreamClient::_connectOnce() {
    auto self = shared_from_this();
    // A subscriber may have stopped the client from inside the status signal that start() sends
    // just before this call.
    if (_stopRequested || !_running)
        co_return;
    _setState(EncryptedConnectionState::connecting);
    _tearDownConnection();
    // Read after the tear-down, which bumps the count. On a new client the first attempt gets
    // number 1; a stop() during its wait makes it 2, and the attempt sees the difference and
    // leaves. Read earlier, the number would be stale from the start.
    const quint64 connection = _connection;

    auto* http = new QNetworkAccessManager(this);
    _httpClient = http;
    QNetworkRequest request(streamUri());
    request.setRawHeader("accept", "*/*");
    // Expiry shows up as a cancelled reply, which _readBody() reports as a lack of data.
    request.setTransferTimeout(int(_timings.transferTimeout.count()));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Comes after the defaults above, so a client can override them.
    _prepareRequest(request);
    // Guarded because a tear-down during the wait deletes the reply; a null pointer then ends the
    // wait.
    QPointer<QNetworkReply> reply = http->get(request);
    _reply = reply;
    _watchReply(*http, *reply);

    bool answered = false;
    {
        Waker waker;
        waker.watch(reply.data(), &QNetworkReply::metaDataChanged);
        waker.watch(reply.data(), &QNetworkReply::finished);
        // The headers of a redirect the manager follows are not the answer.
        answered = co_await waitUntil(waker, _timings.connectTimeout, [&reply] {
            return !reply || reply->isFinished() || (headersArrived(reply) && !isFollowedRedirect(reply));
        });
    }
    // stop() or a newer attempt took over while we waited: the late answer is
    // dropped with the connection it belonged to.
    if (_stopRequested || !_running || connection != _connection || !reply)
        co_return;

    // Three ways to fail: no answer in time, a request that ended before any headers, and headers
    // that do not announce a stream. Dividing by 1000.0 keeps fractions, so 2500 ms reads as 2.5
    // s.
    QString failure;
    if (!answered) {
        failure = QStringLiteral("no answer within %1 s").arg(_timings.connectTimeout.count() / 1000.0);
    } else if (!headersArrived(reply)) {
        failure = _requestFailure(*reply);
    } else {
        failure = _answerProblem(*reply);
    }
    if (!failure.isEmpty()) {
        // Awaited, so start() completes only once the retry is scheduled. This also aborts a
        // request that timed out.
        co_await _handleDisconnect(QStringLiteral("Connect failed: ") + failure + _texts.connectFailedEnd);
        co_return;
    }

    // A new buffer for each connection, so half an image from the last one is never joined to
    // bytes of this one.
    _mjpegBuffer = std::make_unique<EncryptedMjpegBuffer>();
    _setState(EncryptedConnectionState::streaming);
    _status(_texts.streaming);
    _readBody(reply);
    // Reading may already have ended the connection (a body that came and went
    // with the headers).
    if (connection == _connection)
        _startWatch();
}

void MjpegHttpStreamClient::_readBody(QNetworkReply* reply) {
    const quint64 connection = _connection;
    auto ended = [this, connection, reply] {
        if (connection != _connection)
            return;
        QString reason;
        if (reply->error() == QNetworkReply::NoError)
            reason = QStringLiteral("Stream closed by server.");
        else if (reply->error() == QNetworkReply::OperationCanceledError)
            // Our own aborts never get here (tear-down disconnects first): this is
            // the HTTP client's transfer time-out.
            reason = QStringLiteral("Stream error: no data for %1 s")
                         .arg(_timings.transferTimeout.count() / 1000.0);
        else
            reason = QStringLiteral("Stream error: ") + reply->errorString();
        spawn(_handleDisconnect(reason), "stream ended");
    };
    connect(reply, &QNetworkReply::readyRead, this, [this, connection, reply] {
        if (connection == _connection)
            _onBytes(reply->readAll());
    });
    // A reply that finished before this connect does not signal again, which is why the end of
    // this method checks for it and calls the handler itself. Should both happen, the count has
    // moved on and the second call does nothing.
    connect(reply, &QNetworkReply::finished, this, ended);
    // Bytes that came with the headers, and a body that already ended.
    if (reply->bytesAvailable() > 0)
        _onBytes(reply->readAll());
    if (connection == _connection && reply->isFinished())
        ended();
}

void MjpegHttpStreamClient::_onBytes(const QByteArray& chunk) {
    if (chunk.isEmpty())
        return;
    _onChunkArrived();
    // The hook above may have torn the connection down, and the buffer with it.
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
        _onFrameArrived();
        if (!_closed)
            emit rawFrame(jpeg);
        // Checked again because a rawFrame subscriber may just have called stop(). The pacer has
        // then been reset and would deliver a frame offered now at once, after the stream was
        // reported as disconnected.
        if (_pacer && connection == _connection)
            _pacer->offer(jpeg);
    }
}

QCoro::Task<> MjpegHttpStreamClient::_handleDisconnect(QString reason) {
    auto self = shared_from_this();
    // Tear-down hooks and signal subscribers run inside this method and may report the same drop
    // again; such a call returns without a second status line or retry.
    if (_handlingDisconnect)
        co_return;
    _handlingDisconnect = true;
    // Lowers the flag on every way out, including the early return below.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{_handlingDisconnect};

    _tearDownConnection();
    if (_stopRequested || !_running) {
        _setState(EncryptedConnectionState::disconnected);
        co_return;
    }
    _status(reason);
    _setState(EncryptedConnectionState::reconnecting);
    _scheduleReconnect();
}

// Leaves a single retry pending, with the full delay counted from the latest drop.
void MjpegHttpStreamClient::_scheduleReconnect() {
    _reconnectTimer->stop();
    _reconnectTimer->start(_timings.reconnectDelay);
}

void MjpegHttpStreamClient::_tearDownConnection() {
    _stopWatch();
    _closeConnection();
}

void MjpegHttpStreamClient::_closeConnection() {
    // Bumped before the abort, so whatever the abort sets off already finds its number out of
    // date.
    ++_connection;
    _mjpegBuffer.reset();
    if (QNetworkReply* reply = _reply.data()) {
        _reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        // Aborting wakes an attempt still waiting for headers; it sees the
        // connection count moved on and leaves.
        reply->abort();
        // Deferred because this can run inside one of the reply's own signals, for example when a
        // frame subscriber stops the client.
        reply->deleteLater();
    }
    if (QNetworkAccessManager* http = _httpClient.data()) {
        _httpClient = nullptr;
        http->deleteLater();
    }
}

QCoro::Task<> MjpegHttpStreamClient::stop() {
    auto self = shared_from_this();
    // The flags alone do not hold back an attempt still waiting: a start() soon afterwards sets
    // them again, and then only the connection count tells the old attempt to leave.
    _stopRequested = true;
    _running = false;
    _reconnectTimer->stop();
    _tearDownConnection();
    _stopStatsTimer();
    if (_pacer)
        _pacer->reset();
    // Only stop() forgets the newest frame; it stays available through a drop and the reconnect.
    _latestJpeg.reset();
    _setState(EncryptedConnectionState::disconnected);
    _status(QStringLiteral("Disconnected."));
    co_return;
}

void MjpegHttpStreamClient::dispose() {
    if (_closed)
        return;
    // A QCoro task starts running at the call and stop() never suspends, so its final state and
    // status line are sent before _closed silences the signals. Setting _closed first would
    // swallow them.
    spawn(stop(), "stream dispose");
    _closed = true;
}

// Ticks on through drops and reconnects, since only stop() halts it.
void MjpegHttpStreamClient::_startStatsTimer() {
    _statsTimer->start();
}

// Clears the counters too, so frames from before the stop do not count towards the first rate
// after a restart.
void MjpegHttpStreamClient::_stopStatsTimer() {
    _statsTimer->stop();
    _rawCounter.reset();
    _uiCounter.reset();
    _fps = 0;
}

// The state is recorded even when closed, and before the signal, so a subscriber that asks sees
// the new one.
void MjpegHttpStreamClient::_setState(EncryptedConnectionState state) {
    _state = state;
    if (!_closed)
        _emitStateChanged(state);
}

void MjpegHttpStreamClient::_status(const QString& text) {
    if (!_closed)
        emit status(text);
}

void MjpegHttpStreamClient::_publishFrame(const QByteArray& jpeg) {
    _uiCounter.record();
    if (!_closed)
        emit frame(jpeg);
}

} // namespace ivro
