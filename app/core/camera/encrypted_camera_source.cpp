#include "core/camera/encrypted_camera_source.h"

#include "core/encrypted/encrypted_wifi_password_gate_store.h"
#include "core/encrypted/encrypted_wifi_password_service.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/await_signal.h"
#include "core/support/errors.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

#include <QCoro/QCoroTimer>
#include <QDebug>

namespace ivro {

namespace {

std::shared_ptr<EncryptedWifiPasswordService> defaultPasswordService(const EncryptedEndpoints& at) {
    EncryptedWifiPasswordService::Options options;
    options.makeClient = [port = at.controlPort, timings = at.controlTimings](const QString& host) {
        return makeShared<EncryptedControlClient>(host, port, timings);
    };
    return std::make_shared<EncryptedWifiPasswordService>(std::move(options));
}

} // namespace

EncryptedCameraSource::EncryptedCameraSource(Options options)
    : WifiJpegCameraSource(QStringLiteral("Join the Ivro-Scope Wi-Fi, then waiting for the device…"),
                           std::move(options.environment)),
      _enableHardwareShutter(options.enableHardwareShutter), _timings(options.timings) {
    const EncryptedEndpoints& at = options.endpoints;
    _client = makeShared<EncryptedStreamClient>(at.host, at.streamPort, at.streamTimings);
    _photoPush = makeShared<EncryptedPhotoPushClient>(at.host, at.photoPushPort, at.photoPushTimings);
    _passwordService =
        options.passwordService ? std::move(options.passwordService) : defaultPasswordService(at);
    _gateStore =
        options.gateStore ? std::move(options.gateStore) : std::make_shared<EncryptedWifiPasswordGateStore>();

    connect(_client.get(), &EncryptedStreamClient::stateChanged, this,
            [this](EncryptedConnectionState state) { _handleState(state); });
    connect(_client.get(), &EncryptedStreamClient::status, this,
            [this](const QString& text) { _handleStatus(text); });
    connect(_client.get(), &EncryptedStreamClient::frame, this,
            [this](const QByteArray& jpeg) { _onFrame(jpeg); });
    connect(_client.get(), &EncryptedStreamClient::rawFrame, this,
            [this](const QByteArray& jpeg) { _onRawFrame(jpeg); });
    connect(_client.get(), &EncryptedStreamClient::stats, this,
            [this](const MoLinkStreamStats& stats) { _handleStats(stats); });
    _gateWaitTimer.setSingleShot(true);
    connect(&_gateWaitTimer, &QTimer::timeout, this, &EncryptedCameraSource::_gateWake);
    _photoPushDelayTimer.setSingleShot(true);
    connect(&_photoPushDelayTimer, &QTimer::timeout, this, &EncryptedCameraSource::_photoPushWake);
    connect(_photoPush.get(), &EncryptedPhotoPushClient::pressed, this, [this] {
        if (!_shutterClosed)
            emit hardwareShutterPressed();
    });
}

EncryptedCameraSource::~EncryptedCameraSource() = default;

std::shared_ptr<EncryptedCameraSource> EncryptedCameraSource::_self() {
    return std::static_pointer_cast<EncryptedCameraSource>(shared_from_this());
}

void EncryptedCameraSource::configure(const QString& host, std::optional<bool> autoReconnectEnabled) {
    _client->configure(autoReconnectEnabled, host);
    _photoPush->configure(host);
}

void EncryptedCameraSource::_photoWithoutFrame() {
    _setStatus(QStringLiteral("Photo failed — no frame available yet."));
}

QByteArray EncryptedCameraSource::_photoBytes(const QByteArray& jpeg) const {
    // A deep copy: the file must hold exactly the frame asked for, independent of
    // the client's buffer.
    return QByteArray(jpeg.constData(), jpeg.size());
}

// The snapshot button is only listened to while video flows: the scope takes the
// button connection for a second session and answers it only once streaming.
void EncryptedCameraSource::_handleLink(bool streaming, bool reconnecting) {
    if (!streaming && _photoPush->isRunning())
        spawn(_photoPush->stop(), "photo-push stop");
    if (streaming)
        _gateSuggestsWifiSettings = false;
    WifiJpegCameraSource::_handleLink(streaming, reconnecting);
    if (_enableHardwareShutter && streaming && !_photoPush->isRunning() && !_photoPushDelayTimer.isActive())
        spawn(_startPhotoPushLater(), "photo-push start");
}

QCoro::Task<> EncryptedCameraSource::_startPhotoPushLater() {
    auto self = _self();
    const qint64 generation = _startGeneration;
    _photoPushDelayTimer.start(_timings.photoPushStartDelay);
    co_await awaitSignal(this, &EncryptedCameraSource::_photoPushWake);
    if (!_enableHardwareShutter || _disposed() || generation != _startGeneration || !isLive() ||
        _photoPush->isRunning())
        co_return;
    co_await _photoPush->start();
}

void EncryptedCameraSource::_wakeGate() {
    _gateWaitTimer.stop();
    emit _gateWake();
}

void EncryptedCameraSource::_wakePhotoPushStart() {
    if (!_photoPushDelayTimer.isActive())
        return;
    _photoPushDelayTimer.stop();
    emit _photoPushWake();
}

bool EncryptedCameraSource::_isCurrent(qint64 generation) const {
    return !_disposed() && isRunning() && generation == _startGeneration;
}

// ---------------------------------------------------------------------------
// Start, stop, dispose

QCoro::Task<> EncryptedCameraSource::start() {
    auto self = _self();
    const qint64 generation = ++_startGeneration;
    _wakeGate();
    _needsPasswordSetup = false;
    _gateSuggestsWifiSettings = false;
    _setRunning(true);
    _beginStart();
    if (_photoPush->isRunning())
        co_await _photoPush->stop();
    if (!_isCurrent(generation))
        co_return;

    if (!_enableHardwareShutter) {
        _setStatus(QStringLiteral("Connecting to Ivro-Scope Encrypted video stream (HTTPS :8443)…"));
        co_await _connectStream(generation);
        co_return;
    }
    co_await _runGate(generation);
}

QCoro::Task<> EncryptedCameraSource::_connectStream(qint64 generation) {
    auto self = _self();
    co_await _client->start();
    if (_disposed() || generation != _startGeneration)
        co_return;
    _setRunning(_client->isRunning());
    _setBusy(false);
}

// Each pass asks the scope for its Wi-Fi settings; a scope that still has its
// factory password (or one remembered as pending while it cannot be reached)
// gets the password setup instead of video. The loop ends when the scope answers,
// or at the first check after a stop, a dispose or a newer start.
QCoro::Task<> EncryptedCameraSource::_runGate(qint64 generation) {
    auto self = _self();
    const QString host = _client->host();
    for (;;) {
        if (!_isCurrent(generation))
            co_return;
        _setStatus(QStringLiteral("Checking WIFI_PASSWORD_CHANGE on Ivro-Scope Encrypted (TLS :4433)…"));

        const EncryptedWifiProbeResult probe = co_await _passwordService->probe(host);
        if (!_isCurrent(generation))
            co_return;
        _lastProbeResult = probe;

        if (probe.isScope() && probe.needsPasswordChange()) {
            co_await _enterPasswordSetup(*probe.settings);
            co_return;
        }
        if (probe.isScope()) {
            _needsPasswordSetup = false;
            _markClearedWithoutWaiting();
            _setStatus(
                QStringLiteral("WIFI_PASSWORD_CHANGE already set — connecting to Ivro-Scope Encrypted…\n") +
                probe.settings->statusSummary());
            co_await _connectStream(generation);
            co_return;
        }

        const std::optional<EncryptedWifiSettings> pending = co_await _gateStore->pendingSettings(host);
        if (!_isCurrent(generation))
            co_return;
        if (pending) {
            _lastProbeResult = EncryptedWifiProbeResult::ok(*pending);
            co_await _enterPasswordSetup(*pending);
            co_return;
        }

        _needsPasswordSetup = false;
        _gateSuggestsWifiSettings = true;
        _setBusy(false);
        _setStatus(probe.reachable
                       ? QStringLiteral("No Ivro-Scope Wi-Fi settings at ") + host +
                             QStringLiteral(". Confirm you joined the Ivro-Scope network, then wait…")
                       : QStringLiteral(
                             "Ivro-Scope Encrypted control (:4433) unreachable. Join the Ivro-Scope Wi-Fi "
                             "(default password 70319046), then return here…"));
        // Our own timer wakes the wait (not a time-out of the awaiter), so nothing
        // of this wait is left armed once it is over.
        _gateWaitTimer.start(_timings.gateRetryWait);
        co_await awaitSignal(this, &EncryptedCameraSource::_gateWake);
        _gateWaitTimer.stop();
        // A stop during the wait has set busy and running back already.
        if (!_isCurrent(generation))
            co_return;
        _setBusy(true);
    }
}

QCoro::Task<> EncryptedCameraSource::_enterPasswordSetup(EncryptedWifiSettings settings) {
    auto self = _self();
    _needsPasswordSetup = true;
    _lastProbeResult = EncryptedWifiProbeResult::ok(settings);
    _setBusy(false);
    _setStatus(QStringLiteral("Ivro-Scope Encrypted requires a Wi-Fi password change before video.\n") +
               settings.statusSummary());
    try {
        co_await _gateStore->markPending(_client->host(), settings);
    } catch (...) {
        // The gate holds for this run; only the next start without the scope loses it.
        qWarning().noquote() << "[EncryptedSource] recording the pending password change failed:"
                             << currentExceptionText();
    }
}

void EncryptedCameraSource::_markClearedWithoutWaiting() {
    spawn(
        [](std::shared_ptr<EncryptedWifiPasswordGateStore> store, QString host) -> QCoro::Task<> {
            co_await store->markCleared(host);
        }(_gateStore, _client->host()),
        "password gate clear");
}

QCoro::Task<EncryptedWifiPasswordApplyResult> EncryptedCameraSource::applyWifiPassword(QString password) {
    auto self = _self();
    const qint64 generation = _startGeneration;
    _setStatus(QStringLiteral("Saving Wi-Fi password on Ivro-Scope Encrypted and restarting…"));
    _setBusy(true);
    if (_photoPush->isRunning())
        co_await _photoPush->stop();

    const EncryptedWifiPasswordApplyResult result =
        co_await _passwordService->applyPassword(std::move(password), _client->host());
    if (_disposed() || generation != _startGeneration) {
        // Stopped or restarted meanwhile: the new state is theirs. The scope's
        // password did change, though, so its pending record goes.
        if (result.succeeded())
            _markClearedWithoutWaiting();
        co_return result;
    }
    if (result.succeeded()) {
        // Video stays blocked until the user has rejoined the scope's network with
        // the new password and the source has been started again.
        _needsPasswordSetup = true;
        _markClearedWithoutWaiting();
        // The stream client reports "Disconnected." when it stops; the restart
        // instructions must be what stays on screen, so they come after it.
        try {
            co_await _client->stop();
        } catch (...) {
        }
        _setStatus(
            QStringLiteral("Restarting Ivro-Scope Encrypted (~1 minute). Forget the old Wi-Fi connection, "
                           "rejoin with the new password, then continue."));
        _setRunning(true);
    } else {
        _setStatus(QStringLiteral("Save failed: ") + result.error.value_or(QString()));
    }
    _setBusy(false);
    co_return result;
}

QCoro::Task<> EncryptedCameraSource::stop() {
    auto self = _self();
    ++_startGeneration;
    _wakeGate();
    _wakePhotoPushStart();
    co_await _finishRecordingForStop();
    co_await _photoPush->stop();
    co_await _passwordService->releaseHeldSession();
    co_await _client->stop();
    _needsPasswordSetup = false;
    _resetAfterStop();
}

void EncryptedCameraSource::dispose() {
    if (isDisposed())
        return;
    ++_startGeneration;
    _disposeShape();
    _wakeGate();
    _wakePhotoPushStart();
    disconnect(_client.get(), nullptr, this, nullptr);
    disconnect(_photoPush.get(), nullptr, this, nullptr);
    _shutterClosed = true;
    spawn(_passwordService->releaseHeldSession(), "control session release");
    _photoPush->dispose();
    _client->dispose();
}

QCoro::Task<bool> EncryptedCameraSource::answersWithPassword(QString password) {
    // Not a coroutine of its own: the helper keeps the service alive for the probe.
    return scopeAnswersWithPassword(_passwordService, host(), std::move(password));
}

} // namespace ivro
