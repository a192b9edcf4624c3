#pragma once

#include "core/encrypted/encrypted_pkt.h"
#include "core/encrypted/encrypted_tls.h"
#include "core/stream/button_socket_client.h"
#include "core/support/clock.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

namespace ivro {

// Delays of the photo-push connection. Defaults are the scope's; tests shorten
// them. The debounce window is 400 ms: each notice usually arrives twice (as a
// raw chunk and as a frame) and must count once.
struct EncryptedPhotoPushTimings : ButtonSocketTimings {
    EncryptedPhotoPushTimings()
        : ButtonSocketTimings{std::chrono::milliseconds(5000), std::chrono::milliseconds(400)} {}
    // Once a connection has worked, the scope is known to be there: retry soon.
    std::chrono::milliseconds reconnectAfterConnected{2000};
    // A scope that cuts handshakes still holds a previous session: give it time, once.
    std::chrono::milliseconds reconnectAfterHandshakeFailure{30000};
    // A scope never reached yet: base × 2^min(failures, 4), at most the cap.
    std::chrono::milliseconds backoffBase{2000};
    std::chrono::milliseconds backoffCap{30000};
};

// Keeps the listen-only TLS connection (port 4433) on which the encrypted scope
// pushes a notice per press of its snapshot button, and turns notices into
// `pressed` events, one per physical press. It never writes to the scope and
// reports nothing to the user: failures and drops only schedule a reconnect,
// sooner or later depending on what failed.
//
// UI thread only. Create with makeShared(); every coroutine keeps the client
// alive while it runs. dispose() is final and silent.
class EncryptedPhotoPushClient : public ButtonSocketClient {
    Q_OBJECT
public:
    static constexpr const char* defaultHost = "192.168.5.1";
    static constexpr quint16 defaultPort = 4433;

    explicit EncryptedPhotoPushClient(QString host = QString::fromLatin1(defaultHost),
                                      quint16 port = defaultPort, EncryptedPhotoPushTimings timings = {},
                                      const Clock& clock = Clock::system());
    ~EncryptedPhotoPushClient() override;

signals:
    // A reconnect is scheduled after `delay`.
    void reconnectScheduled(std::chrono::milliseconds delay);

protected:
    QTcpSocket* _newSocket() override;
    QCoro::Task<> _open(QTcpSocket* socket, QString host, quint16 port,
                        std::chrono::milliseconds timeout) override;
    void _onBytes(const QByteArray& chunk) override;
    std::chrono::milliseconds _reconnectDelay() override;
    void _onConnectFailed(const std::exception_ptr& error) override;
    void _onConnected() override;
    void _onSocketError(QAbstractSocket::SocketError error) override;
    void _forgetFailures() override;
    void _clearReceived() override { _pkt.clear(); }

private:
    void _noteDisconnectError(EncryptedTransportErrorKind kind);
    void _emitPress(const QString& source);

    const EncryptedPhotoPushTimings _timings;
    EncryptedPktBuffer _pkt;
    int _failures = 0;
    // Kept for the client's lifetime: a scope that answered once is retried soon.
    bool _connectedBefore = false;
    bool _handshakeFailure = false;
};

} // namespace ivro
