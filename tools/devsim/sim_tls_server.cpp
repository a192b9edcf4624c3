/*
 * Presents the given identity to TLS clients, and takes a connection away from the TLS server
 * while failures are pending. Such a connection never joins the pending queue, so users of the
 * server don't see it.
 */
#include "sim_tls_server.h"

#include "devsim_log.h"

#include <QSslConfiguration>
#include <QTcpSocket>

namespace ivro::devsim {

SimTlsServer::SimTlsServer(const TlsIdentity& identity, QObject* parent) : QSslServer(parent) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    // Viewers present no certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    setSslConfiguration(configuration);
}

void SimTlsServer::incomingConnection(qintptr descriptor) {
    if (_failPending <= 0) {
        QSslServer::incomingConnection(descriptor);
        return;
    }
    // Counted before the descriptor is adopted, so a connection that is already unusable also uses
    // up one failure.
    --_failPending;
    ++_failed;
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    qCDebug(lcDevSim).noquote() << "TLS handshake refused on purpose for" << socket->peerAddress().toString()
                                << socket->peerPort();
    // Whatever the client's hello said, the answer is not TLS.
    socket->write("BUSY\r\n");
    // Closes only after the queued reply is written.
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace ivro::devsim
