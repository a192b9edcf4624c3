#pragma once

#include "core/camera/camera_source.h"
#include "features/camera/live_view_transform.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace ivro {

class ChromeSquareButton;

// The column of live view tools: turn, mirror, zoom, cover, freeze and reset.
// Follows the transform and the source by itself. Each button is 48 logical
// pixels with an 8-pixel gap after it (504 in all).
class LiveViewToolsBar : public QWidget {
    Q_OBJECT
public:
    enum Tool {
        rotateClockwise,
        rotateAnticlockwise,
        flipHorizontal,
        flipVertical,
        zoomOut,
        zoomIn,
        coverRegion,
        freezeFrame,
        resetView,
        toolCount
    };
    static constexpr double naturalLogicalHeight = 504;

    LiveViewToolsBar(LiveViewTransform* transform, CameraSource* source, QWidget* parent = nullptr);
    ~LiveViewToolsBar() override;

    ChromeSquareButton* button(Tool tool) const { return _buttons.at(tool); }
    // "1×", "1.25×", "3×".
    static QString _scaleLabel(double scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void _render();
    void _relayout();
    void _toggleFreeze();
    void _toggleCoverMode();

    QPointer<LiveViewTransform> _transform;
    QPointer<CameraSource> _source;
    ObserverId _transformObserver = 0;
    ObserverId _sourceObserver = 0;
    QVBoxLayout* _layout = nullptr;
    std::vector<ChromeSquareButton*> _buttons;
};

} // namespace ivro
