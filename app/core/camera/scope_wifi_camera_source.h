#pragma once

#include "core/camera/camera_source.h"
#include "core/camera/camera_source_capabilities.h"
#include "core/camera/wifi_jpeg_camera_source.h"
#include "core/encrypted/encrypted_wifi_settings.h"
#include "core/stream/stream_types.h"
#include "core/support/clock.h"
#include "core/support/waker.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ivro {

class EncryptedPhotoPushClient;
class EncryptedWifiPasswordGateStore;
class EncryptedWifiPasswordService;
class IvroScopeShutterClient;

// One inner source as the scope source drives it: the source and how to point it
// at an address (with automatic reconnection switched on or off).
struct ScopeWifiInnerSource {
    std::shared_ptr<CameraSource> source;
    std::function<void(const QString& host, bool autoReconnectEnabled)> configure;
};

// The waits of the detection loop. Defaults are the product's; tests shorten them.
struct ScopeWifiTimings {
    std::chrono::milliseconds passwordWaitStep{1000};
    std::chrono::milliseconds encryptedProbeWithLegacy{2000};
    std::chrono::milliseconds encryptedProbeOnly{5000};
    std::chrono::milliseconds firstMissesRetry{750};
    std::chrono::milliseconds laterMissesRetry{4000};
    std::chrono::milliseconds beforeActivation{400};
    std::chrono::milliseconds liveLimit{8000};
    std::chrono::milliseconds livePoll{100};
    std::chrono::milliseconds liveSecondLook{300};
    std::chrono::milliseconds afterTearDown{750};
    std::chrono::milliseconds firstGateRecheck{2000};
    std::chrono::milliseconds gateRecheckInterval{5000};
    std::chrono::milliseconds stickPoll{250};
    std::chrono::milliseconds deadLimit{12000};
    std::chrono::milliseconds photoPushDelay{600};
};

// The source behind the scope's one "Wi-Fi" choice: finds out whether an
// encrypted or a legacy scope answers on the scope's address, holds the encrypted
// scope's Wi-Fi password gate, and drives an inner source for the transport found,
// delegating the whole camera contract to it. It owns the scopes' button clients
// and forwards their presses. A live transport survives drops of up to 12 s; a
// recording running when it is torn down is saved first.
//
// UI thread only. Held by std::shared_ptr (makeShared). start() returns at once:
// the work runs in a background loop that a newer start, stop, dispose or rejoin
// ends at its next step.
class ScopeWifiCameraSource : public CameraSource,
                              public WifiPasswordSetup,
                              public std::enable_shared_from_this<ScopeWifiCameraSource> {
    Q_OBJECT
public:
    using InnerFactory = std::function<ScopeWifiInnerSource()>;
    using StreamProbe = std::function<QCoro::Task<bool>(QString host, std::chrono::milliseconds timeout)>;

    struct Options {
        // Defaults: EncryptedCameraSource / IvroScopeCameraSource without their
        // own button clients.
        InnerFactory encryptedFactory;
        InnerFactory legacyFactory;
        // Defaults: ScopeWifiProbe's probeEncrypted / probeLegacy (the legacy
        // probe keeps its own 3 s).
        StreamProbe probeEncrypted;
        StreamProbe probeLegacy;
        std::shared_ptr<EncryptedWifiPasswordService> passwordService;
        std::shared_ptr<EncryptedWifiPasswordGateStore> gateStore;
        // Ports of the button clients; tests point them at their own servers.
        quint16 shutterPort = 5000;
        quint16 photoPushPort = 4433;
        ScopeWifiTimings timings;
        // Measures the limits on waiting for a live stream, on a dead one and
        // between gate rechecks; tests steer it.
        const Clock* clock = &Clock::system();
    };

    // The inner sources as the product makes them: no button clients of their
    // own, recording in `environment`.
    static ScopeWifiInnerSource makeLegacyInner(WifiSourceEnvironment environment = {});
    static ScopeWifiInnerSource makeEncryptedInner(WifiSourceEnvironment environment = {});

    explicit ScopeWifiCameraSource(Options options);
    ScopeWifiCameraSource() : ScopeWifiCameraSource(Options{}) {}
    ~ScopeWifiCameraSource() override;

    void configure(const QString& host);
    const QString& host() const { return _host; }

    bool isLive() const override { return _active && _active->isLive(); }
    bool isRunning() const override { return _running; }
    bool isBusy() const override { return _busy || (_active && _active->isBusy()); }
    bool isRecording() const override { return _active && _active->isRecording(); }
    bool isRecordingPaused() const override { return _active && _active->isRecordingPaused(); }
    bool isSavingVideo() const override { return _shown() && _shown()->isSavingVideo(); }
    std::optional<double> videoSaveProgress() const override {
        return _shown() ? _shown()->videoSaveProgress() : std::nullopt;
    }
    QString statusMessage() const override { return _shown() ? _shown()->statusMessage() : _statusMessage; }
    bool canCapturePhoto() const override { return _active && _active->canCapturePhoto(); }
    bool supportsVideoRecording() const override { return true; }
    bool supportsPauseRecording() const override { return _active != nullptr; }
    bool isFrozen() const override { return _active && _active->isFrozen(); }
    Micros recordingElapsed() const override { return _active ? _active->recordingElapsed() : Micros{0}; }
    bool suggestOpenWifiSettings() const override { return !isLive() && _missCount >= 1; }
    bool needsPasswordSetup() const override {
        return _needsPasswordSetup || (_active && _active->needsPasswordSetup());
    }

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void dispose() override;
    QCoro::Task<> startRecording() override;
    QCoro::Task<std::optional<QString>> stopRecording() override;
    QCoro::Task<> pauseRecording() override;
    QCoro::Task<> resumeRecording() override;
    QCoro::Task<std::optional<QString>>
    capturePhoto(std::optional<LiveViewTransformSnapshot> snapshot = std::nullopt) override {
        return capturePhotoInFormat(std::move(snapshot), PhotoOutput{});
    }
    QCoro::Task<std::optional<QString>>
    capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot, PhotoOutput output) override;
    QCoro::Task<> setFrozen(bool frozen) override;
    // Kept, and handed to the source that answers.
    void setRecordingDevice(QString device) override {
        if (_active)
            _active->setRecordingDevice(device);
        CameraSource::setRecordingDevice(std::move(device));
    }
    // The picture is the active source's; before one is chosen, the detection text.
    QImage previewImage() const override { return _active ? _active->previewImage() : QImage(); }
    std::optional<double> previewAspectRatio() const override {
        return _active ? _active->previewAspectRatio() : std::nullopt;
    }
    QString previewEmptyText() const override;

    QCoro::Task<EncryptedWifiPasswordApplyResult> applyWifiPassword(QString password) override;
    bool resumesAfterManualRejoin() const override { return true; }
    QCoro::Task<> resumeAfterManualRejoin() override;

    // What the last control-channel probe found; the password panel reads it.
    const std::optional<EncryptedWifiProbeResult>& lastProbeResult() const override {
        return _lastProbeResult;
    }
    WifiPasswordSetup* passwordSetup() override { return this; }
    QCoro::Task<bool> answersWithPassword(QString password) override;
    std::optional<ScopeWifiTransport> activeTransport() const { return _activeTransport; }
    CameraSource* active() const { return _active.get(); }
    qint64 missCount() const { return _missCount; }
    bool encryptedConfirmed() const { return _encryptedConfirmed; }
    IvroScopeShutterClient* shutterClient() const { return _shutterClient.get(); }
    EncryptedPhotoPushClient* photoPushClient() const { return _photoPushClient.get(); }

