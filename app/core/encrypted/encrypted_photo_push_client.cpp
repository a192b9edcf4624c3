#include "core/encrypted/encrypted_photo_push_client.h"

#include "core/support/tasks.h"

#include <QLoggingCategory>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>

namespace ivro {

// Off by default; QT_LOGGING_RULES="ivro.encrypted.photopush.debug=true" shows the lines.
Q_LOGGING_CATEGORY(lcPhotoPush, "ivro.encrypted.photopush", QtInfoMsg)

namespace {

void destroySocket(QSslSocket* socket) {
    if (!socket)
        return;
    socket->abort();
    // Possibly inside one of the socket's own signals.
    socket->deleteLater();
}

QString seconds(std::chrono::milliseconds delay) {
    return QString::number(double(delay.count()) / 1000.0);
}

} // namespace

EncryptedPhotoPushClient::EncryptedPhotoPushClient(QString host, quint16 port,
                                                   EncryptedPhotoPushTimings timings, const Clock& clock)
    : _host(std::move(host)), _port(port), _timings(timings), _clock(clock),
      _reconnectTimer(new QTimer(this)) {
    _reconnectTimer->setSingleShot(true);
    connect(_reconnectTimer, &QTimer::timeout, this, [this] {
        auto self = weak_from_this().lock();
        if (!self || _disposed)
            return;
        spawn(_connectOnce(), "photo-push reconnect");
    });
}

EncryptedPhotoPushClient::~EncryptedPhotoPushClient() {
    _unsubscribe();
    destroySocket(_socket.data());
}

void EncryptedPhotoPushClient::configure(const QString& host) {
    const QString trimmed = host.trimmed();
    if (!trimmed.isEmpty())
        _host = trimmed;
}

QCoro::Task<> EncryptedPhotoPushClient::start() {
    auto self = shared_from_this();
    if (_running || _disposed)
        co_return;
    _stopRequested = false;
    _running = true;
    _failures = 0;
    _handshakeFailure = false;
    co_await _connectOnce();
}

QCoro::Task<> EncryptedPhotoPushClient::stop() {
    auto self = shared_from_this();
    _stopRequested = true;
    _running = false;
    ++_generation;
    _reconnectTimer->stop();
    _failures = 0;
    _handshakeFailure = false;
    co_await _tearDownSocket();
}

void EncryptedPhotoPushClient::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    _pressedClosed = true;
    _stopRequested = true;
    _running = false;
    ++_generation;
    _reconnectTimer->stop();
    _unsubscribe();
    _pkt.clear();
    destroySocket(std::exchange(_socket, nullptr));
    // The attempt's coroutine wakes up, sees the flags and drops its socket, so
    // nothing keeps the client alive for a whole connect time-out.
    if (_connecting)
        _connecting->abort();
}

QCoro::Task<> EncryptedPhotoPushClient::_connectOnce() {
    auto self = shared_from_this();
    if (_stopRequested || !_running || _socket)
        co_return;
    const quint64 generation = _generation;
    co_await _tearDownSocket();
    if (_stopRequested || !_running || generation != _generation)
        co_return;

    auto* socket = new QSslSocket(this);
    _connecting = socket;
    std::optional<EncryptedTransportErrorKind> failure;
    QString failureText;
    try {
        co_await connectEncryptedTls(socket, _host, _port, _timings.connectTimeout);
    } catch (...) {
        failure = encryptedTransportErrorKind(std::current_exception());
        failureText = currentExceptionText();
    }
    if (_connecting == socket)
        _connecting = nullptr;

    // A connection that completes after stop() is not wanted any more.
    if (_stopRequested || !_running || generation != _generation) {
        destroySocket(socket);
        co_return;
    }
    if (failure) {
        ++_failures;
        _log(QStringLiteral("Photo-push connect failed: ") + failureText);
        _noteDisconnectError(*failure);
        destroySocket(socket);
        _scheduleReconnect();
        co_return;
    }

    _socket = socket;
    _pkt.clear();
    _failures = 0;
    _handshakeFailure = false;
    _connectedBefore = true;
    _subscribe(socket);
    // Whatever arrived before we subscribed raised no readyRead we could see.
    if (socket->bytesAvailable() > 0 || socket->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, socket, [this, weak = weak_from_this(), socket] {
            auto alive = weak.lock();
            if (!alive || socket != _socket)
                return;
            if (socket->state() != QAbstractSocket::ConnectedState)
                _onSocketEnded(socket);
            else if (socket->bytesAvailable() > 0)
                _onBytes(socket->readAll());
        });
}

void EncryptedPhotoPushClient::_noteDisconnectError(EncryptedTransportErrorKind kind) {
    if (kind == EncryptedTransportErrorKind::handshakeFailed)
        _handshakeFailure = true;
}

