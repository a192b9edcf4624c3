#pragma once

#include "tls_identity.h"

#include <QSslServer>

namespace ivro::devsim {

// A TLS listening socket presenting a self-signed identity. Handshakes can be
// made to fail on purpose, as a device does while it still holds a previous
// session or is not ready: the client gets non-TLS bytes and a close instead of
// a server hello. Accepted connections come out as QSslSocket, encrypted.
class SimTlsServer : public QSslServer {
    Q_OBJECT
public:
    SimTlsServer(const TlsIdentity& identity, QObject* parent = nullptr);

    // The next `count` connections fail their handshake.
    void failHandshakes(int count) { _failPending = count; }
    int pendingHandshakeFailures() const { return _failPending; }
    quint64 handshakeFailures() const { return _failed; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int _failPending = 0;
    quint64 _failed = 0;
};

} // namespace ivro::devsim
