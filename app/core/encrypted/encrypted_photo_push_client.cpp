/*
 * Turns photo notices arriving on a TLS socket into press events and picks the wait before a
 * reconnect. Received bytes are searched twice, as the raw chunk and as frames cut from the
 * collected stream, and both searches end in _emitPress(). Failures leave their mark in _failures
 * and _handshakeFailure, a successful connection clears both, and _reconnectDelay() combines them
 * with _connectedBefore.
 */
#include "core/encrypted/encrypted_photo_push_client.h"

#include <QLoggingCategory>
#include <QSslSocket>

#include <algorithm>

namespace ivro {

// Off by default; QT_LOGGING_RULES="ivro.encrypted.photopush.debug=true" shows the lines.
Q_LOGGING_CATEGORY(lcPhotoPush, "ivro.encrypted.photopush", QtInfoMsg)

namespace {

QString seconds(std::chrono::milliseconds delay) {
    return QString::number(double(delay.count()) / 1000.0);
}

} // namespace

EncryptedPhotoPushClient::EncryptedPhotoPushClient(QString host, quint16 port,
                                                   EncryptedPhotoPushTimings timings, const Clock& clock)
    : ButtonSocketClient(
          std::move(host), port, timings, clock,
          {QStringLiteral("Photo-push"), &lcPhotoPush, "photo-push reconnect", "photo-push disconnect"}),
      _timings(timings) {}

EncryptedPhotoPushClient::~EncryptedPhotoPushClient() = default;

QTcpSocket* EncryptedPhotoPushClient::_newSocket() {
    return new QSslSocket(this);
}

QCoro::Task<> EncryptedPhotoPushClient::_open(QTcpSocket* socket, QString host, quint16 port,
                                              std::chrono::milliseconds timeout) {
    // The cast relies on the socket having been made by _newSocket().
    co_await connectEncryptedTls(static_cast<QSslSocket*>(socket), std::move(host), port, timeout);
}

void EncryptedPhotoPushClient::_onConnectFailed(const std::exception_ptr& error) {
    ++_failures;
    _noteDisconnectError(encryptedTransportErrorKind(error));
}

void EncryptedPhotoPushClient::_onConnected() {
    _failures = 0;
    _handshakeFailure = false;
    _connectedBefore = true;
}

void EncryptedPhotoPushClient::_onSocketError(QAbstractSocket::SocketError error) {
    // Without the handshake argument a close by the scope counts as an ordinary drop here; closes
    // during the handshake are classified by connectEncryptedTls().
    _noteDisconnectError(encryptedTransportErrorKind(error));
}

void EncryptedPhotoPushClient::_forgetFailures() {
    _failures = 0;
    _handshakeFailure = false;
}

void EncryptedPhotoPushClient::_noteDisconnectError(EncryptedTransportErrorKind kind) {
    if (kind == EncryptedTransportErrorKind::handshakeFailed)
        _handshakeFailure = true;
}

std::chrono::milliseconds EncryptedPhotoPushClient::_reconnectDelay() {
    std::chrono::milliseconds delay;
    if (_handshakeFailure) {
        // Cleared on use: without a new handshake failure, the next delay follows the shorter
        // rules below.
        _handshakeFailure = false;
        delay = _timings.reconnectAfterHandshakeFailure;
    } else if (_connectedBefore) {
        delay = _timings.reconnectAfterConnected;
    } else {
        // With the default timings three failures give 2 s × 8 = 16 s, and from the fourth on 2 s
        // × 16 = 32 s is cut to 30 s. The inner min() also keeps the shift small however far the
        // counter grows.
        delay = std::min(_timings.backoffBase * (1 << std::min(_failures, 4)), _timings.backoffCap);
    }
    _log(QStringLiteral("Photo-push retry in %1s").arg(seconds(delay)));
    emit reconnectScheduled(delay);
    return delay;
}

void EncryptedPhotoPushClient::_onBytes(const QByteArray& chunk) {
    if (chunk.isEmpty())
        return;
    if (isEncryptedPhotoPushPayload(chunk))
        _emitPress(QStringLiteral("raw-chunk"));
    // A notice split over two chunks fails the raw test on both, and is found only once the buffer
    // has joined its frame.
    _pkt.add(chunk);
    for (const EncryptedPktFrame& frame : _pkt.takeFrames())
        if (isEncryptedPhotoPushPayload(frame.payload))
            _emitPress(QStringLiteral("pkt"));
}

void EncryptedPhotoPushClient::_emitPress(const QString& source) {
    _notePress(QStringLiteral("Snapshot button pressed (photo-push, %1)").arg(source),
               QStringLiteral("Photo-push debounce (%1)").arg(source));
}

} // namespace ivro
