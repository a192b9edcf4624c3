#include "core/molink/molink_discovery.h"

#include "core/molink/molink_one_shot.h"
#include "core/support/tasks.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace ivro {

namespace {

QString dottedIpv4(const QHostAddress& address) {
    bool ok = false;
    const quint32 ipv4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(ipv4).toString() : address.toString();
}

} // namespace

MoLinkDiscovery::MoLinkDiscovery(MoLinkDiscoverySettings settings) : _settings(std::move(settings)) {}

MoLinkDiscovery::~MoLinkDiscovery() = default;

bool MoLinkDiscovery::isAcceptedReply(const QByteArray& payload) {
    // Malformed UTF-8 turns into replacement characters; only the prefix decides.
    const QString text = QString::fromUtf8(payload);
    return text.startsWith(QLatin1String("MoLink")) || text.startsWith(QLatin1Char('{'));
}

QStringList MoLinkDiscovery::discoveryProbeHosts(const QStringList& localAddresses) {
    QStringList hosts = MoLinkConfig::fixedProbeHosts();
    for (const QString& address : localAddresses) {
        const QStringList parts = address.split(QLatin1Char('.'));
        if (parts.size() != 4)
            continue;
        const QString broadcast = parts.mid(0, 3).join(QLatin1Char('.')) + QStringLiteral(".255");
        if (!hosts.contains(broadcast))
            hosts << broadcast;
    }
    return hosts;
}

QStringList MoLinkDiscovery::_localIpv4Addresses() {
    QStringList out;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            out << ip.toString();
        }
    }
    return out;
}

void MoLinkDiscovery::abort() {
    _aborted = true;
    if (_reply)
        _reply->complete();
    emit aborted();
}

QCoro::Task<std::optional<QString>> MoLinkDiscovery::discover() {
    auto self = shared_from_this();
    _aborted = false;
    std::unique_ptr<QUdpSocket> socket = _bindDiscoverySocket();
    if (!socket)
        co_return std::nullopt;
    // Qt switches broadcast on for every UDP socket it opens, so there is no
    // separate step that could fail here.
    std::optional<QString> result;
    try {
        co_await _sendProbes(socket.get(), QByteArray(MoLinkConfig::discoveryProbe));
        result = co_await _waitForResponse(socket.get());
    } catch (...) {
        result = std::nullopt;
    }
    socket->close();
    co_return result;
}

std::unique_ptr<QUdpSocket> MoLinkDiscovery::_bindDiscoverySocket() {
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::AnyIPv4, 0,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        return nullptr;
    return socket;
}

QCoro::Task<> MoLinkDiscovery::_sendProbes(QUdpSocket* socket, QByteArray probe) {
    const QStringList hosts =
        _settings.probeHosts ? _settings.probeHosts() : discoveryProbeHosts(_localIpv4Addresses());
    for (const QString& host : hosts) {
        if (_aborted)
            co_return;
        const QHostAddress address(host);
        // A host that does not parse or cannot be reached is skipped; its pause
        // still follows so the pace stays the same.
        if (!address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol)
            socket->writeDatagram(probe, address, _settings.port);
        co_await awaitSignal(this, &MoLinkDiscovery::aborted, _settings.timings.probePause);
    }
}

QCoro::Task<std::optional<QString>> MoLinkDiscovery::_waitForResponse(QUdpSocket* socket) {
    if (_aborted)
        co_return std::nullopt;
    auto* reply = new MoLinkOneShot(this);
    _reply = reply;
    std::optional<QString> found;

    // Completing the wait runs this coroutine on to its end, which closes and
    // deletes the socket; Qt still uses the socket after its readyRead and
    // errorOccurred slots return, so the wait completes from the event loop.
    const auto completeSoon = [reply] {
        QMetaObject::invokeMethod(
            reply, [reply] { reply->complete(); }, Qt::QueuedConnection);
    };
    const auto readOne = [socket, &found, completeSoon] {
        while (!found && socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram();
            if (!datagram.isValid() || !isAcceptedReply(datagram.data()))
                continue;
            found = dottedIpv4(datagram.senderAddress());
            completeSoon();
        }
    };
    // The relay object carries the subscription, so deleting it stops reading.
    auto* subscription = new QObject(reply);
    connect(socket, &QUdpSocket::readyRead, subscription, readOne);
    connect(socket, &QUdpSocket::errorOccurred, subscription, completeSoon);
    // Replies that came in while probes were still going out are waiting already.
    readOne();

    co_await reply->wait(_settings.timings.replyWait);
    delete subscription;
    _reply = nullptr;
    reply->deleteLater();
    co_return found;
}

} // namespace ivro
