/*
 * Adapts the shared MJPEG-over-HTTP client to network cameras by overriding its hooks. Requests,
 * certificate checks and failure texts are delegated to a NetworkCameraHttpAccess. Added here are
 * a watchdog for connections that deliver no complete picture and the report that an address
 * serves single pictures.
 */
#include "core/netcam/network_mjpeg_stream_client.h"

#include "core/support/spawn.h"

#include <QNetworkReply>
#include <QTimer>

namespace ivro {

namespace {
quint16 portOf(const NetworkCameraAddress& address) {
    return quint16(address.url.port(address.url.scheme() == QLatin1String("https") ? 443 : 80));
}
} // namespace

NetworkMjpegStreamClient::NetworkMjpegStreamClient(NetworkCameraAddress address,
                                                   std::shared_ptr<CertificatePins> pins,
                                                   NetworkCameraTimings timings)
    : MjpegHttpStreamClient(address.url.host(), portOf(address),
                            MjpegHttpStreamTimings{timings.connectTimeout, timings.idleTimeout,
                                                   timings.reconnectDelay, timings.statsInterval,
                                                   timings.displayInterval},
                            MjpegHttpStreamTexts{
                                QStringLiteral("Connecting to %1…"),
                                QStringLiteral("Streaming from %1.").arg(address.displayText()),
                                QStringLiteral("."),
                            }),
      _access(new NetworkCameraHttpAccess(address, std::move(pins))),
      _frameWatchdogTimeout(timings.frameWatchdog), _frameWatchdog(new QTimer(this)) {
    _access->setParent(this);
    _frameWatchdog->setSingleShot(true);
    // Catches a server that keeps sending bytes, and so is not idle, but completes no picture. A
    // timeout of 2500 ms reads as "2.5 s" in the text.
    connect(_frameWatchdog, &QTimer::timeout, this, [this] {
        spawn(_handleDisconnect(
                  QStringLiteral("No picture received in %1 s.").arg(_frameWatchdogTimeout.count() / 1000.0)),
              "network camera watchdog");
    });
}

void NetworkMjpegStreamClient::_emitStateChanged(NetworkCameraState state) {
    emit stateChanged(state);
}

void NetworkMjpegStreamClient::_watchReply(QNetworkAccessManager& http, QNetworkReply& reply) {
    _access->watch(http, reply);
}

QString NetworkMjpegStreamClient::_answerProblem(QNetworkReply& reply) {
    bool singlePicture = false;
    const QString problem = _access->answerProblem(reply, &singlePicture);
    // Tested before the problem text, which is empty for a single picture. Returning a text here
    // makes the answer count as a failure, so it is not read as a stream.
    if (singlePicture) {
        // Said after the attempt has wound down: the owner switches to polling.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The client may have been stopped or closed between queuing and delivery; the
                // owner is then told nothing.
                if (isRunning() && !isClosed())
                    emit singlePictureAddress();
            },
            Qt::QueuedConnection);
        return QStringLiteral("the address serves single pictures");
    }
    return problem;
}

void NetworkMjpegStreamClient::_startWatch() {
    _frameWatchdog->start(_frameWatchdogTimeout);
}

void NetworkMjpegStreamClient::_onFrameArrived() {
    // Starting a running timer moves its deadline: with 10 s allowed, a picture at second 4 shifts
    // the end from 10 to 14.
    _frameWatchdog->start(_frameWatchdogTimeout);
}

void NetworkMjpegStreamClient::_stopWatch() {
    // A timer left running could disconnect a later attempt over the silence of this one.
    _frameWatchdog->stop();
}

} // namespace ivro
