/*
 * Answers text commands on the loopback address: complete lines from a client go to the handler
 * one at a time, and the text it returns goes back on the same socket with a newline. All clients
 * share the one handler, and the work runs from socket signals once listen has succeeded.
 */
#include "control_server.h"

#include "devsim_log.h"

#include <QTcpSocket>

namespace ivro::devsim {

ControlServer::ControlServer(Handler handler, QObject* parent)
    : QObject(parent), _handler(std::move(handler)) {
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &ControlServer::_accept);
}

bool ControlServer::listen(quint16 port, QString* error) {
    // Fault injection is for whoever runs the tests on this machine, nobody else.
    if (_server.listen(QHostAddress::LocalHost, port))
        return true;
    *error =
        QStringLiteral("control: cannot listen on 127.0.0.1:%1: %2").arg(port).arg(_server.errorString());
    return false;
}

void ControlServer::_accept() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ControlServer::_onReadable(QTcpSocket* socket) {
    while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine(maxLineLength + 2)).trimmed();
        if (line.isEmpty())
            continue;
        qCDebug(lcDevSim).noquote() << "control:" << line;
        const QString reply = _handler(line);
        socket->write(reply.toUtf8() + '\n');
        // Flushed at once so that the reply leaves before a queued quit signal runs.
        socket->flush();
    }
    // What is left has no newline yet; past 1024 bytes the client is dropped instead of buffering
    // an endless line.
    if (socket->bytesAvailable() > maxLineLength) {
        socket->write("error line too long\n");
        socket->disconnectFromHost();
    }
}

} // namespace ivro::devsim
