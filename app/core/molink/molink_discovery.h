#pragma once

#include "core/molink/molink_config.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUdpSocket;

namespace ivro {

class MoLinkOneShot;

// Delays of the discovery handshake. Defaults are the camera's; tests shorten them.
struct MoLinkDiscoveryTimings {
    // After every probe, also the last one, so early replies have time to land.
    std::chrono::milliseconds probePause{50};
    // Counted from the moment reading starts, after the last probe's pause.
    std::chrono::milliseconds replyWait{2000};
};

// Where discovery sends its probes. Tests point it at a responder on loopback.
struct MoLinkDiscoverySettings {
    quint16 port = MoLinkConfig::discoveryPort;
    // The hosts probed, in order. Empty: the fixed hosts followed by the /24
    // broadcasts of this computer's IPv4 addresses.
    std::function<QStringList()> probeHosts;
    MoLinkDiscoveryTimings timings;
};

// Finds a MoLink camera by UDP handshake: one probe to every probe host, then
// the first datagram that starts with "MoLink" or "{" names the camera by its
// source address. Never fails: every problem means "nothing found".
//
// Runs on the thread that made it (the MoLink worker). Create with makeShared();
// discover() keeps the object alive while it runs. One discover() at a time.
class MoLinkDiscovery final : public QObject, public std::enable_shared_from_this<MoLinkDiscovery> {
    Q_OBJECT
public:
    explicit MoLinkDiscovery(MoLinkDiscoverySettings settings = {});
    ~MoLinkDiscovery() override;

    // The camera's IPv4 address in dotted text, or nothing.
    QCoro::Task<std::optional<QString>> discover();

    // The fixed hosts, then "a.b.c.255" for every local address "a.b.c.d", in
    // order and without duplicates (an entry keeps its first place).
    static QStringList discoveryProbeHosts(const QStringList& localAddresses);

    // Ends a discovery in progress with nothing at once (worker teardown).
    void abort();

    // This computer's IPv4 addresses in interface order, loopback and link-local
    // ones left out.
    static QStringList _localIpv4Addresses();

    static bool isAcceptedReply(const QByteArray& payload);

signals:
    void aborted();

private:
    std::unique_ptr<QUdpSocket> _bindDiscoverySocket();
    QCoro::Task<> _sendProbes(QUdpSocket* socket, QByteArray probe);
    QCoro::Task<std::optional<QString>> _waitForResponse(QUdpSocket* socket);

    MoLinkDiscoverySettings _settings;
    QPointer<MoLinkOneShot> _reply;
    bool _aborted = false;
};

} // namespace ivro
