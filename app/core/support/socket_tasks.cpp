/*
 * Waits on socket state without blocking the event loop, and closes sockets. connectSocket() and
 * closeSocket() both wait through awaitSocketState(), and a QPointer tells each of them after a
 * wait whether the socket still exists.
 */
#include "core/support/socket_tasks.h"

#include "core/support/waker.h"

#include <QPointer>

namespace ivro {

QCoro::Task<bool> awaitSocketState(QAbstractSocket* socket, QAbstractSocket::SocketState state,
                                   std::chrono::milliseconds timeout) {
    QPointer<QAbstractSocket> guard(socket);
    Waker waker;
    waker.watch(socket, &QAbstractSocket::stateChanged);
    waker.watch(socket, &QObject::destroyed);
    // Fallen back to unconnected, the wanted state will not come.
    co_await waitUntil(waker, timeout, [&] {
        // A destroyed socket ends the wait too: the guard is null by then.
        return !guard || guard->state() == state || guard->state() == QAbstractSocket::UnconnectedState;
    });
    co_return guard && guard->state() == state;
}

QCoro::Task<bool> connectSocket(QAbstractSocket* socket, const QString& host, quint16 port,
                                std::chrono::milliseconds timeout) {
    QPointer<QAbstractSocket> guard(socket);
    socket->connectToHost(host, port);
    // connectToHost() has already left the unconnected state, so the first check does not mistake
    // the start for a failure.
    const bool connected = co_await awaitSocketState(socket, QAbstractSocket::ConnectedState, timeout);
    if (!connected && guard && guard->state() != QAbstractSocket::UnconnectedState)
        guard->abort();
    co_return connected&& guard;
}

void discardSocket(QAbstractSocket* socket) {
    if (!socket)
        return;
    socket->abort();
    socket->deleteLater();
}

QCoro::Task<> closeSocket(QAbstractSocket* socket, std::chrono::milliseconds timeout) {
    QPointer<QAbstractSocket> guard(socket);
    if (!guard)
        co_return;
    guard->disconnectFromHost();
    // A socket with nothing left to send may be unconnected already, and then there is nothing to
    // wait for.
    if (guard && guard->state() != QAbstractSocket::UnconnectedState)
        co_await awaitSocketState(guard.data(), QAbstractSocket::UnconnectedState, timeout);
    discardSocket(guard.data());
}

} // namespace ivro
