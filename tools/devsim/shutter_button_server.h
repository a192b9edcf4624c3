#pragma once

#include "tcp_listener.h"

#include <QList>
#include <QPointer>
#include <QTcpSocket>

namespace ivro::devsim {

// The legacy scope's button socket: every connected client gets one 0x65 byte
// per press. What clients send is read and dropped.
class ShutterButtonServer : public QObject {
    Q_OBJECT
public:
    explicit ShutterButtonServer(TcpListener* listener, QObject* parent = nullptr);

    // Sends one press to every connected client; returns how many got it.
    int press();
    int clientCount() const { return int(_clients.size()); }
    quint64 presses() const { return _presses; }

private:
    void _accept(QTcpSocket* socket);

    QList<QPointer<QTcpSocket>> _clients;
    quint64 _presses = 0;
};

} // namespace ivro::devsim
