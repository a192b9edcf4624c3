#pragma once

#include <QObject>
#include <QTcpServer>

#include <functional>

namespace ivro::devsim {

// Line-based control port on 127.0.0.1 only: each line is one command and gets
// one reply line from the handler. Empty lines get no reply.
class ControlServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QString(const QString& line)>;
    static constexpr qsizetype maxLineLength = 1024;

    explicit ControlServer(Handler handler, QObject* parent = nullptr);

    bool listen(quint16 port, QString* error);
    quint16 port() const { return _server.serverPort(); }

private:
    void _accept();
    void _onReadable(QTcpSocket* socket);

    Handler _handler;
    QTcpServer _server;
};

} // namespace ivro::devsim
