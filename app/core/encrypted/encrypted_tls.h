#pragma once

#include "core/support/errors.h"

#include <QAbstractSocket>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>

class QSslSocket;

namespace ivro {

// What went wrong on a connection to the encrypted scope, by what it is rather
// than by its wording.
enum class EncryptedTransportErrorKind {
    // The TLS handshake did not complete: the peer spoke something else, rejected
    // us, or closed the connection before the handshake ended.
    handshakeFailed,
    // Nothing listens on the port (the scope is restarting or still booting).
    refused,
    // No connection (or no answer) within the allowed time.
    timedOut,
    // Any other failure of an established or half-made connection.
    socketError,
    // Not a transport failure: a bad address, a host name that does not resolve,
    // a closed client, a failure of our own.
    other,
};

// A failure of a connection to the encrypted scope. The text is the socket's own
// error text, for "Connect failed: " + text and friends.
class EncryptedTransportError : public IvroError {
public:
    EncryptedTransportError(EncryptedTransportErrorKind kind, QString text)
        : IvroError(std::move(text)), _kind(kind) {}
    EncryptedTransportErrorKind kind() const { return _kind; }

private:
    EncryptedTransportErrorKind _kind;
};

// The kind of a socket error code. `duringHandshake`: the TCP connection stood
// and the TLS handshake had not finished, so a close by the peer is a handshake
// failure rather than an ordinary drop.
EncryptedTransportErrorKind encryptedTransportErrorKind(QAbstractSocket::SocketError error,
                                                        bool duringHandshake = false);

// The kind of any failure: EncryptedTransportError carries its own; anything else
// is `other`.
EncryptedTransportErrorKind encryptedTransportErrorKind(const std::exception_ptr& error);

// Worth trying again after a short wait: a handshake failure, a refused
// connection, a time-out or another socket error. The scope refuses and cuts
// handshakes for a while after a previous session and while it restarts.
bool isTransientEncryptedTransportError(EncryptedTransportErrorKind kind);
bool isTransientEncryptedTransportError(const std::exception_ptr& error);

// Opens a TLS connection to the scope on `socket` (fresh, unconnected) within
// `timeout`, accepting whatever certificate the scope presents — on this socket
// only — and switches TCP no-delay on. Throws EncryptedTransportError on
// failure; the socket is then aborted. UI thread; the caller owns the socket.
QCoro::Task<> connectEncryptedTls(QSslSocket* socket, QString host, quint16 port,
                                  std::chrono::milliseconds timeout);

} // namespace ivro