void EncryptedPhotoPushClient::_scheduleReconnect() {
    if (_stopRequested || !_running)
        return;
    _reconnectTimer->stop();
    std::chrono::milliseconds delay;
    if (_handshakeFailure) {
        _handshakeFailure = false;
        delay = _timings.reconnectAfterHandshakeFailure;
    } else if (_connectedBefore) {
        delay = _timings.reconnectAfterConnected;
    } else {
        delay = std::min(_timings.backoffBase * (1 << std::min(_failures, 4)), _timings.backoffCap);
    }
    _log(QStringLiteral("Photo-push retry in %1s").arg(seconds(delay)));
    emit reconnectScheduled(delay);
    _reconnectTimer->start(delay);
}

QCoro::Task<> EncryptedPhotoPushClient::_handleDisconnect() {
    auto self = shared_from_this();
    const quint64 generation = _generation;
    co_await _tearDownSocket();
    if (!_stopRequested && _running && generation == _generation)
        _scheduleReconnect();
}

QCoro::Task<> EncryptedPhotoPushClient::_tearDownSocket() {
    auto self = shared_from_this();
    _unsubscribe();
    _pkt.clear();
    QPointer<QSslSocket> socket = std::exchange(_socket, nullptr);
    if (!socket)
        co_return;
    socket->disconnectFromHost();
    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
        co_await awaitSocketState(socket.data(), QAbstractSocket::UnconnectedState, _timings.closeTimeout);
    // A close that did not finish in time is cut off instead.
    destroySocket(socket.data());
}

void EncryptedPhotoPushClient::_onBytes(const QByteArray& chunk) {
    if (chunk.isEmpty())
        return;
    if (isEncryptedPhotoPushPayload(chunk))
        _emitPress(QStringLiteral("raw-chunk"));
    _pkt.add(chunk);
    for (const EncryptedPktFrame& frame : _pkt.takeFrames())
        if (isEncryptedPhotoPushPayload(frame.payload))
            _emitPress(QStringLiteral("pkt"));
}

void EncryptedPhotoPushClient::_emitPress(const QString& source) {
    const WallTime now = _clock.now();
    // A dropped notice does not move the window: only accepted presses start one.
    if (_lastPressAt && now - *_lastPressAt < _timings.debounce) {
        _log(QStringLiteral("Photo-push debounce (%1)").arg(source));
        return;
    }
    _lastPressAt = now;
    _log(QStringLiteral("Snapshot button pressed (photo-push, %1)").arg(source));
    if (!_pressedClosed)
        emit pressed();
}

void EncryptedPhotoPushClient::_subscribe(QSslSocket* socket) {
    const std::weak_ptr<EncryptedPhotoPushClient> weak = weak_from_this();
    _socketSub << connect(socket, &QIODevice::readyRead, this, [this, weak, socket] {
        auto self = weak.lock();
        if (!self || socket != _socket)
            return;
        _onBytes(socket->readAll());
    });
    _socketSub << connect(socket, &QAbstractSocket::errorOccurred, this,
                          [this, weak, socket](QAbstractSocket::SocketError error) {
                              auto self = weak.lock();
                              if (!self || socket != _socket)
                                  return;
                              if (error != QAbstractSocket::RemoteHostClosedError) {
                                  _log(QStringLiteral("Photo-push socket error: ") + socket->errorString());
                                  _noteDisconnectError(encryptedTransportErrorKind(error));
                              }
                              _onSocketEnded(socket);
                          });
    _socketSub << connect(socket, &QAbstractSocket::disconnected, this, [this, weak, socket] {
        auto self = weak.lock();
        if (!self || socket != _socket)
            return;
        _onSocketEnded(socket);
    });
}

void EncryptedPhotoPushClient::_unsubscribe() {
    for (const auto& connection : std::as_const(_socketSub))
        disconnect(connection);
    _socketSub.clear();
}

void EncryptedPhotoPushClient::_onSocketEnded(QSslSocket* socket) {
    // Bytes that came in with the close are still a notice the scope sent.
    if (socket->bytesAvailable() > 0) {
        _onBytes(socket->readAll());
        // The press may have led the owner to stop or dispose us.
        if (socket != _socket)
            return;
    }
    // Unsubscribes before anything else, so the disconnected() that follows an
    // error finds nothing left to call.
    _unsubscribe();
    spawn(_handleDisconnect(), "photo-push disconnect");
}

void EncryptedPhotoPushClient::_log(const QString& line) {
    if (_disposed)
        return;
    qCDebug(lcPhotoPush).noquote() << line;
    emit debugLog(line);
}

} // namespace ivro
