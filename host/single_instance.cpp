#include "single_instance.h"

#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace ivro {

namespace {
constexpr int kHandOverTimeoutMs = 2000;
const QByteArray kActivate = QByteArrayLiteral("activate\n");
} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        qWarning().noquote() << "[Host] no per-user runtime folder; a second start will open a second window";
        return;
    }
    _socketPath = folder + '/' + name + QStringLiteral(".socket");
    // Held only while deciding; a lock left by a killed start is taken over.
    QLockFile lock(_socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(kHandOverTimeoutMs * 2);
    if (!lock.tryLock(kHandOverTimeoutMs * 2))
        qWarning().noquote() << "[Host] start-up lock" << lock.fileName() << "is busy; going on without it";
    if (_askRunningToActivate()) {
        _handedOver = true;
        return;
    }
    _listen();
}

SingleInstance::~SingleInstance() = default;

// Blocking waits are fine here: this runs before the window and the event loop,
// and each is bounded.
bool SingleInstance::_askRunningToActivate() {
    QLocalSocket socket;
    socket.connectToServer(_socketPath);
    if (!socket.waitForConnected(kHandOverTimeoutMs))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(kHandOverTimeoutMs))
        return false;
    // The running program answers once it has the request.
    return socket.waitForReadyRead(kHandOverTimeoutMs) && socket.readAll().startsWith("ok");
}

void SingleInstance::_listen() {
    // Nobody answered: whatever is at the path was left by a program that is gone.
    QLocalServer::removeServer(_socketPath);
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_socketPath)) {
        qWarning().noquote() << "[Host] cannot listen on" << _socketPath << "—" << _server->errorString()
                             << "; a second start will open a second window";
        _server.reset();
        return;
    }
    connect(_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = _server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                // Only a whole request counts; anything else from the socket is ignored.
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > kActivate.size())
                        client->abort();
                    return;
                }
                const QByteArray line = client->readLine(64);
                if (line != kActivate) {
                    client->abort();
                    return;
                }
                client->write("ok\n");
                client->disconnectFromServer();
                qInfo().noquote() << "[Host] another start asked for the window";
                emit activationRequested();
            });
        }
    });
}

} // namespace ivro
