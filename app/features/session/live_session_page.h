#pragma once

#include "core/camera/camera_source.h"
#include "core/measure/calibration_store.h"
#include "core/media/photo_format_setting.h"
#include "core/media/recording_quality_setting.h"
#include "core/platform/app_settings.h"
#include "features/measure/measured_photo.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace ivro {

class CapturedPhotoPreview;
class ChromeBackButton;
class ChromeChip;
class ChromeHaloButton;
class ChromeTopLeftSlot;
class LiveViewToolsBar;
class LiveViewTransform;
class LiveViewTransformLayer;
class LiveMeasureTools;
class Clipboard;
class RecordingStatusBadge;
class VideoQualityToggle;
class PhotoFormatToggle;

// What measuring on the live page keeps and copies to.
struct LiveMeasureSetup {
    std::shared_ptr<CalibrationStore> calibrations;
    std::shared_ptr<Clipboard> clipboard;
};

// What the live page shows besides the source's own state; the session screen
// works it out from the shell around it.
struct LiveSessionView {
    bool showsBack = false;
    bool galleryOpen = false;
    bool videoMenuOpen = false;
    bool showsQualityToggle = false;
};

// The page of a live picture: the picture under its transform, the tools column
// (panel over the Tools button, bottom-left), the recording badge, the video
// quality toggle and the preview of the photo just taken. It reads the source;
// the session screen renders it on every change. Object names: livePage,
// liveBackButton, liveToolsColumn, liveToolsPanel, liveToolsScroll,
// liveToolsButton, liveMeasureButton, measureWorkspace, photoFormatToggle; the camera widgets are
// found by their types. The Measure button opens the measuring side panel; the
// measuring overlay lies on the picture's transform layer.
class LiveSessionPage : public QWidget {
    Q_OBJECT
public:
    LiveSessionPage(LiveViewTransform* transform, std::shared_ptr<CameraSource> source,
                    std::shared_ptr<RecordingQualitySetting> recordingQuality, std::function<void()> onBack,
                    QWidget* parent = nullptr, std::shared_ptr<AppSettings> settings = {},
                    LiveMeasureSetup measure = {}, std::shared_ptr<PhotoFormatSetting> photoFormat = {});

    void render(const LiveSessionView& view);

    // The photo just saved, previewed while the picture is live.
    void showCapturedPhoto(const QString& path, QSizeF size);
    // The picture is gone: the tools close and the photo preview goes.
    void forgetPicture();
    void closeTools();

    // The tools panel's largest height for this window.
    double toolsPanelMaxHeight() const;
    // Where the session's time-lapse button stands on a page of `page` pixels at
    // `scale`: beside the measuring button. The photo format chip keeps clear of it.
    static QPoint seriesButtonPlace(QSize page, double scale);

    LiveMeasureTools* measureTools() const { return _measure; }
    bool measuringOpen() const { return _measureOpen; }
    void setMeasuringOpen(bool open);
    // Whose calibrations the page offers.
    void setMeasureDevice(const MeasureDevice& device);
    // What a photo taken now must carry.
    PhotoMeasurement photoMeasurement(const std::optional<LiveViewTransformSnapshot>& bakedWith) const;

signals:
    // A sentence from measuring (calibrated, refused, exported) for the snack bar.
    void measureMessage(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool _showsCapturedPhoto() const;
    void _layout();

    std::shared_ptr<CameraSource> _source;
    std::function<void()> _onBack;
    // Keeps whether the user left the tools open; the panel starts that way.
    std::shared_ptr<AppSettings> _settings;
    LiveSessionView _view;
    bool _toolsOpen = true;
    std::optional<QString> _photoPath;
    std::optional<QSizeF> _photoSize;
    bool _photoShrunk = false;

    LiveViewTransformLayer* _layer = nullptr;
    ChromeTopLeftSlot* _backSlot = nullptr;
    ChromeBackButton* _back = nullptr;
    RecordingStatusBadge* _badge = nullptr;
    VideoQualityToggle* _qualityToggle = nullptr;
    // Beside the Measure button while the tools are open; none without a setting.
    PhotoFormatToggle* _formatToggle = nullptr;
    QWidget* _toolsColumn = nullptr;
    ChromeChip* _toolsPanel = nullptr;
    QScrollArea* _toolsScroll = nullptr;
    LiveViewToolsBar* _toolsBar = nullptr;
    ChromeHaloButton* _toolsButton = nullptr;
    ChromeHaloButton* _measureButton = nullptr;
    LiveMeasureSetup _measureSetup;
    LiveMeasureTools* _measure = nullptr;
    bool _measureOpen = false;
    CapturedPhotoPreview* _photoPreview = nullptr;
};

} // namespace ivro
