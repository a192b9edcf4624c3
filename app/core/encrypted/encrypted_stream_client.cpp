#include "core/encrypted/encrypted_stream_client.h"

#include "core/encrypted/encrypted_stream_idle_watch.h"
#include "core/support/spawn.h"

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace ivro {

EncryptedStreamClient::EncryptedStreamClient(QString host, quint16 port, EncryptedStreamTimings timings)
    : MjpegHttpStreamClient(
          std::move(host), port,
          MjpegHttpStreamTimings{timings.connectTimeout, timings.transferTimeout, timings.reconnectDelay,
                                 timings.statsInterval, timings.displayInterval},
          MjpegHttpStreamTexts{
              QStringLiteral("Connecting to Ivro-Scope Encrypted video stream (%1)…"),
              QStringLiteral("Streaming from Ivro-Scope Encrypted."),
              QStringLiteral(". Confirm Wi-Fi join and that the scope password has been changed."),
          }),
      _idleWatchTimeout(timings.idleWatch) {}

EncryptedStreamClient::~EncryptedStreamClient() = default;

void EncryptedStreamClient::_emitStateChanged(EncryptedConnectionState state) {
    emit stateChanged(state);
}

void EncryptedStreamClient::_prepareRequest(QNetworkRequest& request) {
    // The scope presents a self-signed certificate: accepted for this request only.
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    request.setSslConfiguration(tls);
}

void EncryptedStreamClient::_startWatch() {
    const quint64 connection = _currentConnection();
    // The watch fires inside its own timer, which the drop's tear-down destroys:
    // the drop is handled from the next turn of the event loop.
    _idleWatch = std::make_unique<EncryptedStreamIdleWatch>(
        [this, connection] {
            QTimer::singleShot(0, this, [this, connection] {
                if (connection != _currentConnection())
                    return;
                spawn(_handleDisconnect(QStringLiteral("Connection lost. Reconnecting…")),
                      "encrypted idle watch");
            });
        },
        _idleWatchTimeout);
    _idleWatch->arm();
}

void EncryptedStreamClient::_onChunkArrived() {
    // Any byte shows the connection is alive, whole picture or not.
    if (_idleWatch)
        _idleWatch->arm();
}

void EncryptedStreamClient::_stopWatch() {
    _idleWatch.reset();
}

} // namespace ivro
