/*
 * Opens a TLS connection as a coroutine and sorts its failures into a few kinds that callers can
 * act on. connectEncryptedTls() records the first socket error and whether the handshake was under
 * way, waits until the socket is encrypted, failed, gone or out of time, then returns or throws
 * the matching kind. The classifiers map socket codes and caught exceptions to the same kinds,
 * from which the retry test is answered.
 */
#include "core/encrypted/encrypted_tls.h"

#include "core/support/waker.h"

#include <QPointer>
#include <QSslSocket>

#include <optional>

namespace ivro {

EncryptedTransportErrorKind encryptedTransportErrorKind(QAbstractSocket::SocketError error,
                                                        bool duringHandshake) {
    using E = QAbstractSocket::SocketError;
    switch (error) {
    case E::ConnectionRefusedError:
        return EncryptedTransportErrorKind::refused;
    case E::SocketTimeoutError:
        return EncryptedTransportErrorKind::timedOut;
    // TLS errors are handshake failures whatever duringHandshake says; only a close by the peer
    // depends on it.
    case E::SslHandshakeFailedError:
    case E::SslInternalError:
    case E::SslInvalidUserDataError:
        return EncryptedTransportErrorKind::handshakeFailed;
    case E::RemoteHostClosedError:
        // The scope cuts handshakes it is not ready for by closing the connection.
        return duringHandshake ? EncryptedTransportErrorKind::handshakeFailed
                               : EncryptedTransportErrorKind::socketError;
    case E::HostNotFoundError:
    case E::UnsupportedSocketOperationError:
    case E::SocketAddressNotAvailableError:
    case E::SocketAccessError:
    case E::OperationError:
        return EncryptedTransportErrorKind::other;
    // Codes not listed above, such as a network error, count as transient.
    default:
        return EncryptedTransportErrorKind::socketError;
    }
}

EncryptedTransportErrorKind encryptedTransportErrorKind(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!error)
        return EncryptedTransportErrorKind::other;
    try {
        std::rethrow_exception(error);
    } catch (const EncryptedTransportError& e) {
        return e.kind();
    } catch (...) {
        return EncryptedTransportErrorKind::other;
    }
}

bool isTransientEncryptedTransportError(EncryptedTransportErrorKind kind) {
    return kind != EncryptedTransportErrorKind::other;
}

bool isTransientEncryptedTransportError(const std::exception_ptr& error) {
    return isTransientEncryptedTransportError(encryptedTransportErrorKind(error));
}

QCoro::Task<> connectEncryptedTls(QSslSocket* socket, QString host, quint16 port,
                                  std::chrono::milliseconds timeout) {
    // Becomes null if the socket is destroyed during a co_await, so it is tested again after the
    // waits.
    QPointer<QSslSocket> guard(socket);
    // The scope presents a self-signed certificate: accepted on this socket only.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);

    bool tcpConnected = false;
    std::optional<QAbstractSocket::SocketError> error;
    bool handshakeStage = false;
    Waker waker;
    // The lambdas write to locals by reference. Using waker as context ends these connections with
    // it, and as it is declared after those locals it is destroyed before them.
    QObject::connect(socket, &QAbstractSocket::connected, &waker, [&] { tcpConnected = true; });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &waker, [&](QAbstractSocket::SocketError e) {
        if (!error) {
            error = e;
            // Noted when the error arrives, as the socket's state may have changed by the time the
            // coroutine resumes.
            handshakeStage = tcpConnected && !guard->isEncrypted();
        }
    });
    waker.watch(socket, &QSslSocket::encrypted);
    waker.watch(socket, &QAbstractSocket::errorOccurred);
    waker.watch(socket, &QAbstractSocket::stateChanged);

    // Started only after the handlers are connected, so that an early failure is not missed.
    socket->connectToHostEncrypted(host, port);
    // One limit covers name lookup, TCP connection and handshake together.
    co_await waitUntil(waker, timeout, [&] {
        return !guard || guard->isEncrypted() || error || guard->state() == QAbstractSocket::UnconnectedState;
    });

    // QSslSocket reports its fall back to unconnected before the error that
    // caused it; the error follows from the same call once we let it.
    if (guard && !error && guard->state() == QAbstractSocket::UnconnectedState)
        co_await awaitSignal(guard.data(), &QAbstractSocket::errorOccurred, std::chrono::milliseconds(100));

    if (!guard)
        throw EncryptedTransportError(EncryptedTransportErrorKind::other, QStringLiteral("Socket closed"));
    if (guard->isEncrypted() && !error) {
        // Commands and button notices are tiny; do not let them wait for more.
        guard->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        co_return;
    }

    // The socket may fall back to unconnected before it reports why.
    if (!error && guard->error() != QAbstractSocket::UnknownSocketError) {
        error = guard->error();
        // Without a recorded error the socket cannot be encrypted here, so an established TCP
        // connection is enough to mean the handshake stage.
        handshakeStage = tcpConnected;
    }
    // Stands when no error is known and the socket is still connecting or shaking hands.
    EncryptedTransportErrorKind kind = EncryptedTransportErrorKind::timedOut;
    QString text = QStringLiteral("Connection timed out");
    if (error) {
        kind = encryptedTransportErrorKind(*error, handshakeStage);
        text = guard->errorString();
    } else if (guard->state() == QAbstractSocket::UnconnectedState) {
        kind = tcpConnected ? EncryptedTransportErrorKind::handshakeFailed
                            : EncryptedTransportErrorKind::socketError;
        text = tcpConnected ? QStringLiteral("Connection closed during the TLS handshake")
                            : QStringLiteral("Connection closed");
    }
    // Comes after the kind and text are settled, since both are read from the socket's state.
    guard->abort();
    throw EncryptedTransportError(kind, text);
}

} // namespace ivro
