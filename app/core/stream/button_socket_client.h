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
#include <exception>
#include <memory>
#include <optional>

class QLoggingCategory;
class QTimer;

namespace ivro {

// Delays every hardware-button socket has. Each client's own timings add its
// reconnect policy and set its device's defaults.
struct ButtonSocketTimings {
    std::chrono::milliseconds connectTimeout;
    // Press reports closer together than this are one press.
    std::chrono::milliseconds debounce;
    // Our own bound on a graceful close; we never write, so it normally closes at once.
    std::chrono::milliseconds closeTimeout{1000};
};

// How a button client names itself in its diagnostics.
struct ButtonSocketNames {
    // Starts the lines "<log> connect failed: …" and "<log> socket error: …".
    QString log;
    const QLoggingCategory& (*category)();
    // What the fire-and-forget reconnect and drop tasks log their failures under.
    const char* reconnectTask;
    const char* disconnectTask;
};

// The listen-only socket on which a scope reports presses of its snapshot
// button: keeps it open while started, reconnects after every failure or drop
// (the subclass says how soon), and turns accepted press reports into `pressed`
// events, debounced. It never writes to the device and reports nothing to the
// user. Subclasses choose the transport, the reconnect delay and what a press
// report looks like.
//
// UI thread only. Create with makeShared(); every coroutine keeps the client
// alive while it runs. dispose() is final and silent.
class ButtonSocketClient : public QObject, public std::enable_shared_from_this<ButtonSocketClient> {
    Q_OBJECT
public:
    ~ButtonSocketClient() override;

    // A blank or empty host keeps the current one. Used from the next attempt on.
    void configure(const QString& host);

    // Completes after the first attempt: connected, or failed with a retry
    // scheduled. Does nothing while running or after dispose().
    QCoro::Task<> start();
    // Completes when the socket is closed; the client can be started again. An
    // attempt still in flight is left to finish and its socket is closed then.
    QCoro::Task<> stop();
    // Stops without waiting, cuts an attempt in flight short and closes `pressed`.
    void dispose();

    const QString& host() const { return _host; }
    quint16 port() const { return _port; }
    bool isRunning() const { return _running; }
    bool isConnected() const { return _socket != nullptr; }
    // True once `pressed` is closed (after dispose()).
    bool isPressedClosed() const { return _pressedClosed; }

signals:
    void pressed();
    // Diagnostic lines for a debug log; never shown to the user.
    void debugLog(const QString& line);

protected:
    ButtonSocketClient(QString host, quint16 port, ButtonSocketTimings timings, const Clock& clock,
                       ButtonSocketNames names);

    // A fresh, unconnected socket of the device's transport, owned by this client.
    virtual QTcpSocket* _newSocket() = 0;
    // Connects `socket` (made by _newSocket) to host:port within `timeout`;
    // throws with the reason when it cannot.
    virtual QCoro::Task<> _open(QTcpSocket* socket, QString host, quint16 port,
                                std::chrono::milliseconds timeout) = 0;
    // One received chunk, as read: press reports go to _notePress().
    virtual void _onBytes(const QByteArray& chunk) = 0;
    // How long to wait before the next attempt; called once per scheduled retry.
    virtual std::chrono::milliseconds _reconnectDelay() = 0;

    // Reconnect policy hooks: an attempt failed (with the exception _open threw),
    // a connection stood, the socket reported an error other than a remote close,
    // and start() or stop() begins afresh.
    virtual void _onConnectFailed(const std::exception_ptr& error) { Q_UNUSED(error); }
    virtual void _onConnected() {}
    virtual void _onSocketError(QAbstractSocket::SocketError error) { Q_UNUSED(error); }
    virtual void _forgetFailures() {}
    // Drops whatever partial data the previous connection left.
    virtual void _clearReceived() {}

    // A press report: emits `pressed` unless it falls within the debounce window
    // of the last accepted press, logging `pressedLine` or `bounceLine`.
    void _notePress(const QString& pressedLine, const QString& bounceLine);
    void _log(const QString& line);

private:
    QCoro::Task<> _connectOnce();
    void _scheduleReconnect();
    QCoro::Task<> _handleDisconnect();
    QCoro::Task<> _tearDownSocket();

    void _subscribe(QTcpSocket* socket);
    void _unsubscribe();
    void _onSocketEnded(QTcpSocket* socket);

    QString _host;
    const quint16 _port;
    const ButtonSocketTimings _timings;
    const Clock& _clock;
    const ButtonSocketNames _names;

    QPointer<QTcpSocket> _socket;
    QList<QMetaObject::Connection> _socketSub;
    // The socket of the attempt in flight, so dispose() can cut it short.
    QPointer<QTcpSocket> _connecting;
    QTimer* _reconnectTimer;

    bool _running = false;
    bool _stopRequested = false;
    bool _disposed = false;
    bool _pressedClosed = false;
    // Bumped by stop(): an attempt or drop begun before it must not act after it,
    // even when start() has set the flags again meanwhile.
    quint64 _generation = 0;
    std::optional<SteadyTime> _lastPressAt;
};

} // namespace ivro
