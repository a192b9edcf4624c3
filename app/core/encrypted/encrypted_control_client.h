#pragma once

#include "core/encrypted/encrypted_pkt.h"
#include "core/encrypted/encrypted_tls.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace ivro {

// Delays of the control channel. Defaults are the scope's; tests shorten them.
struct EncryptedControlTimings {
    std::chrono::milliseconds connectTimeout{5000};
    // From the moment a request has been written and flushed.
    std::chrono::milliseconds replyDeadline{8000};
    // Our own bound on a graceful TLS close before the socket is cut off.
    std::chrono::milliseconds closeTimeout{1000};
};

// The command channel to one encrypted scope: a TLS connection to port 4433 that
// carries text commands in request frames and one reply frame per command.
// Commands: "netcfg_get NAME", "netcfg_set WIFI_PASSWORD …", "netcfg_save",
// "sysreset". It can connect, disconnect and connect again until disposed; the
// sequence counter is never reset.
//
// UI thread only, one command at a time (await send() before the next). Create
// with makeShared(); every coroutine keeps the client alive while it runs.
// Nothing it sends or receives is logged: commands carry the Wi-Fi password.
class EncryptedControlClient : public QObject, public std::enable_shared_from_this<EncryptedControlClient> {
    Q_OBJECT
public:
    static constexpr const char* defaultHost = "192.168.5.1";
    static constexpr quint16 defaultPort = 4433;

    explicit EncryptedControlClient(QString host = QString::fromLatin1(defaultHost),
                                    quint16 port = defaultPort, EncryptedControlTimings timings = {});
    ~EncryptedControlClient() override;

    // Closes any previous connection and opens a new one. Throws IvroError
    // "EncryptedControlClient is disposed" after dispose(), and
    // EncryptedTransportError when the connection fails (refused, time-out,
    // TLS handshake failure).
    QCoro::Task<> connect();
    // The text of the reply carrying this command's sequence number, or none when
    // it did not come within the deadline; other frames are dropped.
    // Throws IvroError "Not connected" without a connection, and
    // EncryptedTransportError for a socket error while the reply is awaited.
    QCoro::Task<std::optional<QString>> send(QString command);
    // send("netcfg_get " + name) and the value quoted last in the reply; none for
    // no reply, a reply that does not name the setting, no quoted value or the
    // value "error".
    QCoro::Task<std::optional<QString>> readSetting(QString name);
    // Never fails; does nothing without a connection.
    QCoro::Task<> disconnect();
    // Final: disconnects, ends a reply wait in progress (it yields none) and cuts
    // a connect() still in its handshake short (it throws "disposed").
    QCoro::Task<> dispose();

    const QString& host() const { return _host; }
    quint16 port() const { return _port; }
    bool isConnected() const;
    bool isDisposed() const { return _disposed; }
    // The sequence number the next command carries.
    std::uint64_t nextSequence() const { return _sequence; }

signals:
    // Something arrived for the reply reader: a chunk, a socket error or the end
    // of the incoming stream. Internal.
    void _incoming();

private:
    QCoro::Task<std::optional<QString>> _readReply(quint32 sequence);
    QCoro::Task<> _flush(QSslSocket* socket);
    void _listen(QSslSocket* socket);
    void _unlisten();
    void _onReadable();

    const QString _host;
    const quint16 _port;
    const EncryptedControlTimings _timings;
    QPointer<QSslSocket> _socket;
    // The socket of a connect() still in its handshake.
    QPointer<QSslSocket> _connecting;
    QList<QMetaObject::Connection> _socketSub;
    EncryptedPktBuffer _pkt;

    // The incoming-chunk stream: filled only while a command waits for its reply.
    bool _commandInProgress = false;
    QList<QByteArray> _chunks;
    std::optional<EncryptedTransportError> _socketError;
    bool _incomingClosed = false;

    std::uint64_t _sequence = 0;
    bool _disposed = false;
};

} // namespace ivro
