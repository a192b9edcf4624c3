/*
 * Holds video back while the encrypted scope needs a password change, and brings the connection up
 * again afterwards. A password probe leads either to a confirmed scope or to
 * _enterPasswordSetup(), whose _needsPasswordSetup flag makes the run loop idle.
 * applyWifiPassword() sends the new password and takes the stream down while the flag stays set;
 * resumeAfterManualRejoin() clears it and starts a fresh run. The gate store remembers a pending
 * change between probes.
 */
#include "core/camera/scope_wifi_camera_source.h"

#include "core/encrypted/encrypted_config.h"
#include "core/encrypted/encrypted_wifi_password_gate_store.h"
#include "core/encrypted/encrypted_wifi_password_service.h"
#include "core/ivro_scope/ivro_scope_shutter_client.h"
#include "core/support/errors.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

namespace ivro {

// The scope's Wi-Fi password: the gate that asks for a new one before video, applying it, and rejoining.

QCoro::Task<bool> ScopeWifiCameraSource::_recheckPasswordGateIfNeeded(qint64 generation) {
    // Returns true when the caller must leave the stream, either because setup was entered or
    // because the run ended, and false when it may go on. A confirmed scope or a legacy transport
    // needs no probe.
    auto self = shared_from_this();
    if (_encryptedConfirmed || _activeTransport != ScopeWifiTransport::encrypted)
        co_return false;
    co_await _stopPhotoPushIfRunning();
    const EncryptedWifiProbeResult result = co_await _passwordService->probe(_host);
    // A stop meanwhile owns the state; the answer of a finished run changes nothing.
    if (!_current(generation))
        co_return true;
    _lastProbeResult = result;
    if (result.isScope() && result.needsPasswordChange()) {
        co_await _enterPasswordSetup(*result.settings);
        co_return true;
    }
    if (result.isScope()) {
        _encryptedConfirmed = true;
        co_await captureOutcome(_gateStore->markCleared(_host));
        co_return false;
    }
    // The probe did not reach a scope, so a change stored earlier by markPending() still counts:
    // the user is sent to password setup with those settings.
    const std::optional<EncryptedWifiSettings> pending = co_await _gateStore->pendingSettings(_host);
    if (!_current(generation))
        co_return true;
    if (pending) {
        _lastProbeResult = EncryptedWifiProbeResult::ok(*pending);
        co_await _enterPasswordSetup(*pending);
        co_return true;
    }
    // The photo-push client was stopped for the probe; the live stream wants it back.
    _onActiveChanged();
    co_return false;
}

QCoro::Task<> ScopeWifiCameraSource::_enterPasswordSetup(EncryptedWifiSettings settings) {
    auto self = shared_from_this();
    _needsPasswordSetup = true;
    _lastProbeResult = EncryptedWifiProbeResult::ok(settings);
    _setStatus(QStringLiteral("Ivro-Scope Encrypted requires a Wi-Fi password change before video.") + '\n' +
               settings.statusSummary());
    co_await captureOutcome(_gateStore->markPending(_host, settings));
}

QCoro::Task<EncryptedWifiPasswordApplyResult> ScopeWifiCameraSource::applyWifiPassword(QString password) {
    auto self = shared_from_this();
    _busy = true;
    _setStatus(QStringLiteral("Saving Wi-Fi password on Ivro-Scope Encrypted and restarting…"));
    co_await _stopPhotoPushIfRunning();
    const EncryptedWifiPasswordApplyResult result = co_await _passwordService->applyPassword(password, _host);
    if (result.succeeded()) {
        // Stays true after a successful save so that the run loop keeps napping while the scope
        // restarts, until resumeAfterManualRejoin() or stop() clears it.
        _needsPasswordSetup = true;
        _encryptedConfirmed = false;
        co_await captureOutcome(_gateStore->markCleared(_host));
        _statusMessage = QStringLiteral("Restarting Ivro-Scope Encrypted (~") +
                         QString::fromLatin1(EncryptedConfig::passwordSysresetWaitHintLabel) +
                         QStringLiteral("). Forget the old Wi-Fi connection, rejoin with the new password, "
                                        "then continue.");
        co_await _tearDownActive();
    } else {
        _statusMessage = QStringLiteral("Save failed: ") + result.error.value_or(QString());
    }
    _busy = false;
    _emit();
    co_return result;
}

QCoro::Task<> ScopeWifiCameraSource::resumeAfterManualRejoin() {
    auto self = shared_from_this();
    if (isDisposed())
        co_return;
    co_await _passwordService->releaseHeldSession();
    if (isDisposed())
        co_return;
    _needsPasswordSetup = false;
    // Taken on the user's word: start() keeps this confirmation because _rejoined is set, and the
    // first loop pass then skips the password probe and looks for encrypted video alone.
    _encryptedConfirmed = true;
    _rejoined = true;
    _setStatus(QStringLiteral("Rejoined — connecting to Ivro-Scope Encrypted…"));
    if (_running) {
        // start() returns at once while _running is set, so the old run is ended and its source
        // taken down before the new one begins.
        _endRun();
        co_await _shutterClient->stop();
        co_await _stopPhotoPushIfRunning();
        co_await _tearDownActive();
        if (isDisposed())
            co_return;
    }
    _missCount = 0;
    co_await start();
}

QCoro::Task<bool> ScopeWifiCameraSource::answersWithPassword(QString password) {
    // Not a coroutine of its own: the helper keeps the service alive for the probe.
    return scopeAnswersWithPassword(_passwordService, _host, std::move(password));
}

} // namespace ivro
