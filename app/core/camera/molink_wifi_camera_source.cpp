#include "core/camera/molink_wifi_camera_source.h"

#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

namespace ivro {

MoLinkWifiCameraSource::MoLinkWifiCameraSource(Options options)
    : WifiJpegCameraSource(QStringLiteral("Join the scope Wi-Fi network."), std::move(options.environment)),
      _client(makeShared<MoLinkClient>(std::move(options.client))) {
    connect(_client.get(), &MoLinkClient::state, this,
            [this](MoLinkConnectionState state) { _handleState(state); });
    connect(_client.get(), &MoLinkClient::status, this, [this](const QString& text) { _handleStatus(text); });
    connect(_client.get(), &MoLinkClient::frames, this, [this](const QByteArray& jpeg) { _onFrame(jpeg); });
    connect(_client.get(), &MoLinkClient::rawFrames, this,
            [this](const QByteArray& jpeg) { _onRawFrame(jpeg); });
    connect(_client.get(), &MoLinkClient::stats, this,
            [this](const MoLinkStreamStats& stats) { _handleStats(stats); });
}

MoLinkWifiCameraSource::~MoLinkWifiCameraSource() = default;

void MoLinkWifiCameraSource::configure(const QString& cameraIp) {
    _client->configure(cameraIp);
}

QCoro::Task<> MoLinkWifiCameraSource::start() {
    // Held by the coroutine frame, so the source survives the await even if the caller drops its
    // last reference.
    auto self = shared_from_this();
    _beginStart();
    // A worker that never announces itself is the caller's to hear about; the
    // source stays busy until it is stopped.
    co_await _client->start();
    // Asked of the client rather than assumed, since a stop may have come in during the await.
    _setRunning(_client->isRunning());
    _setBusy(false);
}

QCoro::Task<> MoLinkWifiCameraSource::stop() {
    auto self = shared_from_this();
    // The recording is finished while the client still runs; stopping the client first would end
    // its frames under the recorder.
    co_await _finishRecordingForStop();
    co_await _client->stop();
    _resetAfterStop();
}

void MoLinkWifiCameraSource::dispose() {
    if (isDisposed())
        return;
    _disposeShape();
    // The client outlives this call, so its late signals must not reach a disposed source.
    disconnect(_client.get(), nullptr, this, nullptr);
    // The client winds its worker down on its own and stays alive until it has.
    spawn(_client->dispose(), "MoLink client dispose");
}

} // namespace ivro
