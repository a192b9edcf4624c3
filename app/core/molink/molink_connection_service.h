#pragma once

#include "core/molink/molink_config.h"
#include "core/molink/molink_discovery.h"
#include "core/stream/stream_types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace ivro {

// Delays of the stream connection. Defaults are the camera's; tests shorten them.
struct MoLinkConnectionTimings {
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds reconnectDelay{2000};
    // Silence while the parser waits for bytes that ends the connection.
    std::chrono::milliseconds idleTimeout{3000};
    // Our own bound on closing a socket; we never write, so it normally closes at once.
    std::chrono::milliseconds closeTimeout{1000};
};

// Everything the connection loop reaches on the network. Defaults are the
// camera's; tests point them at a simulator on loopback.
struct MoLinkServiceSettings {
    MoLinkDiscoverySettings discovery;
    quint16 streamPort = MoLinkConfig::streamPort;
    MoLinkConnectionTimings timings;
};

// The connection loop of the MoLink worker: discover (or take the configured
// address), connect, parse frames until the stream dies, wait, start again;
// until stop(). It reports through four callbacks and never throws.
//
// Lives on the worker thread. Create with makeShared(); run() and stop() keep
// the service alive while they run.
class MoLinkConnectionService final : public QObject,
                                      public std::enable_shared_from_this<MoLinkConnectionService> {
    Q_OBJECT
public:
    using FrameCallback = std::function<void(QByteArray jpeg)>;
    using TextCallback = std::function<void(const QString& text)>;
    using StateCallback = std::function<void(MoLinkConnectionState state)>;

    explicit MoLinkConnectionService(MoLinkServiceSettings settings = {});
    ~MoLinkConnectionService() override;

    // Returns only after stop() (or abandon()). Each frame is handed over and
    // belongs to the receiver from then on.
    QCoro::Task<> run(bool autoDiscover, QString cameraIp, FrameCallback onFrame, TextCallback onLog,
                      StateCallback onState, TextCallback onStatus);
    // Clears the running flag and closes the stream socket. A reconnect wait in
    // progress still runs out before run() returns.
    QCoro::Task<> stop();
    // For tearing the worker down: stops without waiting, and cuts every wait
    // short (discovery, connect, reconnect delay), so run() ends at once.
    void abandon();

    bool isRunning() const { return _running; }
    const MoLinkServiceSettings& settings() const { return _settings; }

signals:
    void abandoned();

private:
    QCoro::Task<> _connectAndParse(QString target, const FrameCallback& onFrame, const TextCallback& onLog,
                                   const StateCallback& onState, const TextCallback& onStatus);
    QCoro::Task<> _closeSocket();

    MoLinkServiceSettings _settings;
    bool _running = false;
    QPointer<QTcpSocket> _socket;
    std::shared_ptr<MoLinkDiscovery> _discovery;
};

} // namespace ivro
