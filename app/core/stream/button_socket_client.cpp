#include "core/stream/button_socket_client.h"

#include "core/support/tasks.h"

#include <QLoggingCategory>
#include <QTimer>

namespace ivro {

ButtonSocketClient::ButtonSocketClient(QString host, quint16 port, ButtonSocketTimings timings,
                                       const Clock& clock, ButtonSocketNames names)
    : _host(std::move(host)), _port(port), _timings(timings), _clock(clock), _names(std::move(names)),
      _reconnectTimer(new QTimer(this)) {
    _reconnectTimer->setSingleShot(true);
    connect(_reconnectTimer, &QTimer::timeout, this, [this] {
        auto self = weak_from_this().lock();
        if (!self || _disposed)
            return;
        spawn(_connectOnce(), _names.reconnectTask);
    });
}

ButtonSocketClient::~ButtonSocketClient() {
    _unsubscribe();
    discardSocket(_socket.data());
}

void ButtonSocketClient::configure(const QString& host) {
    const QString trimmed = host.trimmed();
    if (!trimmed.isEmpty())
        _host = trimmed;
}

QCoro::Task<> ButtonSocketClient::start() {
    auto self = shared_from_this();
    if (_running || _disposed)
        co_return;
    _stopRequested = false;
    _running = true;
    _forgetFailures();
    co_await _connectOnce();
}

QCoro::Task<> ButtonSocketClient::stop() {
    auto self = shared_from_this();
    _stopRequested = true;
    _running = false;
    ++_generation;
    _reconnectTimer->stop();
    _forgetFailures();
    co_await _tearDownSocket();
}

void ButtonSocketClient::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    _pressedClosed = true;
    _stopRequested = true;
    _running = false;
    ++_generation;
    _reconnectTimer->stop();
    _unsubscribe();
    _clearReceived();
    discardSocket(std::exchange(_socket, nullptr));
    // The attempt's coroutine wakes up, sees the flags and drops its socket, so
    // nothing keeps the client alive for a whole connect time-out.
    if (_connecting)
        _connecting->abort();
}

QCoro::Task<> ButtonSocketClient::_connectOnce() {
    auto self = shared_from_this();
    if (_stopRequested || !_running || _socket)
        co_return;
    const quint64 generation = _generation;
    co_await _tearDownSocket();
    if (_stopRequested || !_running || generation != _generation)
        co_return;

    QTcpSocket* socket = _newSocket();
    _connecting = socket;
    std::exception_ptr failure;
    QString failureText;
    try {
        co_await _open(socket, _host, _port, _timings.connectTimeout);
    } catch (...) {
        failure = std::current_exception();
        failureText = currentExceptionText();
    }
    if (_connecting == socket)
        _connecting = nullptr;

    // A connection that completes after stop() is not wanted any more.
    if (_stopRequested || !_running || generation != _generation) {
        discardSocket(socket);
        co_return;
    }
    if (failure) {
        _log(_names.log + QStringLiteral(" connect failed: ") + failureText);
        _onConnectFailed(failure);
        discardSocket(socket);
        _scheduleReconnect();
        co_return;
    }

    _socket = socket;
    _clearReceived();
    _onConnected();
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

void ButtonSocketClient::_scheduleReconnect() {
    if (_stopRequested || !_running)
        return;
    _reconnectTimer->stop();
    _reconnectTimer->start(_reconnectDelay());
}

QCoro::Task<> ButtonSocketClient::_handleDisconnect() {
    auto self = shared_from_this();
    const quint64 generation = _generation;
    co_await _tearDownSocket();
    if (!_stopRequested && _running && generation == _generation)
        _scheduleReconnect();
}

QCoro::Task<> ButtonSocketClient::_tearDownSocket() {
    auto self = shared_from_this();
    _unsubscribe();
    _clearReceived();
    QPointer<QTcpSocket> socket = std::exchange(_socket, nullptr);
    co_await closeSocket(socket.data(), _timings.closeTimeout);
}

void ButtonSocketClient::_notePress(const QString& pressedLine, const QString& bounceLine) {
    // The steady clock: a wall clock set back would make every press a bounce
    // until it caught up again.
    const SteadyTime now = _clock.steadyNow();
    // A bounce does not move the window: only accepted presses start a new one.
    if (_lastPressAt && now - *_lastPressAt < _timings.debounce) {
        _log(bounceLine);
        return;
    }
    _lastPressAt = now;
    _log(pressedLine);
    if (!_pressedClosed)
        emit pressed();
}

void ButtonSocketClient::_subscribe(QTcpSocket* socket) {
    const std::weak_ptr<ButtonSocketClient> weak = weak_from_this();
    // One readyRead is one chunk: a device may mark a press by the first byte of
    // what it sends, so reads are never merged or split by us.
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
                                  _log(_names.log + QStringLiteral(" socket error: ") +
                                       socket->errorString());
                                  _onSocketError(error);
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

void ButtonSocketClient::_unsubscribe() {
    for (const auto& connection : std::as_const(_socketSub))
        disconnect(connection);
    _socketSub.clear();
}

void ButtonSocketClient::_onSocketEnded(QTcpSocket* socket) {
    // Bytes that came in with the close are still a report the device sent.
    if (socket->bytesAvailable() > 0) {
        _onBytes(socket->readAll());
        // The press may have led the owner to stop or dispose us.
        if (socket != _socket)
            return;
    }
    // Unsubscribes before anything else, so the disconnected() that follows an
    // error finds nothing left to call.
    _unsubscribe();
    spawn(_handleDisconnect(), _names.disconnectTask);
}

void ButtonSocketClient::_log(const QString& line) {
    if (_disposed)
        return;
    qCDebug(_names.category).noquote() << line;
    emit debugLog(line);
}

} // namespace ivro
