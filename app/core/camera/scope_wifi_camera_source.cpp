/*
 * Finds the scope on its Wi-Fi, over the encrypted or the legacy transport, and keeps one inner
 * camera source running for it. start() spawns _runLoop(), which probes, calls _activate(), waits
 * for live video, stays until the stream dies or the run ends, tears the source down and begins
 * again. Runs are told apart by _runGeneration: stop(), dispose() and a rejoin raise it, and a
 * suspended loop ends when it finds its number outdated. _tearDownActive() is the way out shared
 * by the loop and stop(), and it saves an open recording before the stream stops.
 */
#include "core/camera/scope_wifi_camera_source.h"

#include "core/camera/encrypted_camera_source.h"
#include "core/camera/ivro_scope_camera_source.h"
#include "core/encrypted/encrypted_config.h"
#include "core/encrypted/encrypted_photo_push_client.h"
#include "core/encrypted/encrypted_wifi_password_gate_store.h"
#include "core/encrypted/encrypted_wifi_password_service.h"
#include "core/ivro_scope/ivro_scope_shutter_client.h"
#include "core/scope_wifi/scope_wifi_probe.h"
#include "core/support/errors.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

namespace ivro {

namespace {

using std::chrono::milliseconds;

} // namespace

ScopeWifiInnerSource ScopeWifiCameraSource::makeLegacyInner(WifiSourceEnvironment environment) {
    IvroScopeCameraSource::Options options;
    // Off in the inner source because this class owns the shutter client and re-emits its presses
    // as hardwareShutterPressed.
    options.enableHardwareShutter = false;
    options.environment = std::move(environment);
    auto source = makeShared<IvroScopeCameraSource>(std::move(options));
    // The configure function holds the source weakly, so keeping the function does not keep the
    // source alive; once the source is gone, calling it does nothing.
    std::weak_ptr<IvroScopeCameraSource> weak = source;
    return {source, [weak](const QString& host, bool autoReconnect) {
                if (auto s = weak.lock())
                    s->configure(host, autoReconnect);
            }};
}

ScopeWifiInnerSource ScopeWifiCameraSource::makeEncryptedInner(WifiSourceEnvironment environment) {
    EncryptedCameraSource::Options options;
    options.enableHardwareShutter = false;
    options.environment = std::move(environment);
    auto source = makeShared<EncryptedCameraSource>(std::move(options));
    std::weak_ptr<EncryptedCameraSource> weak = source;
    return {source, [weak](const QString& host, bool autoReconnect) {
                if (auto s = weak.lock())
                    s->configure(host, autoReconnect);
            }};
}

ScopeWifiCameraSource::ScopeWifiCameraSource(Options options)
    : _options(std::move(options)), _host(QString::fromLatin1(ScopeWifiConfig::defaultHost)),
      _statusMessage(QStringLiteral("Join the Ivro-Scope Wi-Fi, then waiting for the device…")) {
    // A factory, probe or service given in the options is used as it is; the defaults fill only
    // the gaps.
    if (!_options.encryptedFactory)
        _options.encryptedFactory = [] { return makeEncryptedInner(); };
    if (!_options.legacyFactory)
        _options.legacyFactory = [] { return makeLegacyInner(); };
    if (!_options.probeEncrypted) {
        _options.probeEncrypted = [](QString host, milliseconds timeout) {
            return ScopeWifiProbe().probeEncrypted(std::move(host), timeout);
        };
    }
    if (!_options.probeLegacy) {
        _options.probeLegacy = [](QString host, milliseconds) {
            return ScopeWifiProbe().probeLegacy(std::move(host));
        };
    }
    _passwordService = _options.passwordService ? _options.passwordService
                                                : std::make_shared<EncryptedWifiPasswordService>();
    _gateStore = _options.gateStore ? _options.gateStore : std::make_shared<EncryptedWifiPasswordGateStore>();
    _shutterClient = makeShared<IvroScopeShutterClient>(_host, _options.shutterPort);
    _photoPushClient = makeShared<EncryptedPhotoPushClient>(_host, _options.photoPushPort);
    connect(_shutterClient.get(), &IvroScopeShutterClient::pressed, this,
            &ScopeWifiCameraSource::hardwareShutterPressed);
    connect(_photoPushClient.get(), &EncryptedPhotoPushClient::pressed, this,
            &ScopeWifiCameraSource::hardwareShutterPressed);
}

ScopeWifiCameraSource::~ScopeWifiCameraSource() {
    // The observer callback captures this, so it must not stay behind in a source that someone
    // else may still hold.
    if (_active)
        _active->removeObserver(_activeObserver);
}

void ScopeWifiCameraSource::_notify() {
    _emit();
}

void ScopeWifiCameraSource::_setStatus(QString text) {
    _statusMessage = std::move(text);
    _emit();
}

void ScopeWifiCameraSource::configure(const QString& host) {
    const QString trimmed = host.trimmed();
    // A blank host keeps the previous one, which is then passed on again to both clients and the
    // active source.
    if (!trimmed.isEmpty())
        _host = trimmed;
    _shutterClient->configure(_host);
    _photoPushClient->configure(_host);
    if (_active && _configureActive)
        _configureActive(_host, true);
}

QCoro::Task<> ScopeWifiCameraSource::start() {
    if (isDisposed() || _running)
        co_return;
    _busy = true;
    _running = true;
    _missCount = 0;
    // A confirmation survives into the new run only after a rejoin; otherwise the loop must ask
    // the scope about its password again.
    if (!_rejoined)
        _encryptedConfirmed = false;
    _shutterClient->configure(_host);
    _photoPushClient->configure(_host);
    _setStatus(_rejoined ? QStringLiteral("Rejoined — connecting to Ivro-Scope Encrypted…")
                         : QStringLiteral("Join the Ivro-Scope Wi-Fi, then waiting for the device…"));
    _busy = false;
    _emit();
    // The loop keeps this number. A later increment makes it outdated, so a loop still suspended
    // from an earlier run ends at its next check instead of working beside the new one.
    const qint64 generation = ++_runGeneration;
    spawn(_runLoop(generation), "scope Wi-Fi run loop");
}

QCoro::Task<> ScopeWifiCameraSource::_runLoop(qint64 generation) {
    // The loop's frame owns a reference to this source for as long as it runs. The generation is
    // checked again after waits because stop(), dispose() or a rejoin may have run meanwhile and
    // then own the state.
    auto self = shared_from_this();
    const ScopeWifiTimings& t = _options.timings;
    while (_current(generation)) {
        // The user is on the password panel.
        if (_needsPasswordSetup) {
            co_await _nap(t.passwordWaitStep);
            continue;
        }
        if (!_encryptedConfirmed)
            co_await _stopPhotoPushIfRunning();
        if (!_current(generation))
            co_return;
        // Used up by this pass: later passes of the same run rely on _encryptedConfirmed, which a
        // failed video probe clears.
        const bool rejoined = std::exchange(_rejoined, false);

        bool encryptedOnly = _encryptedConfirmed || rejoined;
        if (!encryptedOnly) {
            _setStatus(QStringLiteral("Checking WIFI_PASSWORD_CHANGE on Ivro-Scope Encrypted (TLS :4433)…"));
            const EncryptedWifiProbeResult result = co_await _passwordService->probe(_host);
            if (!_current(generation))
                co_return;
            _lastProbeResult = result;
            if (result.isScope() && result.needsPasswordChange()) {
                _missCount = 0;
                co_await _enterPasswordSetup(*result.settings);
                continue;
            }
            if (result.isScope()) {
                _encryptedConfirmed = true;
                co_await captureOutcome(_gateStore->markCleared(_host));
                if (!_current(generation))
                    co_return;
                encryptedOnly = true;
            } else {
                _setStatus(QStringLiteral(
                    "Ivro-Scope Encrypted control (:4433) unreachable — probing video streams…"));
            }
        }

        std::optional<ScopeWifiTransport> found;
        _setStatus(QStringLiteral("Checking Ivro-Scope Encrypted for video stream on HTTPS :8443…"));
        // With the scope confirmed, legacy is not tried. A miss clears the confirmation, so the
        // next pass starts over with the password probe and may fall back to legacy.
        if (encryptedOnly) {
            const bool encrypted = co_await _options.probeEncrypted(_host, t.encryptedProbeOnly);
            if (!_current(generation))
                co_return;
            if (encrypted)
                found = ScopeWifiTransport::encrypted;
            else
                _encryptedConfirmed = false;
        } else {
            // Encrypted is asked first and legacy only after it has failed, so encrypted wins on a
            // scope that would answer both.
            const bool encrypted = co_await _options.probeEncrypted(_host, t.encryptedProbeWithLegacy);
            if (!_current(generation))
                co_return;
            if (encrypted) {
                found = ScopeWifiTransport::encrypted;
            } else {
                _setStatus(QStringLiteral("Checking Ivro-Scope Legacy for video stream on HTTP :8080…"));
                const bool legacy = co_await _options.probeLegacy(_host, std::chrono::seconds(3));
                if (!_current(generation))
                    co_return;
                if (legacy)
                    found = ScopeWifiTransport::ivroScope;
            }
        }

        if (!found) {
            ++_missCount;
            QString text = "No Ivro-Scope Encrypted or Legacy stream found on " + _host +
                           ". Confirm Wi-Fi join, then retrying…";
            if (_lastProbeResult && _lastProbeResult->isScope())
                text += '\n' + _lastProbeResult->settings->statusSummary();
            _setStatus(text);
            // _missCount was just raised, so the first and second misses (counts 1 and 2) wait
            // firstMissesRetry, and from the third on the wait is laterMissesRetry. Finding a
            // stream sets the count back to 0.
            co_await _nap(_missCount < 3 ? t.firstMissesRetry : t.laterMissesRetry);
            continue;
        }

        _missCount = 0;
        co_await _nap(t.beforeActivation);
        if (!_current(generation))
            co_return;
        co_await _activate(*found);
        if (!_current(generation))
            co_return;
        const bool live = co_await _waitUntilLive(generation, t.liveLimit);
        if (!_current(generation))
            co_return;
        if (live) {
            const bool stopped = co_await _stickUntilDeadOrStop(generation);
            // A stop tears the source down itself, saving a recording first.
            if (!_current(generation))
                co_return;
            // Copied now because _tearDownActive() resets _activeTransport.
            const std::optional<ScopeWifiTransport> transport = _activeTransport;
            co_await _tearDownActive();
            if (_needsPasswordSetup)
                continue;
            // An encrypted stream that died loses its confirmation, so the next pass probes the
            // password again. A true result also covers a gate check that entered password setup,
            // which the check above sends back to the idle branch.
            if (!stopped && transport == ScopeWifiTransport::encrypted)
                _encryptedConfirmed = false;
        } else {
            // The probe answered but the video never settled, so this confirmation is dropped too
            // and the next pass considers both transports.
            if (*found == ScopeWifiTransport::encrypted)
                _encryptedConfirmed = false;
            co_await _tearDownActive();
        }
        if (!_current(generation))
            co_return;
        co_await _nap(t.afterTearDown);
    }
}

QCoro::Task<> ScopeWifiCameraSource::_activate(ScopeWifiTransport transport) {
    auto self = shared_from_this();
    // The previous source is fully down before the factory makes the next one. Observer and
    // preview signal are attached before active->start(), so that changes during the connection
    // are already passed on.
    co_await _tearDownActive();
    ScopeWifiInnerSource inner =
        transport == ScopeWifiTransport::encrypted ? _options.encryptedFactory() : _options.legacyFactory();
    _activeTransport = transport;
    _active = inner.source;
    _active->setRecordingDevice(recordingDevice());
    _configureActive = inner.configure;
    _activeObserver = _active->addObserver([this] { _onActiveChanged(); });
    connect(_active.get(), &CameraSource::previewChanged, this, &CameraSource::previewChanged);
    emit previewChanged();
    if (_configureActive)
        _configureActive(_host, true);
    _setStatus(transport == ScopeWifiTransport::encrypted
                   ? QStringLiteral("Connecting to Ivro-Scope Encrypted video stream (HTTPS :8443)…")
                   : QStringLiteral("Connecting to Ivro-Scope Legacy video stream (HTTP :8080)…"));
    co_await _syncShuttersFor(transport);
    // Kept for the await: a stop may clear _active meanwhile.
    const std::shared_ptr<CameraSource> active = _active;
    if (active)
        co_await active->start();
    _emit();
}

QCoro::Task<> ScopeWifiCameraSource::_syncShuttersFor(ScopeWifiTransport transport) {
    auto self = shared_from_this();
    _shutterClient->configure(_host);
    _photoPushClient->configure(_host);
    if (transport == ScopeWifiTransport::ivroScope) {
        co_await _stopPhotoPushIfRunning();
        spawn(_shutterClient->start(), "legacy shutter start");
    } else {
        // The shutter client serves legacy only. The encrypted counterpart, the photo push, is not
        // started here but by _onActiveChanged() once the stream is live.
        co_await _shutterClient->stop();
    }
}

QCoro::Task<bool> ScopeWifiCameraSource::_waitUntilLive(qint64 generation, milliseconds limit) {
    auto self = shared_from_this();
    const Clock& clock = *_options.clock;
    const SteadyTime deadline = clock.steadyNow() + limit;
    // Live has to be seen twice, liveSecondLook apart; a drop between the two looks goes back to
    // polling. The limit is tested between naps, so the wait can overrun it by the length of a
    // nap.
    while (clock.steadyNow() < deadline && _current(generation)) {
        if (!isLive()) {
            co_await _nap(_options.timings.livePoll);
            continue;
        }
        // A moment of live while the stream settles does not count.
        co_await _nap(_options.timings.liveSecondLook);
        if (isLive())
            co_return true;
    }
    // Once the limit has passed, a single look decides.
    co_return isLive();
}

QCoro::Task<bool> ScopeWifiCameraSource::_stickUntilDeadOrStop(qint64 generation) {
    auto self = shared_from_this();
    const ScopeWifiTimings& t = _options.timings;
    const Clock& clock = *_options.clock;
    // Start of the current dead stretch, empty while live. With a deadLimit of 8 s, for example, a
    // drop at 10 s that recovers at 15 s is forgotten, and a new drop at 20 s ends the stay no
    // earlier than 28 s.
    std::optional<SteadyTime> deadSince;
    if (!isLive())
        deadSince = clock.steadyNow();
    auto nextGateCheck = clock.steadyNow() + t.firstGateRecheck;
    while (_current(generation)) {
        // An unconfirmed scope was activated on its video probe alone, so the password question is
        // put again at intervals while it streams. The next time is set before the await, so an
        // interval counts from the start of a check and not from its end.
        if (!_encryptedConfirmed && clock.steadyNow() >= nextGateCheck) {
            nextGateCheck = clock.steadyNow() + t.gateRecheckInterval;
            const bool entered = co_await _recheckPasswordGateIfNeeded(generation);
            if (entered || !_current(generation))
                co_return true;
        }
        if (isLive()) {
            deadSince.reset();
        } else {
            if (!deadSince)
                deadSince = clock.steadyNow();
            if (clock.steadyNow() - *deadSince >= t.deadLimit)
                co_return false;
        }
        co_await _nap(t.stickPoll);
    }
    co_return true;
}

QCoro::Task<> ScopeWifiCameraSource::_tearDownActive() {
    auto self = shared_from_this();
    // Emptying _active before the first await means that a second teardown, from the loop or from
    // stop(), finds no source and returns, so the same source is not saved and stopped twice.
    const std::shared_ptr<CameraSource> active = std::exchange(_active, nullptr);
    _configureActive = nullptr;
    _activeTransport.reset();
    co_await _stopPhotoPushIfRunning();
    if (!active)
        co_return;
    active->removeObserver(_activeObserver);
    disconnect(active.get(), &CameraSource::previewChanged, this, nullptr);
    if (!isDisposed())
        emit previewChanged();
    _emit();
    // Holds the first error so that dispose() still runs and the caller gets the error afterwards.
    // A failed save jumps past active->stop() straight to dispose().
    std::exception_ptr failure;
    try {
        // The video is saved before the stream goes; the user follows the save.
        if (active->isRecording()) {
            _leaving = active;
            // The regular observer is already removed, so a temporary one passes on the changes
            // during the save.
            const ObserverId watch = active->addObserver([this] { _emit(); });
            std::exception_ptr saveFailure;
            try {
                co_await active->stopRecording();
            } catch (...) {
                saveFailure = std::current_exception();
            }
            active->removeObserver(watch);
            // Its last word ("Video saved (…)") stays until this source has another.
            _statusMessage = active->statusMessage();
            _leaving = nullptr;
            _emit();
            if (saveFailure)
                std::rethrow_exception(saveFailure);
        }
        co_await active->stop();
    } catch (...) {
        failure = std::current_exception();
    }
    active->dispose();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ScopeWifiCameraSource::stop() {
    auto self = shared_from_this();
    // Ending the run first makes the loop give way at its next check, so the steps below own the
    // state. The status is set last, because the teardown may put the inner source's message in
    // its place.
    _endRun();
    _busy = true;
    _emit();
    co_await _shutterClient->stop();
    co_await _stopPhotoPushIfRunning();
    co_await _passwordService->releaseHeldSession();
    co_await _tearDownActive();
    _busy = false;
    _activeTransport.reset();
    _missCount = 0;
    _needsPasswordSetup = false;
    _encryptedConfirmed = false;
    _setStatus(QStringLiteral("Disconnected."));
}

void ScopeWifiCameraSource::dispose() {
    if (isDisposed())
        return;
    // Final and synchronous: nothing is awaited, so unlike stop() this goes straight to dispose()
    // on the clients and the inner source. Raising the generation makes the loop's later checks
    // fail.
    ++_runGeneration;
    _running = false;
    spawn(_passwordService->releaseHeldSession(), "release held session");
    // Disconnected before the clients are disposed, so that nothing they emit on the way out is
    // passed on as a shutter press.
    disconnect(_shutterClient.get(), nullptr, this, nullptr);
    disconnect(_photoPushClient.get(), nullptr, this, nullptr);
    _shutterClient->dispose();
    _photoPushClient->dispose();
    if (const std::shared_ptr<CameraSource> active = std::exchange(_active, nullptr)) {
        active->removeObserver(_activeObserver);
        disconnect(active.get(), &CameraSource::previewChanged, this, nullptr);
        active->dispose();
    }
    _leaving = nullptr;
    _configureActive = nullptr;
    _activeTransport.reset();
    CameraSource::dispose();
    // The loop's frame holds this source; it must not wait out a nap that an
    // ending event loop would never finish.
    emit _loopWaker.woken();
}

void ScopeWifiCameraSource::_endRun() {
    // Raised before the waker fires, because a woken loop may resume at once and must already find
    // its number outdated.
    ++_runGeneration;
    _running = false;
    // The loop leaves its current wait at once and ends at its next check.
    emit _loopWaker.woken();
}

} // namespace ivro
