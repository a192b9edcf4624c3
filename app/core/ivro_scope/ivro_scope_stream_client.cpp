/*
 * Adapts the shared motion-JPEG client to the legacy scope, supplying its address, delays and
 * status texts and adding a watchdog for missing pictures. The base's hooks arm a timer when
 * watching starts and again on each picture. If the timer runs out, it enters the disconnect path
 * with a reason text.
 */
#include "core/ivro_scope/ivro_scope_stream_client.h"

#include "core/support/spawn.h"

#include <QTimer>

namespace ivro {

// States are converted between the two enums by number, so both must keep the same order; this
// checks one enumerator.
static_assert(int(IvroScopeConnectionState::reconnecting) == int(EncryptedConnectionState::reconnecting));

QUrl IvroScopeConfig::streamUri(const QString& host, quint16 port) {
    return ScopeStreamAddress::legacy(host, port);
}

IvroScopeStreamClient::IvroScopeStreamClient(QString host, quint16 port, IvroScopeStreamTimings timings)
    : MjpegHttpStreamClient(std::move(host), port,
                            MjpegHttpStreamTimings{timings.connectTimeout, timings.idleTimeout,
                                                   timings.reconnectDelay, timings.statsInterval,
                                                   timings.displayInterval},
                            MjpegHttpStreamTexts{
                                QStringLiteral("Connecting to Ivro-Scope Legacy video stream (%1)…"),
                                QStringLiteral("Streaming from Ivro-Scope Legacy."),
                                QStringLiteral("."),
                            }),
      _frameWatchdogTimeout(timings.frameWatchdog), _frameWatchdog(new QTimer(this)) {
    _frameWatchdog->setSingleShot(true);
    connect(_frameWatchdog, &QTimer::timeout, this, [this] {
        spawn(_handleDisconnect(QStringLiteral("No frame received in 5 seconds.")), "legacy watchdog");
    });
}

void IvroScopeStreamClient::_emitStateChanged(EncryptedConnectionState state) {
    emit stateChanged(static_cast<IvroScopeConnectionState>(state));
}

void IvroScopeStreamClient::_armFrameWatchdog() {
    // Starting a running QTimer restarts it: with 5000 ms, a picture at 4 s moves the expiry to 9
    // s.
    _frameWatchdog->start(_frameWatchdogTimeout);
}

void IvroScopeStreamClient::_stopWatch() {
    _frameWatchdog->stop();
}

} // namespace ivro
