/*
 * Runs one camera connection after another in a single coroutine: find an address, connect, parse,
 * close, wait, repeat. The loop shares _running and _socket with the calls that end it. stop() and
 * abandon() change them while run() is suspended, so the loop checks again after waiting before it
 * goes on. A failure while connecting or parsing becomes status and log text and leads to another
 * round, not out of run().
 */
#include "core/molink/molink_connection_service.h"

#include "core/molink/molink_stream_parser.h"
#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"

namespace ivro {

MoLinkConnectionService::MoLinkConnectionService(MoLinkServiceSettings settings)
    : _settings(std::move(settings)) {}

MoLinkConnectionService::~MoLinkConnectionService() {
    if (_socket)
        _socket->abort();
}

// The callbacks are taken by value and live in this coroutine until it ends; _connectAndParse()
// and the parser's lambdas only borrow them by reference. A failed discovery is no error: the
// round goes on with cameraIp.
QCoro::Task<> MoLinkConnectionService::run(bool autoDiscover, QString cameraIp, FrameCallback onFrame,
                                           TextCallback onLog, StateCallback onState, TextCallback onStatus) {
    auto self = shared_from_this();
    _running = true;
    while (_running) {
        QString target = cameraIp;
        if (autoDiscover) {
            onState(MoLinkConnectionState::discovering);
            onStatus(QStringLiteral("Discovering camera on UDP %1...").arg(_settings.discovery.port));
            _discovery = makeShared<MoLinkDiscovery>(_settings.discovery);
            const std::optional<QString> found = co_await _discovery->discover();
            _discovery.reset();
            if (!found) {
                onStatus(QStringLiteral("Discovery timed out; using manual IP ") + cameraIp);
                onLog(QStringLiteral("Discovery timed out; fallback IP ") + cameraIp);
            } else {
                target = *found;
                onStatus(QStringLiteral("Discovered camera at ") + target);
                onLog(QStringLiteral("Camera discovered at ") + target);
            }
        }
        // A stop during discovery ends here, before a socket is opened, so the next state reported
        // is disconnected.
        if (!_running)
            break;

        onState(MoLinkConnectionState::connecting);
        onStatus(QStringLiteral("Connecting to %1:%2...").arg(target).arg(_settings.streamPort));
        try {
            co_await _connectAndParse(target, onFrame, onLog, onState, onStatus);
        } catch (...) {
            const QString error = currentExceptionText();
            onStatus(QStringLiteral("Connection error: ") + error);
            onLog(QStringLiteral("Stream connection error: ") + error);
        }
        // Reached after a normal end and after an exception alike. When stop() has already taken
        // the socket, this call finds none and returns at once.
        co_await _closeSocket();

        if (_running) {
            onState(MoLinkConnectionState::reconnecting);
            onStatus(QStringLiteral("Reconnecting in 2s..."));
            // stop() lets this wait run out; only abandon() cuts it short.
            co_await awaitSignal(this, &MoLinkConnectionService::abandoned, _settings.timings.reconnectDelay);
        }
    }
    onState(MoLinkConnectionState::disconnected);
}

QCoro::Task<> MoLinkConnectionService::_connectAndParse(QString target, const FrameCallback& onFrame,
                                                        const TextCallback& onLog,
                                                        const StateCallback& onState,
                                                        const TextCallback& onStatus) {
    // The member names the attempt that counts, while the guard tells whether this object still
    // exists; both are checked after the wait, before the raw pointer is used again.
    auto* socket = new QTcpSocket(this);
    _socket = socket;
    QPointer<QTcpSocket> guard(socket);
    const bool connected =
        co_await connectSocket(socket, target, _settings.streamPort, _settings.timings.connectTimeout);
    // stop() took the socket away while we were connecting: nothing to report.
    if (!_running || !guard || _socket != socket)
        co_return;
    if (!connected) {
        // An attempt cut off by the time-out carries no socket error of its own.
        throw IvroError(socket->error() == QAbstractSocket::UnknownSocketError
                            ? QStringLiteral("Connection timed out")
                            : socket->errorString());
    }

    onState(MoLinkConnectionState::streaming);
    onStatus(QStringLiteral("Connected \u2014 receiving stream"));
    onLog(QStringLiteral("Connected to %1:%2").arg(target).arg(_settings.streamPort));

    MoLinkStreamParser parser(
        MoLinkConfig::boundaryStart(), QByteArray(MoLinkConfig::boundaryStart().size(), '\0'),
        [&onLog](qint32 length) { onLog(QStringLiteral("Invalid JPEG size: %1").arg(length)); },
        [&onLog, &onState, &onStatus](const QString& reason) {
            onLog(QStringLiteral("Connection lost: ") + reason);
            onStatus(QStringLiteral("Connection lost. Reconnecting\u2026"));
            onState(MoLinkConnectionState::reconnecting);
        },
        _settings.timings.idleTimeout);
    // The parser learns of a stop through this predicate, which lives until the awaited parse has
    // finished.
    co_await parser.parse(
        socket, [this] { return _running; }, onFrame);
}

QCoro::Task<> MoLinkConnectionService::stop() {
    auto self = shared_from_this();
    // Cleared before the close, because closing can wake run() and it must then find the loop
    // ended.
    _running = false;
    co_await _closeSocket();
}

void MoLinkConnectionService::abandon() {
    // The steps below can resume run(), so the flag is cleared first. Which of them ends the wait
    // depends on the phase: discovery, the socket's connect or stream, or the reconnect delay.
    _running = false;
    if (_discovery)
        _discovery->abort();
    if (_socket)
        _socket->abort();
    emit abandoned();
}

QCoro::Task<> MoLinkConnectionService::_closeSocket() {
    auto self = shared_from_this();
    // Taking the pointer out of the member leaves one caller responsible for the close: stop() and
    // run() may both get here, and the second finds null.
    QPointer<QTcpSocket> socket = std::exchange(_socket, nullptr);
    if (!socket)
        co_return;
    socket->disconnectFromHost();
    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
        co_await awaitSocketState(socket.data(), QAbstractSocket::UnconnectedState,
                                  _settings.timings.closeTimeout);
    if (!socket)
        co_return;
    // A close that did not finish in time is cut off instead. The socket may be
    // inside one of its own signals (the parser is woken from readyRead).
    socket->abort();
    socket->deleteLater();
}

} // namespace ivro
