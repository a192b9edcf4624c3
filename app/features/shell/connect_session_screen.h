#pragma once

#include "core/app_services.h"
#include "core/camera/camera_source.h"
#include "core/encrypted/encrypted_wifi_settings.h"
#include "core/platform/wifi_settings_opener.h"
#include "features/camera/live_view_transform.h"
#include "features/chrome/app_variant.h"
#include "features/chrome/chrome_chip.h"
#include "features/shell/live_capture_controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QScrollArea;

namespace ivro {

class CapturedPhotoPreview;
class ChromeActionButton;
class ChromeBackButton;
class ChromeChip;

class ChromeHaloButton;
class ChromeSquareButton;
class ChromeTopLeftSlot;
class LiveViewToolsBar;
class LiveViewTransformLayer;
class RecordingStatusBadge;
class VideoQualityToggle;

// The camera source a session runs, and how to point it at its device.
struct SessionSource {
    std::shared_ptr<CameraSource> source;
    // Hands the device address to a Wi-Fi source before each connect; empty for USB.
    std::function<void(const QString& address)> configure;
    // The address handed over; none for USB.
    std::optional<QString> hostAddress;
    // Whether the screen connects on its own once shown (every Wi-Fi method).
    bool connectsOnItsOwn = false;
};

// The program's source for `method`, recording through `services`.
SessionSource makeSessionSource(ConnectionMethod method, const AppServices& services);

// What the password setup panel is built from (the panel is built elsewhere).
struct PasswordPanelRequest {
    EncryptedWifiSettings settings;
    std::function<QCoro::Task<EncryptedWifiPasswordApplyResult>(QString password)> apply;
    std::function<void()> onRejoined;
};

struct ConnectSessionOptions {
    ConnectionMethod method = ConnectionMethod::wifi;
    SessionSource source;
    AppVariant variant = AppVariant::ivroView;
    std::shared_ptr<RecordingQualitySetting> recordingQuality;
    std::shared_ptr<WifiSettingsOpener> wifiSettings;
    // Builds the encrypted scope's password setup panel; without it the slot
    // keeps showing the waiting text.
    std::function<QWidget*(const PasswordPanelRequest&)> passwordPanel;
};

// The page of one live session: it owns the camera source of its method, shows how
// to connect until the picture is live, then the picture with its tools, and is
// the shell's live capture host (photos, recordings) meanwhile. Closing the page
// disposes the source.
class ConnectSessionScreen : public QWidget, public LiveCaptureHost {
    Q_OBJECT
public:
    explicit ConnectSessionScreen(ConnectSessionOptions options, QWidget* parent = nullptr);
    ~ConnectSessionScreen() override;

    // --- LiveCaptureHost ---
    bool isLive() const override { return _source->isLive(); }
    bool isBusy() const override { return _source->isBusy(); }
    bool isRecording() const override { return _source->isRecording(); }
    bool isRecordingPaused() const override { return _source->isRecordingPaused(); }
    bool isSavingVideo() const override { return _source->isSavingVideo(); }
    bool canCapturePhoto() const override { return _source->canCapturePhoto(); }
    bool supportsVideoRecording() const override { return _source->supportsVideoRecording(); }
    bool supportsPauseRecording() const override { return _source->supportsPauseRecording(); }
    std::optional<double> videoSaveProgress() const override { return _source->videoSaveProgress(); }
    QCoro::Task<> takePhoto() override;
    QCoro::Task<> startRecord() override;
    QCoro::Task<> stopRecord() override;
    QCoro::Task<> pauseRecord() override;
    void resetLiveView() override;

    // --- for the shell and tests ---
    ConnectionMethod method() const { return _options.method; }
    CameraSource* source() const { return _source.get(); }
    LiveViewTransform* transform() const { return _transform; }
    LiveCaptureController* captureController() const { return _captureController; }
    bool toolsOpen() const { return _toolsOpen; }
    bool photoInFlight() const { return _photoInFlight; }
    bool photoQueued() const { return _photoQueued; }
    std::optional<QString> capturedPhotoPath() const { return _capturedPhotoPath; }
    std::optional<QSizeF> capturedPhotoSize() const { return _capturedPhotoSize; }
    bool showsLive() const { return _showLive(); }
    bool showPasswordRejoinUi() const;
    bool showVideoQualityToggle() const;
    bool showCapturedPhotoPreview() const;
    std::optional<QString> hostAddress() const { return _options.source.hostAddress; }

