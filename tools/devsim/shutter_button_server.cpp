/*
 * Adopts each socket the listener announces, drains what it sends and forgets it on disconnect. A
 * press writes one byte to the sockets still connected.
 */
#include "shutter_button_server.h"

namespace ivro::devsim {

ShutterButtonServer::ShutterButtonServer(TcpListener* listener, QObject* parent) : QObject(parent) {
    connect(listener, &TcpListener::connection, this, &ShutterButtonServer::_accept);
}

void ShutterButtonServer::_accept(QTcpSocket* socket) {
    // Owned by us, so our connections are gone before the sockets die with us.
    socket->setParent(this);
    _clients << socket;
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        _clients.removeAll(socket);
        socket->deleteLater();
    });
}

int ShutterButtonServer::press() {
    ++_presses;
    int reached = 0;
    for (const auto& client : std::as_const(_clients)) {
        // With three clients of which one is closing, the result is 2, while the press count rises
        // by one.
        if (!client || client->state() != QAbstractSocket::ConnectedState)
            continue;
        client->write("\x65", 1);
        client->flush();
        ++reached;
    }
    return reached;
}

} // namespace ivro::devsim
