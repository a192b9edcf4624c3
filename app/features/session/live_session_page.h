#pragma once

#include "core/camera/camera_source.h"
#include "core/media/recording_quality_setting.h"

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
class RecordingStatusBadge;
class VideoQualityToggle;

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
// liveToolsButton; the camera widgets are found by their types.
class LiveSessionPage : public QWidget {
    Q_OBJECT
public:
    LiveSessionPage(LiveViewTransform* transform, std::shared_ptr<CameraSource> source,
                    std::shared_ptr<RecordingQualitySetting> recordingQuality, std::function<void()> onBack,
                    QWidget* parent = nullptr);

    void render(const LiveSessionView& view);

    // The photo just saved, previewed while the picture is live.
    void showCapturedPhoto(const QString& path, QSizeF size);
    // The picture is gone: the tools close and the photo preview goes.
    void forgetPicture();
    void closeTools();

    // The tools panel's largest height for this window.
    double toolsPanelMaxHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool _showsCapturedPhoto() const;
    void _layout();

    std::shared_ptr<CameraSource> _source;
    std::function<void()> _onBack;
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
    QWidget* _toolsColumn = nullptr;
    ChromeChip* _toolsPanel = nullptr;
    QScrollArea* _toolsScroll = nullptr;
    LiveViewToolsBar* _toolsBar = nullptr;
    ChromeHaloButton* _toolsButton = nullptr;
    CapturedPhotoPreview* _photoPreview = nullptr;
};

} // namespace ivro
