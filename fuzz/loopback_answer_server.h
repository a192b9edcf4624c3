#pragma once

// Shared by the fuzz targets of HTTP clients: a server on loopback that answers
// every connection with the current input and closes it, and a way to run the
// event loop until a condition holds.

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace ivro::fuzz {

struct LoopbackAnswerServer {
    QTcpServer server;
    QByteArray answer;

    bool listen() {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                socket->write(answer);
                socket->disconnectFromHost();
            }
        });
        return server.listen(QHostAddress::LocalHost);
    }
};

// Runs the event loop until `done` or the limit; also delivers deferred deletes.
template <typename Done> void runUntil(Done done, std::chrono::milliseconds limit) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ivro::fuzz
