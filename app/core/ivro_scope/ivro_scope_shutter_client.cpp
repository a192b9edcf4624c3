#include "core/ivro_scope/ivro_scope_shutter_client.h"

#include "core/support/tasks.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>

namespace ivro {

// Off by default; QT_LOGGING_RULES="ivro.scope.shutter.debug=true" shows the lines.
Q_LOGGING_CATEGORY(lcShutter, "ivro.scope.shutter", QtInfoMsg)

namespace {

constexpr char snapshotByte = 0x65;

void destroySocket(QTcpSocket* socket) {
    if (!socket)
        return;
    socket->abort();
    // Possibly inside one of the socket's own signals.
    socket->deleteLater();
}

// "byte=<first byte> len=<length>", the two joined by `separator`.
QString chunkSummary(const QByteArray& chunk, QLatin1String separator) {
    return QStringLiteral("byte=%1%2len=%3").arg(int(uchar(chunk.at(0)))).arg(separator).arg(chunk.size());
}

} // namespace

bool isIvroScopeShutterSnapshot(const QByteArray& bytes) {
    return !bytes.isEmpty() && bytes.at(0) == snapshotByte;
}

IvroScopeShutterClient::IvroScopeShutterClient(QString host, quint16 port, IvroScopeShutterTimings timings,
                                               const Clock& clock)
    : _host(std::move(host)), _port(port), _timings(timings), _clock(clock),
      _connectStep([](QTcpSocket* socket, const QString& h, quint16 p, std::chrono::milliseconds timeout) {
          return connectSocket(socket, h, p, timeout);
      }),
      _reconnectTimer(new QTimer(this)) {
    _reconnectTimer->setSingleShot(true);
    connect(_reconnectTimer, &QTimer::timeout, this, [this] {
        auto self = weak_from_this().lock();
        if (!self || _disposed)
            return;
        spawn(_connectOnce(), "shutter reconnect");
    });
}

IvroScopeShutterClient::~IvroScopeShutterClient() = default;

void IvroScopeShutterClient::configure(const QString& host) {
    const QString trimmed = host.trimmed();
    if (!trimmed.isEmpty())
        _host = trimmed;
}

void IvroScopeShutterClient::setConnectStep(ConnectStep step) {
    _connectStep = std::move(step);
}

QCoro::Task<> IvroScopeShutterClient::start() {
    auto self = shared_from_this();
    if (_running || _disposed)
        co_return;
    _stopRequested = false;
    _running = true;
    co_await _connectOnce();
}

QCoro::Task<> IvroScopeShutterClient::stop() {
    auto self = shared_from_this();
    _stopRequested = true;
    _running = false;
    ++_generation;
    _reconnectTimer->stop();
    co_await _tearDownSocket();
}

void IvroScopeShutterClient::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    _pressedClosed = true;
    _stopRequested = true;
    _running = false;
    ++_generation;
    _reconnectTimer->stop();
    _unsubscribe();
    destroySocket(std::exchange(_socket, nullptr));
    // The attempt's coroutine wakes up, sees the flags and drops its socket, so
    // nothing keeps the client alive for a whole connect time-out.
    if (_connecting)
        _connecting->abort();
}

