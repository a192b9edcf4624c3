#pragma once

#include "core/stream/button_socket_client.h"
#include "core/support/clock.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace ivro {

// Delays of the shutter socket. Defaults are the device's; tests shorten them.
// The debounce window is 750 ms: presses closer together than that are one press
// whose contacts bounced.
struct IvroScopeShutterTimings : ButtonSocketTimings {
    IvroScopeShutterTimings()
        : ButtonSocketTimings{std::chrono::milliseconds(5000), std::chrono::milliseconds(750)} {}
    std::chrono::milliseconds reconnectDelay{6000};
};

// True when a received chunk is a press report: not empty and its first byte is
// 0x65. The rest of the chunk carries nothing we use.
bool isIvroScopeShutterSnapshot(const QByteArray& bytes);

// Keeps the legacy scope's shutter-button socket (plain TCP) open while started
// and turns press chunks into `pressed` events, one per accepted press. It never
// writes to the device and reports no state: failures only lead to a reconnect,
// always after the same delay.
//
// UI thread only. Create with makeShared(); every coroutine keeps the client
// alive while it runs. dispose() is final and silent.
class IvroScopeShutterClient : public ButtonSocketClient {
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

    void setConnectStep(ConnectStep step);

    const IvroScopeShutterTimings& timings() const { return _timings; }

protected:
    QTcpSocket* _newSocket() override;
    QCoro::Task<> _open(QTcpSocket* socket, QString host, quint16 port,
                        std::chrono::milliseconds timeout) override;
    void _onBytes(const QByteArray& chunk) override;
    std::chrono::milliseconds _reconnectDelay() override { return _timings.reconnectDelay; }

private:
    const IvroScopeShutterTimings _timings;
    ConnectStep _connectStep;
};

} // namespace ivro
