#pragma once

#include "core/camera/camera_source_capabilities.h"
#include "core/camera/wifi_jpeg_camera_source.h"
#include "core/encrypted/encrypted_config.h"
#include "core/encrypted/encrypted_control_client.h"
#include "core/encrypted/encrypted_photo_push_client.h"
#include "core/encrypted/encrypted_stream_client.h"
#include "core/encrypted/encrypted_wifi_settings.h"

#include <chrono>
#include <memory>
#include <optional>

namespace ivro {

class EncryptedWifiPasswordGateStore;
class EncryptedWifiPasswordService;

// Where the encrypted scope's clients connect; tests point them at the simulator.
struct EncryptedEndpoints {
    QString host = QString::fromLatin1(EncryptedConfig::defaultHost);
    quint16 streamPort = EncryptedConfig::streamPort;
    // The control channel and the photo-push connection share the scope's TLS port.
    quint16 controlPort = EncryptedControlClient::defaultPort;
    quint16 photoPushPort = EncryptedPhotoPushClient::defaultPort;
    EncryptedStreamTimings streamTimings;
    EncryptedPhotoPushTimings photoPushTimings;
    EncryptedControlTimings controlTimings;
};

struct EncryptedSourceTimings {
    // The password gate asks the scope again this long after finding nobody.
    std::chrono::milliseconds gateRetryWait{2000};
    // The button connection opens once video has flowed this long.
    std::chrono::milliseconds photoPushStartDelay{600};
};

// The encrypted scope as a camera source: its HTTPS motion-JPEG stream, the TLS
// connection on which it pushes its snapshot button, and the Wi-Fi password gate.
// The scope shows no video until its factory Wi-Fi password has been replaced, so
// with enableHardwareShutter (the session screen's own encrypted method) start()
// first reads the scope's Wi-Fi settings and either connects the video or enters
// password setup (needsPasswordSetup), remembering that on disk per scope address
// so the gate holds while the scope cannot be reached. Without it (the scope
// source's inner source) start() connects the video directly.
//
// UI thread only. Create with makeShared(); every coroutine keeps the source alive.
// dispose() is final and silent.
class EncryptedCameraSource : public WifiJpegCameraSource, public WifiPasswordSetup {
    Q_OBJECT
public:
    struct Options {
        bool enableHardwareShutter = true;
        EncryptedEndpoints endpoints;
        EncryptedSourceTimings timings;
        WifiSourceEnvironment environment;
        // Default: a service whose control clients use the endpoints' host,
        // control port and timings.
        std::shared_ptr<EncryptedWifiPasswordService> passwordService;
        // Default: the gate file in the application documents folder.
        std::shared_ptr<EncryptedWifiPasswordGateStore> gateStore;
    };

    explicit EncryptedCameraSource(Options options);
    EncryptedCameraSource() : EncryptedCameraSource(Options{}) {}
    ~EncryptedCameraSource() override;

    // Passed on to the stream and photo-push clients; a blank host keeps the
    // current one. Takes effect at their next connection attempt.
    void configure(const QString& host, std::optional<bool> autoReconnectEnabled = std::nullopt);

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void dispose() override;

    bool needsPasswordSetup() const override { return _needsPasswordSetup; }
    bool suggestOpenWifiSettings() const override {
        return WifiJpegCameraSource::suggestOpenWifiSettings() || _gateSuggestsWifiSettings;
    }

    // Sets a new Wi-Fi password on the scope, saves it and restarts the scope.
    // Never fails: the result and statusMessage() say how far it got. After a
    // success the gate stays closed until the user has rejoined and the source has
    // been stopped and started again.
    QCoro::Task<EncryptedWifiPasswordApplyResult> applyWifiPassword(QString password) override;

    // The latest probe outcome, for the password panel (ssid, masked summary).
    const std::optional<EncryptedWifiProbeResult>& lastProbeResult() const override {
        return _lastProbeResult;
    }
    WifiPasswordSetup* passwordSetup() override { return this; }

    bool enableHardwareShutter() const { return _enableHardwareShutter; }
    QString host() const { return _client->host(); }
    EncryptedStreamClient* client() const { return _client.get(); }
    EncryptedPhotoPushClient* photoPushClient() const { return _photoPush.get(); }
    EncryptedWifiPasswordService* passwordService() const { return _passwordService.get(); }
    bool isHardwareShutterClosed() const { return _shutterClosed; }

signals:
    // The gate's retry wait is over: its time passed, or start(), stop() or
    // dispose() cut it short. Internal.
    void _gateWake();
    // The wait before listening to the snapshot button is over: its time passed,
    // or stop() or dispose() cut it short. Internal.
    void _photoPushWake();

protected:
    std::optional<QByteArray> _clientLatestJpeg() const override { return _client->latestJpeg(); }
    QString _noPreviewText() const override { return QStringLiteral("No Encrypted preview"); }
    void _photoWithoutFrame() override;
    QByteArray _photoBytes(const QByteArray& jpeg) const override;
    void _handleLink(bool streaming, bool reconnecting) override;

private:
    std::shared_ptr<EncryptedCameraSource> _self();
    // Not disposed, still running and `generation` is the newest start.
    bool _isCurrent(qint64 generation) const;
    QCoro::Task<> _runGate(qint64 generation);
    QCoro::Task<> _enterPasswordSetup(EncryptedWifiSettings settings);
    QCoro::Task<> _connectStream(qint64 generation);
    QCoro::Task<> _startPhotoPushLater();
    void _markClearedWithoutWaiting();
    void _wakeGate();
    void _wakePhotoPushStart();

    bool _enableHardwareShutter;
    EncryptedSourceTimings _timings;
    std::shared_ptr<EncryptedStreamClient> _client;
    std::shared_ptr<EncryptedPhotoPushClient> _photoPush;
    std::shared_ptr<EncryptedWifiPasswordService> _passwordService;
    std::shared_ptr<EncryptedWifiPasswordGateStore> _gateStore;
    bool _needsPasswordSetup = false;
    // The gate's own "open the Wi-Fi settings" suggestion while nobody answers;
    // the connection-state rule of the shared shape keeps its own.
    bool _gateSuggestsWifiSettings = false;
    qint64 _startGeneration = 0;
    // Runs only during the gate's retry wait, which only the newest start reaches.
    QTimer _gateWaitTimer;
    // Runs only while a photo-push start waits for video to have flowed a while.
    // A wait that only a timer could end would hold the source for good once the
    // event loop stops turning (a tool quitting right after dispose()).
    QTimer _photoPushDelayTimer;
    std::optional<EncryptedWifiProbeResult> _lastProbeResult;
    bool _shutterClosed = false;
};

} // namespace ivro
