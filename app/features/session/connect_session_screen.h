#pragma once

#include "core/app_services.h"
#include "core/camera/camera_source.h"
#include "core/measure/calibration_store.h"
#include "core/netcam/network_camera_address.h"
#include "core/netcam/network_camera_http_access.h"
#include "core/netcam/network_http_video_input.h"
#include "core/platform/clipboard.h"
#include "core/platform/wifi_settings_opener.h"
#include "features/camera/live_view_transform.h"
#include "features/chrome/app_variant.h"
#include "features/chrome/live_capture_link.h"
#include "features/session/capture_series.h"
#include "features/session/connect_instructions_page.h"
#include "features/session/photo_request_queue.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace ivro {

class CaptureSeriesPanel;
class LiveSessionPage;

// The camera source a session runs, and how to point it at its device.
struct SessionSource {
    std::shared_ptr<CameraSource> source;
    // Hands the device address to a Wi-Fi source before each connect; empty for USB.
    std::function<void(const QString& address)> configure;
    // The device's address (a network camera's URL without user information or
    // query); none for USB.
    std::optional<QString> hostAddress;
    // Whether the screen connects on its own once shown (every Wi-Fi method).
    bool connectsOnItsOwn = false;
};

// The program's source for `method`, recording through `services`. None for
// `network`, whose source needs its address (makeNetworkSessionSource).
SessionSource makeSessionSource(ConnectionMethod method, const AppServices& services);

// The source of a network camera: RTSP and HTTP(S) video through FFmpeg, HTTP(S)
// pictures by the motion-JPEG and snapshot clients; certificates the user
// trusted are in `pins`.
SessionSource makeNetworkSessionSource(const NetworkCameraChoice& choice, const AppServices& services,
                                       std::shared_ptr<CertificatePins> pins);

struct ConnectSessionOptions {
    ConnectionMethod method = ConnectionMethod::wifi;
    SessionSource source;
    AppVariant variant = AppVariant::ivroView;
    std::shared_ptr<RecordingQualitySetting> recordingQuality;
    // How photos are written; JPEG as the device sends it when empty.
    std::shared_ptr<PhotoFormatSetting> photoFormat;
    // The time a photo says it was taken.
    const Clock* clock = &Clock::system();
    // Where the live page keeps the user's tools panel choice; none: not kept.
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<WifiSettingsOpener> wifiSettings;
    // Builds the encrypted scope's password setup panel; without it the slot
    // keeps showing the waiting text.
    std::function<QWidget*(const PasswordPanelRequest&)> passwordPanel;
    // Where calibrations are kept; the user's configuration folder when empty.
    std::function<QString()> configFolder;
    // Where "Copy" puts measurements; the system clipboard when empty.
    std::shared_ptr<Clipboard> clipboard;
    // Where time-lapses and bursts go, on which clock, and their videos' encoder.
    CaptureSeriesServices series;
};

// The page of one live session: it owns the camera source of its method, shows
// the ConnectInstructionsPage until the picture is live, then the LiveSessionPage,
// and is the shell's live capture host (photos, recordings) meanwhile. Closing
// the page disposes the source.
class ConnectSessionScreen : public QWidget, public LiveCaptureHost {
    Q_OBJECT
public:
    explicit ConnectSessionScreen(ConnectSessionOptions options, QWidget* parent = nullptr);
    ~ConnectSessionScreen() override;

    // --- LiveCaptureHost ---
    CameraSource* source() const override { return _source.get(); }
    QCoro::Task<> takePhoto() override;
    QCoro::Task<> startRecord() override;
    QCoro::Task<> stopRecord() override;
    QCoro::Task<> pauseRecord() override;
    void resetLiveView() override;
    bool seriesRunning() const override;
    QString seriesStatus() const override;
    void stopSeries() override;

    LiveViewTransform* liveViewTransform() const override { return _transform; }
    LiveViewTransform* transform() const { return _transform; }
    const PhotoRequestQueue& photoRequests() const { return _photos; }
    CaptureSeriesPanel* seriesPanel() const { return _series; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _showLive() const { return _source->isLive() || _source->isSavingVideo(); }
    bool _showPasswordRejoinUi() const;
    bool _galleryOpen() const;
    bool _videoMenuOpen() const;
    bool _canPop() const;
    bool _stillShown() const { return !_closing; }
    MeasureDevice _measureDevice() const;

    void _findLink();
    void _leaveLink();
    void _syncSetupFlowChrome();
    void _onSourceChanged();
    void _onHardwareShutter();
    void _onBack();
    void _onRejoined();
    void _servePendingPhoto();
    void _buildSeriesPanel();
    // One photo the way Take photo takes it: its path, or none (the source says why).
    QCoro::Task<std::optional<QString>> _shootPhoto();
    QCoro::Task<> _connect();
    QCoro::Task<> _disconnect();
    QCoro::Task<> _leaveLiveKeepTrying();
    void _leaveLive();
    QCoro::Task<> _retryAfterPasswordRejoin();
    void _render();

    ConnectSessionOptions _options;
    std::shared_ptr<CameraSource> _source;
    std::shared_ptr<CalibrationStore> _calibrations;
    LiveViewTransform* _transform = nullptr;
    ObserverId _sourceObserver = 0;
    ObserverId _linkObserver = 0;
    QPointer<LiveCaptureLink> _link;
    PhotoRequestQueue _photos;
    bool _wasLive = false;
    bool _rejoinPending = false;
    bool _closing = false;
    bool _connectScheduled = false;

    ConnectInstructionsPage* _instructions = nullptr;
    // Built the first time the picture is live.
    LiveSessionPage* _live = nullptr;
    CaptureSeriesPanel* _series = nullptr;
};

} // namespace ivro