QCoro::Task<> IvroScopeShutterClient::_connectOnce() {
    auto self = shared_from_this();
    if (_stopRequested || !_running)
        co_return;
    const quint64 generation = _generation;
    co_await _tearDownSocket();
    if (_stopRequested || !_running || generation != _generation)
        co_return;

    const QString host = _host;
    auto* socket = new QTcpSocket(this);
    _connecting = socket;
    _log(QStringLiteral("Connecting %1:%2").arg(host).arg(_port));
    const bool connected = co_await _connectStep(socket, host, _port, _timings.connectTimeout);
    if (_connecting == socket)
        _connecting = nullptr;

    // A connection that completes after stop() is not wanted any more.
    if (_stopRequested || !_running || generation != _generation) {
        destroySocket(socket);
        co_return;
    }
    if (!connected) {
        // An attempt cut off by the time-out carries no socket error of its own.
        const QString error = socket->error() == QAbstractSocket::UnknownSocketError
                                  ? QStringLiteral("Connection timed out")
                                  : socket->errorString();
        _log(QStringLiteral("Shutter connect failed: %1").arg(error));
        destroySocket(socket);
        _scheduleReconnect();
        co_return;
    }

    _socket = socket;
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

void IvroScopeShutterClient::_scheduleReconnect() {
    if (_stopRequested || !_running)
        return;
    _reconnectTimer->start(_timings.reconnectDelay);
}

QCoro::Task<> IvroScopeShutterClient::_handleDisconnect() {
    auto self = shared_from_this();
    const quint64 generation = _generation;
    co_await _tearDownSocket();
    if (!_stopRequested && _running && generation == _generation)
        _scheduleReconnect();
}

QCoro::Task<> IvroScopeShutterClient::_tearDownSocket() {
    auto self = shared_from_this();
    _unsubscribe();
    QPointer<QTcpSocket> socket = std::exchange(_socket, nullptr);
    if (!socket)
        co_return;
    socket->disconnectFromHost();
    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
        co_await awaitSocketState(socket.data(), QAbstractSocket::UnconnectedState, _timings.closeTimeout);
    if (!socket)
        co_return;
    // A close that did not finish in time is cut off instead.
    destroySocket(socket.data());
}

void IvroScopeShutterClient::_onBytes(const QByteArray& chunk) {
    if (chunk.isEmpty())
        return;
    if (!isIvroScopeShutterSnapshot(chunk)) {
        _log(
            QStringLiteral("Shutter data %1 hex=%2 (ignored)")
                .arg(chunkSummary(chunk, QLatin1String(" ")), QString::fromLatin1(chunk.left(8).toHex(' '))));
        return;
    }
    const WallTime now = _clock.now();
    // A bounce does not move the window: only accepted presses start a new one.
    if (_lastPressAt && now - *_lastPressAt < _timings.debounce) {
        _log(QStringLiteral("Snapshot debounce (%1)").arg(chunkSummary(chunk, QLatin1String(", "))));
        return;
    }
    _lastPressAt = now;
    _log(QStringLiteral("Snapshot button pressed (%1)").arg(chunkSummary(chunk, QLatin1String(", "))));
    if (!_pressedClosed)
        emit pressed();
}

void IvroScopeShutterClient::_subscribe(QTcpSocket* socket) {
    const std::weak_ptr<IvroScopeShutterClient> weak = weak_from_this();
    // One readyRead is one chunk: the device marks a press by the first byte of
    // what it sends, so reads are never merged or split by us.
    _socketSub << connect(socket, &QTcpSocket::readyRead, this, [this, weak, socket] {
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
                              if (error != QAbstractSocket::RemoteHostClosedError)
                                  _log(QStringLiteral("Shutter socket error: %1").arg(socket->errorString()));
                              _onSocketEnded(socket);
                          });
    _socketSub << connect(socket, &QAbstractSocket::disconnected, this, [this, weak, socket] {
        auto self = weak.lock();
        if (!self || socket != _socket)
            return;
        _onSocketEnded(socket);
    });
}

void IvroScopeShutterClient::_unsubscribe() {
    for (const auto& connection : std::as_const(_socketSub))
        disconnect(connection);
    _socketSub.clear();
}

void IvroScopeShutterClient::_onSocketEnded(QTcpSocket* socket) {
    // Bytes that came in with the close are still a chunk the device sent.
    if (socket->bytesAvailable() > 0) {
        _onBytes(socket->readAll());
        // The press may have led the owner to stop or dispose us.
        if (socket != _socket)
            return;
    }
    // Unsubscribes before anything else, so the disconnected() that follows an
    // error finds nothing left to call.
    spawn(_handleDisconnect(), "shutter disconnect");
}

void IvroScopeShutterClient::_log(const QString& line) {
    if (_disposed)
        return;
    qCDebug(lcShutter).noquote() << line;
    emit debugLog(line);
}

} // namespace ivro