    // The "Back" control (also what a back request that passes the page stack does).
    void _onBack();
    // The live page's widgets, none until first live.
    LiveViewTransformLayer* liveLayer() const { return _layer; }
    LiveViewToolsBar* toolsBar() const { return _toolsBar; }
    QScrollArea* toolsScroll() const { return _toolsScroll; }
    QWidget* toolsPanel() const { return _toolsPanel; }
    ChromeHaloButton* toolsButton() const { return _toolsButton; }
    ChromeBackButton* liveBackButton() const { return _liveBack; }
    VideoQualityToggle* qualityToggle() const { return _qualityToggle; }
    RecordingStatusBadge* recordingBadge() const { return _badge; }
    CapturedPhotoPreview* photoPreview() const { return _photoPreview; }
    // The instructions' widgets.
    QWidget* instructionsPage() const { return _instructions; }
    QComboBox* cameraSelector() const { return _cameraSelector; }
    ChromeSquareButton* refreshCamerasButton() const { return _refreshButton; }
    ChromeActionButton* connectButton() const { return _connectButton; }
    ChromeActionButton* openWifiSettingsButton() const { return _openWifiSettings; }
    QLabel* statusLine() const { return _statusLine; }
    QWidget* passwordSlot() const { return _passwordSlot; }

    // The tools panel's largest height for this window.
    double toolsPanelMaxHeight() const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _showLive() const { return _source->isLive() || _source->isSavingVideo(); }
    bool _galleryOpen() const;
    bool _canPop() const;
    bool _stillShown() const { return !_closing; }

    void _findController();
    void _syncSetupFlowChrome();
    void _onSourceChanged();
    void _onControllerChanged();
    void _onHardwareShutter();
    QCoro::Task<> _connect();
    QCoro::Task<> _disconnect();
    QCoro::Task<> _leaveLiveKeepTrying();
    void _leaveLive();
    QCoro::Task<> _retryAfterPasswordRejoin();
    QCoro::Task<> _openWifiSettingsPressed();

    void _render();
    // Live page
    void _buildLive();
    void _renderLive();
    void _layoutLive();
    // Instructions (the USB and Wi-Fi pages)
    void _buildInstructions();
    void _buildUsbInstructions();
    void _buildWifiInstructions();
    QWidget* _buildUsbCameraSelector();
    QWidget* _buildPasswordSetupPanel();
    // The settings the password panel is built from: the source's last probe.
    std::optional<EncryptedWifiSettings> _passwordSettings() const;
    // Fills the Wi-Fi page's password slot while the flow shows and empties it after.
    void _syncPasswordSlot(bool passwordFlow);
    void _renderInstructions();
    void _relayoutInstructions();

    ConnectSessionOptions _options;
    std::shared_ptr<CameraSource> _source;
    LiveViewTransform* _transform = nullptr;
    ObserverId _sourceObserver = 0;
    ObserverId _controllerObserver = 0;
    bool _wasLive = false;
    bool _toolsOpen = true;
    QPointer<LiveCaptureController> _captureController;
    std::optional<QString> _capturedPhotoPath;
    std::optional<QSizeF> _capturedPhotoSize;
    bool _photoPreviewShrunk = false;
    bool _photoInFlight = false;
    bool _photoQueued = false;
    bool _rejoinPending = false;
    bool _closing = false;
    bool _connectScheduled = false;

    // Live page
    QWidget* _livePage = nullptr;
    LiveViewTransformLayer* _layer = nullptr;
    ChromeTopLeftSlot* _liveBackSlot = nullptr;
    ChromeBackButton* _liveBack = nullptr;
    RecordingStatusBadge* _badge = nullptr;
    VideoQualityToggle* _qualityToggle = nullptr;
    QWidget* _toolsColumn = nullptr;
    ChromeChip* _toolsPanel = nullptr;
    QScrollArea* _toolsScroll = nullptr;
    LiveViewToolsBar* _toolsBar = nullptr;
    ChromeHaloButton* _toolsButton = nullptr;
    CapturedPhotoPreview* _photoPreview = nullptr;

    // Instructions
    QWidget* _instructions = nullptr;
    ChromeTopLeftSlot* _instructionBackSlot = nullptr;
    QLabel* _title = nullptr;
    QWidget* _picture = nullptr;
    QLabel* _body = nullptr;
    QLabel* _statusLine = nullptr;
    QComboBox* _cameraSelector = nullptr;
    ChromeSquareButton* _refreshButton = nullptr;
    ChromeActionButton* _connectButton = nullptr;
    QWidget* _spinner = nullptr;
    ChromeActionButton* _openWifiSettings = nullptr;
    QWidget* _normalContent = nullptr;
    QScrollArea* _passwordScroll = nullptr;
    QWidget* _passwordSlot = nullptr;
    bool _passwordPanelBuilt = false;
    bool _passwordSlotWaiting = false;
};

} // namespace ivro
