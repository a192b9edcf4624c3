/*
 * Passes each accepted socket on through a signal and remembers the bound address, so the port can
 * be closed and reopened in place. A timed closure and an open-ended one can overlap; the
 * open-ended one wins.
 */
#include "tcp_listener.h"

#include "devsim_log.h"

#include <QTcpSocket>

namespace ivro::devsim {

TcpListener::TcpListener(QString name, QObject* parent, ServerFactory factory)
    : QObject(parent), _name(std::move(name)), _server(factory ? factory(this) : new QTcpServer(this)) {
    _reopen.setSingleShot(true);
    connect(&_reopen, &QTimer::timeout, this, &TcpListener::_reopenNow);
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = _server->nextPendingConnection()) {
            socket->setParent(this);
            qCDebug(lcDevSim).noquote()
                << _name << "connection from" << socket->peerAddress().toString() << socket->peerPort();
            emit connection(socket);
        }
    });
}

bool TcpListener::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (!_server->listen(address, port)) {
        *error = QStringLiteral("%1: cannot listen on %2:%3: %4")
                     .arg(_name, address.toString())
                     .arg(port)
                     .arg(_server->errorString());
        return false;
    }
    _address = address;
    // Asked for port 0, the system picks one; keeping the real number lets a reopening return to
    // it.
    _port = _server->serverPort();
    return true;
}

void TcpListener::refuseFor(std::chrono::milliseconds duration) {
    _server->close();
    _reopen.start(duration);
}

void TcpListener::setRefusing(bool refusing) {
    _closed = refusing;
    if (refusing) {
        _reopen.stop();
        _server->close();
    } else if (!_reopen.isActive()) {
        _reopenNow();
    }
}

void TcpListener::_reopenNow() {
    if (_closed)
        return;
    if (_server->isListening() || _server->listen(_address, _port))
        return;
    // The port may linger in the kernel for a moment; try again shortly.
    qCWarning(lcDevSim).noquote() << _name << "cannot listen again yet:" << _server->errorString();
    // The running timer also keeps isRefusing() true until a retry succeeds.
    _reopen.start(std::chrono::milliseconds(200));
}

} // namespace ivro::devsim
