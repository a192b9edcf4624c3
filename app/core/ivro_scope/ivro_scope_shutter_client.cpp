/*
 * Turns what arrives on a TCP button socket into presses, on top of a base class that is handed
 * the delays, the clock and the log texts. _open makes one connection attempt through a
 * replaceable step and reports failure by throwing. _onBytes judges a chunk by its first byte: a
 * match goes to _notePress, anything else is only logged.
 */
#include "core/ivro_scope/ivro_scope_shutter_client.h"

#include "core/support/tasks.h"

#include <QLoggingCategory>
#include <QTcpSocket>

namespace ivro {

// Off by default; QT_LOGGING_RULES="ivro.scope.shutter.debug=true" shows the lines.
Q_LOGGING_CATEGORY(lcShutter, "ivro.scope.shutter", QtInfoMsg)

namespace {

constexpr char snapshotByte = 0x65;

// "byte=<first byte> len=<length>", the two joined by `separator`.
QString chunkSummary(const QByteArray& chunk, QLatin1String separator) {
    // Reads byte 0 unchecked, so the chunk must not be empty; _onBytes returns early for that.
    // Bytes 65 01 (hex) with ", " give "byte=101, len=2".
    return QStringLiteral("byte=%1%2len=%3").arg(int(uchar(chunk.at(0)))).arg(separator).arg(chunk.size());
}

} // namespace

bool isIvroScopeShutterSnapshot(const QByteArray& bytes) {
    return !bytes.isEmpty() && bytes.at(0) == snapshotByte;
}

IvroScopeShutterClient::IvroScopeShutterClient(QString host, quint16 port, IvroScopeShutterTimings timings,
                                               const Clock& clock)
    : ButtonSocketClient(std::move(host), port, timings, clock,
                         {QStringLiteral("Shutter"), &lcShutter, "shutter reconnect", "shutter disconnect"}),
      _timings(timings),
      _connectStep([](QTcpSocket* socket, const QString& h, quint16 p, std::chrono::milliseconds timeout) {
          return connectSocket(socket, h, p, timeout);
      }) {}

IvroScopeShutterClient::~IvroScopeShutterClient() = default;

void IvroScopeShutterClient::setConnectStep(ConnectStep step) {
    _connectStep = std::move(step);
}

QTcpSocket* IvroScopeShutterClient::_newSocket() {
    // The client as parent deletes the socket with itself at the latest.
    return new QTcpSocket(this);
}

QCoro::Task<> IvroScopeShutterClient::_open(QTcpSocket* socket, QString host, quint16 port,
                                            std::chrono::milliseconds timeout) {
    _log(QStringLiteral("Connecting %1:%2").arg(host).arg(port));
    // The step takes the host by reference; it refers to this coroutine's own copy, which lives
    // across the wait.
    const bool connected = co_await _connectStep(socket, host, port, timeout);
    if (connected)
        co_return;
    // An attempt cut off by the time-out carries no socket error of its own.
    throw IvroError(socket->error() == QAbstractSocket::UnknownSocketError
                        ? QStringLiteral("Connection timed out")
                        : socket->errorString());
}

void IvroScopeShutterClient::_onBytes(const QByteArray& chunk) {
    if (chunk.isEmpty())
        return;
    if (!isIvroScopeShutterSnapshot(chunk)) {
        _log(
            QStringLiteral("Shutter data %1 hex=%2 (ignored)")
                .arg(chunkSummary(chunk, QLatin1String(" ")), QString::fromLatin1(chunk.left(8).toHex(' '))));
        return;
    }
    // One chunk is at most one press, whatever its length. Both texts are built up front because
    // _notePress is given the wording for either outcome.
    const QString summary = chunkSummary(chunk, QLatin1String(", "));
    _notePress(QStringLiteral("Snapshot button pressed (%1)").arg(summary),
               QStringLiteral("Snapshot debounce (%1)").arg(summary));
}

} // namespace ivro