private:
    QCoro::Task<> _runLoop(qint64 generation);
    QCoro::Task<> _activate(ScopeWifiTransport transport);
    QCoro::Task<> _syncShuttersFor(ScopeWifiTransport transport);
    QCoro::Task<bool> _waitUntilLive(qint64 generation, std::chrono::milliseconds limit);
    QCoro::Task<bool> _stickUntilDeadOrStop(qint64 generation);
    QCoro::Task<bool> _recheckPasswordGateIfNeeded(qint64 generation);
    QCoro::Task<> _enterPasswordSetup(EncryptedWifiSettings settings);
    QCoro::Task<> _tearDownActive();
    QCoro::Task<> _stopPhotoPushIfRunning();
    // The user's operations go to the active source, then observers hear of it;
    // without one they do nothing (and save no file).
    QCoro::Task<> _delegate(std::function<QCoro::Task<>(CameraSource&)> operation);
    QCoro::Task<std::optional<QString>>
    _delegateFile(std::function<QCoro::Task<std::optional<QString>>(CameraSource&)> operation);
    void _onActiveChanged();
    void _maybeStartPhotoPush();
    void _maybeStopPhotoPush();
    void _notify();
    bool _current(qint64 generation) const {
        return _running && !isDisposed() && _runGeneration == generation;
    }
    void _setStatus(QString text);
    // The source whose texts and save progress the user sees: the active one, or
    // the one being torn down while it saves its recording.
    CameraSource* _shown() const { return _active ? _active.get() : _leaving.get(); }
    // Ends the current run: a newer generation, and the loop woken from its nap.
    void _endRun();
    // The run loop's waits; stop, dispose and a rejoin cut them short.
    auto _nap(std::chrono::milliseconds duration) {
        return awaitSignal(&_loopWaker, &Waker::woken, duration);
    }

    Options _options;
    QString _host;
    std::shared_ptr<IvroScopeShutterClient> _shutterClient;
    std::shared_ptr<EncryptedPhotoPushClient> _photoPushClient;
    std::shared_ptr<EncryptedWifiPasswordService> _passwordService;
    std::shared_ptr<EncryptedWifiPasswordGateStore> _gateStore;

    std::shared_ptr<CameraSource> _active;
    std::shared_ptr<CameraSource> _leaving;
    std::function<void(const QString&, bool)> _configureActive;
    ObserverId _activeObserver = 0;
    std::optional<ScopeWifiTransport> _activeTransport;
    bool _running = false;
    bool _busy = false;
    qint64 _runGeneration = 0;
    qint64 _missCount = 0;
    bool _needsPasswordSetup = false;
    bool _encryptedConfirmed = false;
    bool _rejoined = false;
    std::optional<EncryptedWifiProbeResult> _lastProbeResult;
    QString _statusMessage;
    Waker _loopWaker;
};

} // namespace ivro
