#pragma once

#include "core/measure/calibration_store.h"
#include "core/platform/clipboard.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace ivro {

class ChromeSquareButton;
class MediaPreviewPage;
class PhotoMeasureTools;
class ZoomablePhoto;

// Measuring on the preview page: the Measure button of the bottom row and,
// while it is on, the measuring overlay on the photo shown and the side panel.
// Turning to another page ends measuring (the shapes were the photo's).
// Object names: measureButton, measureWorkspace.
class PreviewMeasuring : public QObject {
    Q_OBJECT
public:
    // Measures the photo `page` shows (none while it shows a video).
    explicit PreviewMeasuring(MediaPreviewPage* page, std::function<QString()> configFolder = {});
    ~PreviewMeasuring() override;

    ChromeSquareButton* button() const { return _button; }
    PhotoMeasureTools* tools() const { return _tools.get(); }
    bool isOpen() const { return _tools != nullptr; }
    void setOpen(bool open);
    // Shows the button while a photo is shown; places the panel along the
    // page's right edge, above `bottom`.
    void layout(int bottom);

signals:
    void message(const QString& text);

private:
    QPointer<MediaPreviewPage> _page;
    CalibrationStore _store;
    SystemClipboard _clipboard;
    ChromeSquareButton* _button;
    std::unique_ptr<PhotoMeasureTools> _tools;
};

} // namespace ivro
