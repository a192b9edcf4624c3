/*
 * Runs a scope whose picture and shutter button arrive through two separate clients, on top of the
 * shared Wi-Fi JPEG source. The stream client's signals feed the inherited handlers, while button
 * presses leave directly as hardwareShutterPressed. Each start and stop raises _runGeneration,
 * which lets a start that resumes after its wait notice that it has been overtaken.
 */
#include "core/camera/ivro_scope_camera_source.h"

#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

namespace ivro {

IvroScopeCameraSource::IvroScopeCameraSource(Options options)
    : WifiJpegCameraSource(QStringLiteral("Join the Ivro-Scope Wi-Fi network. Connecting automatically."),
                           std::move(options.environment)),
      _enableHardwareShutter(options.enableHardwareShutter) {
    const IvroScopeEndpoints& at = options.endpoints;
    _client = makeShared<IvroScopeStreamClient>(at.host, at.streamPort, at.streamTimings);
    _shutterClient = makeShared<IvroScopeShutterClient>(at.host, at.shutterPort, at.shutterTimings);
    connect(_client.get(), &IvroScopeStreamClient::stateChanged, this,
            [this](IvroScopeConnectionState state) { _handleState(state); });
    connect(_client.get(), &IvroScopeStreamClient::status, this,
            [this](const QString& text) { _handleStatus(text); });
    connect(_client.get(), &IvroScopeStreamClient::frame, this,
            [this](const QByteArray& jpeg) { _onFrame(jpeg); });
    connect(_client.get(), &IvroScopeStreamClient::rawFrame, this,
            [this](const QByteArray& jpeg) { _onRawFrame(jpeg); });
    connect(_client.get(), &IvroScopeStreamClient::stats, this,
            [this](const MoLinkStreamStats& stats) { _handleStats(stats); });
    connect(_shutterClient.get(), &IvroScopeShutterClient::pressed, this, [this] {
        if (!_shutterClosed)
            emit hardwareShutterPressed();
    });
}

IvroScopeCameraSource::~IvroScopeCameraSource() = default;

void IvroScopeCameraSource::configure(const QString& host, std::optional<bool> autoReconnectEnabled) {
    _client->configure(autoReconnectEnabled, host);
    _shutterClient->configure(host);
}

QCoro::Task<> IvroScopeCameraSource::start() {
    // Keeps the source alive while the coroutine is suspended, even if its owner lets go.
    auto self = shared_from_this();
    // For example, a first start holds 1; a stop during its wait makes the counter 2, so it
    // returns without touching the running or busy state.
    const quint64 generation = ++_runGeneration;
    _beginStart();
    co_await _client->start();
    // A stop (or a newer start) came while the stream's headers were awaited:
    // this run is over and must not start the shutter client after it.
    if (_disposed() || generation != _runGeneration)
        co_return;
    // Spawned rather than awaited, so start() completes without waiting for the button connection.
    if (_enableHardwareShutter)
        spawn(_shutterClient->start(), "legacy shutter start");
    _setRunning(_client->isRunning());
    _setBusy(false);
}

QCoro::Task<> IvroScopeCameraSource::stop() {
    auto self = shared_from_this();
    // Raised before the first wait, so a start still suspended is already outdated when it
    // resumes.
    ++_runGeneration;
    co_await _finishRecordingForStop();
    co_await _shutterClient->stop();
    co_await _client->stop();
    _resetAfterStop();
}

void IvroScopeCameraSource::dispose() {
    if (isDisposed())
        return;
    _disposeShape();
    // Cut before the clients are disposed, so nothing they emit while closing reaches the
    // handlers.
    disconnect(_client.get(), nullptr, this, nullptr);
    disconnect(_shutterClient.get(), nullptr, this, nullptr);
    _shutterClosed = true;
    _shutterClient->dispose();
    _client->dispose();
}

} // namespace ivro
