#include "core/encrypted/encrypted_control_client.h"

#include "core/support/tasks.h"

#include <QSslSocket>

namespace ivro {

EncryptedControlClient::EncryptedControlClient(QString host, quint16 port, EncryptedControlTimings timings)
    : _host(std::move(host)), _port(port), _timings(timings) {}

EncryptedControlClient::~EncryptedControlClient() {
    _unlisten();
    discardSocket(_socket.data());
}

bool EncryptedControlClient::isConnected() const {
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<> EncryptedControlClient::connect() {
    auto self = shared_from_this();
    if (_disposed)
        throw IvroError(QStringLiteral("EncryptedControlClient is disposed"));
    co_await disconnect();

    QPointer<QSslSocket> socket = new QSslSocket(this);
    // Known to dispose(), which must cut the handshake short: nothing else ends
    // it before its time-out, and a tool quitting meanwhile would strand us.
    _connecting = socket;
    std::exception_ptr failure;
    try {
        co_await connectEncryptedTls(socket.data(), _host, _port, _timings.connectTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    if (_connecting == socket)
        _connecting = nullptr;
    // dispose() ran while the handshake was in flight.
    if (_disposed || !socket) {
        discardSocket(socket.data());
        throw IvroError(QStringLiteral("EncryptedControlClient is disposed"));
    }
    if (failure) {
        discardSocket(socket.data());
        std::rethrow_exception(failure);
    }
    // A second connect() that overlapped this one has its own socket by now.
    if (_socket)
        co_await disconnect();
    _pkt.clear();
    _socket = socket;
    _listen(socket.data());
}

void EncryptedControlClient::_listen(QSslSocket* socket) {
    _socketSub << QObject::connect(socket, &QIODevice::readyRead, this, [this] { _onReadable(); });
    _socketSub << QObject::connect(
        socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            if (socket != _socket || !_commandInProgress)
                return;
            // The peer closing is the end of the stream, not an
            // error: the reader keeps waiting for its deadline.
            if (error == QAbstractSocket::RemoteHostClosedError)
                return;
            _socketError.emplace(encryptedTransportErrorKind(error), socket->errorString());
            emit _incoming();
        });
}

void EncryptedControlClient::_unlisten() {
    for (const auto& connection : std::as_const(_socketSub))
        QObject::disconnect(connection);
    _socketSub.clear();
}

void EncryptedControlClient::_onReadable() {
    if (!_socket)
        return;
    const QByteArray chunk = _socket->readAll();
    // Bytes that come while no command waits (a late reply to a command that
    // gave up, a notice) must not be taken for the next command's reply.
    if (!_commandInProgress || chunk.isEmpty())
        return;
    _chunks << chunk;
    emit _incoming();
}

QCoro::Task<std::optional<QString>> EncryptedControlClient::send(QString command) {
    auto self = shared_from_this();
    QPointer<QSslSocket> socket = _socket;
    if (!socket)
        throw IvroError(QStringLiteral("Not connected"));
    const std::uint64_t sequence = _sequence++;

    // Leftovers of an earlier command (an unfinished frame, a late reply) are
    // not this command's reply.
    _pkt.clear();
    _chunks.clear();
    _socketError.reset();
    _commandInProgress = true;
    struct Done {
        EncryptedControlClient* client;
        ~Done() {
            client->_commandInProgress = false;
            client->_chunks.clear();
            client->_socketError.reset();
        }
    } done{this};

    if (socket->state() != QAbstractSocket::ConnectedState)
        throw EncryptedTransportError(EncryptedTransportErrorKind::socketError,
                                      QStringLiteral("Connection closed by the scope"));
    socket->write(buildEncryptedCmdRequest(command, sequence));
    co_await _flush(socket.data());
    co_return co_await _readReply(quint32(sequence & 0xFFFFFFFFu));
}

QCoro::Task<> EncryptedControlClient::_flush(QSslSocket* raw) {
    QPointer<QSslSocket> socket(raw);
    const auto deadline = std::chrono::steady_clock::now() + _timings.connectTimeout;
    while (socket && socket->state() == QAbstractSocket::ConnectedState &&
           socket->bytesToWrite() + socket->encryptedBytesToWrite() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            co_return;
        co_await awaitSignal(socket.data(), &QSslSocket::encryptedBytesWritten, left);
    }
}

QCoro::Task<std::optional<QString>> EncryptedControlClient::_readReply(quint32 sequence) {
    const auto deadline = std::chrono::steady_clock::now() + _timings.replyDeadline;
    for (;;) {
        for (const QByteArray& chunk : std::as_const(_chunks))
            _pkt.add(chunk);
        _chunks.clear();
        if (_socketError)
            throw EncryptedTransportError(*_socketError);

        const QList<EncryptedPktFrame> frames = _pkt.takeFrames();
        for (const EncryptedPktFrame& frame : frames) {
            // A reply that comes after its command gave up, or one meant for
            // another client, is not this command's answer: taking it would
            // shift every later answer by one (and show one setting's value,
            // the password, as another's).
            if (frame.sequence != sequence)
                continue;
            // The scope sends stray empty request frames; an empty reply frame is
            // still a reply.
            if (frame.type == EncryptedPkt::typeReply || !frame.payload.isEmpty())
                co_return frame.payloadAsString();
        }

        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 1 || _incomingClosed)
            co_return std::nullopt;
        const bool woken = co_await awaitSignal(
            this, &EncryptedControlClient::_incoming,
            std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(left)));
        if (_incomingClosed)
            co_return std::nullopt;
        if (!woken && _chunks.isEmpty())
            co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> EncryptedControlClient::readSetting(QString name) {
    auto self = shared_from_this();
    const std::optional<QString> reply = co_await send(QStringLiteral("netcfg_get ") + name);
    co_return encryptedNetcfgValueOf(reply, name);
}

QCoro::Task<> EncryptedControlClient::disconnect() {
    auto self = shared_from_this();
    _unlisten();
    _pkt.clear();
    QPointer<QSslSocket> socket = std::exchange(_socket, nullptr);
    co_await closeSocket(socket.data(), _timings.closeTimeout);
}

QCoro::Task<> EncryptedControlClient::dispose() {
    auto self = shared_from_this();
    _disposed = true;
    // Aborted, the handshake's waiter resumes; deleted from the event loop, its
    // last wait (for the error that follows an abort) ends too.
    discardSocket(std::exchange(_connecting, nullptr).data());
    co_await disconnect();
    _incomingClosed = true;
    emit _incoming();
}

} // namespace ivro
