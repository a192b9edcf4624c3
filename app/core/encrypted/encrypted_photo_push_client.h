#pragma once

#include "core/encrypted/encrypted_pkt.h"
#include "core/encrypted/encrypted_tls.h"
#include "core/support/clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace ivro {

// Delays of the photo-push connection. Defaults are the scope's; tests shorten them.
struct EncryptedPhotoPushTimings {
    std::chrono::milliseconds connectTimeout{5000};
    // Notices closer together than this are one press (each notice usually
    // arrives twice: as a raw chunk and as a frame).
    std::chrono::milliseconds debounce{400};
    // Once a connection has worked, the scope is known to be there: retry soon.
    std::chrono::milliseconds reconnectAfterConnected{2000};
    // A scope that cuts handshakes still holds a previous session: give it time, once.
    std::chrono::milliseconds reconnectAfterHandshakeFailure{30000};
    // A scope never reached yet: base × 2^min(failures, 4), at most the cap.
    std::chrono::milliseconds backoffBase{2000};
    std::chrono::milliseconds backoffCap{30000};
    // Our own bound on a graceful TLS close before the socket is cut off.
    std::chrono::milliseconds closeTimeout{1000};
};

// Keeps the listen-only TLS connection (port 4433) on which the encrypted scope
// pushes a notice per press of its snapshot button, and turns notices into
// `pressed` events, one per physical press. It never writes to the scope and
// reports nothing to the user: failures and drops only schedule a reconnect.
//
// UI thread only. Create with makeShared(); every coroutine keeps the client
// alive while it runs. dispose() is final and silent.
class EncryptedPhotoPushClient : public QObject,
                                 public std::enable_shared_from_this<EncryptedPhotoPushClient> {
    Q_OBJECT
public:
    static constexpr const char* defaultHost = "192.168.5.1";
    static constexpr quint16 defaultPort = 4433;

    explicit EncryptedPhotoPushClient(QString host = QString::fromLatin1(defaultHost),
                                      quint16 port = defaultPort, EncryptedPhotoPushTimings timings = {},
                                      const Clock& clock = Clock::system());
    ~EncryptedPhotoPushClient() override;

    // A blank or empty host keeps the current one. Used from the next attempt on.
    void configure(const QString& host);

    // Completes after the first attempt: connected, or failed with a retry
    // scheduled. Does nothing while running or after dispose().
    QCoro::Task<> start();
    // Completes when the socket is closed; the client can be started again. A
    // connection that completes after stop() is closed at once.
    QCoro::Task<> stop();
    // Stops without waiting, cuts an attempt in flight short and closes `pressed`.
    void dispose();

    const QString& host() const { return _host; }
    quint16 port() const { return _port; }
    bool isRunning() const { return _running; }
    bool isConnected() const { return _socket != nullptr; }
    bool isPressedClosed() const { return _pressedClosed; }

signals:
    void pressed();
    // Diagnostic lines for a debug log; never shown to the user.
    void debugLog(const QString& line);
    // A reconnect is scheduled after `delay`.
    void reconnectScheduled(std::chrono::milliseconds delay);

private:
    QCoro::Task<> _connectOnce();
    QCoro::Task<> _handleDisconnect();
    QCoro::Task<> _tearDownSocket();
    void _scheduleReconnect();
    void _noteDisconnectError(EncryptedTransportErrorKind kind);
    void _onBytes(const QByteArray& chunk);
    void _emitPress(const QString& source);

    void _subscribe(QSslSocket* socket);
    void _unsubscribe();
    void _onSocketEnded(QSslSocket* socket);
    void _log(const QString& line);

    QString _host;
    const quint16 _port;
    const EncryptedPhotoPushTimings _timings;
    const Clock& _clock;

    QPointer<QSslSocket> _socket;
    QList<QMetaObject::Connection> _socketSub;
    // The socket of the attempt in flight, so dispose() can cut it short.
    QPointer<QSslSocket> _connecting;
    QTimer* _reconnectTimer;
    EncryptedPktBuffer _pkt;

    bool _running = false;
    bool _stopRequested = false;
    bool _disposed = false;
    bool _pressedClosed = false;
    int _failures = 0;
    // Kept for the client's lifetime: a scope that answered once is retried soon.
    bool _connectedBefore = false;
    bool _handshakeFailure = false;
    // Bumped by stop(): an attempt or drop begun before it must not act after it,
    // even when start() has set the flags again meanwhile.
    quint64 _generation = 0;
    std::optional<WallTime> _lastPressAt;
};

} // namespace ivro
