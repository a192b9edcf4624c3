#pragma once

#include <QAbstractSocket>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

namespace ivro {

// Connects and waits until the socket is connected or has given up. QCoro 0.8's
// connectToHost waits for connected() only, so a refused port would hold the
// caller for the whole time-out; this returns as soon as the socket falls back to
// unconnected. On time-out the socket is aborted. Returns true when connected.
QCoro::Task<bool> connectSocket(QAbstractSocket* socket, const QString& host, quint16 port,
                                std::chrono::milliseconds timeout);

// Waits until the socket reaches `state` or falls back to unconnected (or the
// time-out passes). Returns true when the state was reached.
QCoro::Task<bool> awaitSocketState(QAbstractSocket* socket, QAbstractSocket::SocketState state,
                                   std::chrono::milliseconds timeout);

// Cuts the connection at once and deletes the socket from the event loop: the
// caller may be inside one of the socket's own signals. Null is ignored.
void discardSocket(QAbstractSocket* socket);

// Closes gracefully (for TLS, with its close notice) and waits up to `timeout`
// for the close; a close that does not finish in time is cut off. The socket is
// discarded either way. Never fails; null is ignored.
QCoro::Task<> closeSocket(QAbstractSocket* socket, std::chrono::milliseconds timeout);

} // namespace ivro
