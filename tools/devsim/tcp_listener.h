#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ivro::devsim {

// One listening port of a simulated device. It can be shut for a while so that
// connects are refused as by a device that is still booting, then reopened on the
// same port. The server object comes from a factory so a TLS server can take the
// place of the plain one.
class TcpListener : public QObject {
    Q_OBJECT
public:
    using ServerFactory = std::function<QTcpServer*(QObject* parent)>;

    explicit TcpListener(QString name, QObject* parent = nullptr, ServerFactory factory = {});

    QTcpServer* server() const { return _server; }

    // Port 0 picks a free port; port() then tells which.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    const QString& name() const { return _name; }
    QHostAddress address() const { return _address; }
    quint16 port() const { return _port; }

    // Closes the port, so connects are refused, and reopens it after `duration`.
    // Connections already open are left alone.
    void refuseFor(std::chrono::milliseconds duration);
    bool isRefusing() const { return _reopen.isActive() || _closed; }
    // Closes the port until told otherwise (true), or opens it again (false).
    void setRefusing(bool refusing);

signals:
    // A new connection. Its parent is the listener until a receiver adopts it;
    // receivers should, so the socket cannot outlive their connections to it.
    void connection(QTcpSocket* socket);

private:
    void _reopenNow();

    QString _name;
    QTcpServer* _server;
    QHostAddress _address;
    quint16 _port = 0;
    QTimer _reopen;
    bool _closed = false;
};

} // namespace ivro::devsim
