#include "core/support/socket_tasks.h"

#include "core/support/await_signal.h"

#include <QPointer>

namespace ivro {

QCoro::Task<bool> awaitSocketState(QAbstractSocket* socket, QAbstractSocket::SocketState state,
                                   std::chrono::milliseconds timeout) {
    QPointer<QAbstractSocket> guard(socket);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (guard && guard->state() != state) {
        if (guard->state() == QAbstractSocket::UnconnectedState && state != QAbstractSocket::UnconnectedState)
            co_return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            co_return false;
        if (!co_await awaitSignal(guard.data(), &QAbstractSocket::stateChanged, left))
            co_return guard && guard->state() == state;
    }
    co_return guard && guard->state() == state;
}

QCoro::Task<bool> connectSocket(QAbstractSocket* socket, const QString& host, quint16 port,
                                std::chrono::milliseconds timeout) {
    QPointer<QAbstractSocket> guard(socket);
    socket->connectToHost(host, port);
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
    if (guard && guard->state() != QAbstractSocket::UnconnectedState)
        co_await awaitSocketState(guard.data(), QAbstractSocket::UnconnectedState, timeout);
    discardSocket(guard.data());
}

} // namespace ivro
