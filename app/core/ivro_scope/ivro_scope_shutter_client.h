#pragma once

#include "core/support/clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace ivro {

// Delays of the shutter socket. Defaults are the device's; tests shorten them.
struct IvroScopeShutterTimings {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds reconnectDelay{6000};
    // Presses closer together than this are one press whose contacts bounced.
    std::chrono::milliseconds debounce{750};
    // Our own bound on a graceful close; we never write, so it normally closes at once.
    std::chrono::milliseconds closeTimeout{1000};
};

// True when a received chunk is a press report: not empty and its first byte is
// 0x65. The rest of the chunk carries nothing we use.
bool isIvroScopeShutterSnapshot(const QByteArray& bytes);

// Keeps the legacy scope's shutter-button socket open while started and turns
// press chunks into `pressed` events, one per accepted press. It never writes to
// the device and reports no state: failures only lead to a reconnect.
//
// UI thread only. Create with makeShared(); every coroutine keeps the client
// alive while it runs. dispose() is final and silent.
class IvroScopeShutterClient : public QObject, public std::enable_shared_from_this<IvroScopeShutterClient> {
    Q_OBJECT
public:
    static constexpr const char* defaultHost = "192.168.5.1";
    static constexpr quint16 defaultPort = 5000;

    // One connection attempt: connect `socket` to host:port within `timeout`;
    // true when connected. Replaceable so tests can hold an attempt in flight.
    using ConnectStep = std::function<QCoro::Task<bool>(QTcpSocket* socket, const QString& host, quint16 port,
                                                        std::chrono::milliseconds timeout)>;

    explicit IvroScopeShutterClient(QString host = QString::fromLatin1(defaultHost),
                                    quint16 port = defaultPort, IvroScopeShutterTimings timings = {},
                                    const Clock& clock = Clock::system());
    ~IvroScopeShutterClient() override;

    // A blank or empty host keeps the current one. Used from the next attempt on.
    void configure(const QString& host);
    void setConnectStep(ConnectStep step);

    const QString& host() const { return _host; }
    quint16 port() const { return _port; }
    const IvroScopeShutterTimings& timings() const { return _timings; }

    // Completes after the first attempt: connected, or failed with a retry
    // scheduled. Does nothing while running or after dispose().
    QCoro::Task<> start();
    // Completes when the socket is closed; the client can be started again. An
    // attempt still in flight is left to finish and its socket is destroyed then.
    QCoro::Task<> stop();
    // Stops without waiting, aborts any attempt in flight and closes `pressed`.
    void dispose();

    bool isRunning() const { return _running; }
    bool isConnected() const { return _socket != nullptr; }
    // True once `pressed` is closed (after dispose()).
    bool isPressedClosed() const { return _pressedClosed; }

signals:
    void pressed();
    // Diagnostic lines for a debug log; never shown to the user.
    void debugLog(const QString& line);

private:
    QCoro::Task<> _connectOnce();
    void _scheduleReconnect();
    QCoro::Task<> _handleDisconnect();
    QCoro::Task<> _tearDownSocket();
    void _onBytes(const QByteArray& chunk);

    void _subscribe(QTcpSocket* socket);
    void _unsubscribe();
    void _onSocketEnded(QTcpSocket* socket);
    void _log(const QString& line);

    QString _host;
    const quint16 _port;
    const IvroScopeShutterTimings _timings;
    const Clock& _clock;
    ConnectStep _connectStep;

    QPointer<QTcpSocket> _socket;
    QList<QMetaObject::Connection> _socketSub;
    // The socket of the attempt in flight, so dispose() can cut it short.
    QPointer<QTcpSocket> _connecting;
    QTimer* _reconnectTimer = nullptr;

    bool _running = false;
    bool _stopRequested = false;
    bool _disposed = false;
    bool _pressedClosed = false;
    // Bumped by stop(): an attempt or drop begun before it must not act after it,
    // even when start() has set the flags again meanwhile.
    quint64 _generation = 0;
    std::optional<WallTime> _lastPressAt;
};

} // namespace ivro
