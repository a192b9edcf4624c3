#pragma once

#include "core/camera/camera_source.h"
#include "features/measure/measure_layer.h"
#include "features/measure/measure_workspace.h"
#include "features/measure/measured_photo.h"

#include <QObject>
#include <QPointer>

namespace ivro {

class Clipboard;
class LiveViewTransform;
class LiveViewTransformLayer;

// Measuring on the live picture: the overlay drawn on the live view's
// transform layer (so it follows turn, mirror and zoom), the side panel, and
// what ties them to the session. The cover tool and the measuring tools take
// turns: choosing one puts the other away. The picture's source size is
// followed as frames arrive (calibrations are scaled to it), shapes are
// snapped to the picture's edges, and a lost picture clears the shapes.
// UI thread; lives as long as the page it is made for.
class LiveMeasureTools : public QObject {
    Q_OBJECT
public:
    LiveMeasureTools(LiveViewTransformLayer* layer, LiveViewTransform* transform, CameraSource* source,
                     CalibrationStore* store, Clipboard* clipboard, QWidget* page);
    ~LiveMeasureTools() override;

    MeasureOverlay* overlay() const { return _overlay; }
    MeasureLayer* measureLayer() const { return _measureLayer; }
    MeasureWorkspace* workspace() const { return _workspace; }

    void setDevice(const MeasureDevice& device);
    // The live picture's size in source pixels (empty without one).
    QSize sourceSize() const;
    // What a photo taken now must carry, for the bake it is taken with.
    PhotoMeasurement photoMeasurement(const std::optional<LiveViewTransformSnapshot>& bakedWith) const;
    // The picture is gone: the shapes go and the tools are put away.
    void forgetPicture();

signals:
    void message(const QString& text);

private:
    void _onTransformChanged();
    void _onPictureChanged();
    void _applyUnattendedMeasuring(QSize size);

    QPointer<LiveViewTransformLayer> _layer;
    QPointer<LiveViewTransform> _transform;
    QPointer<CameraSource> _source;
    ObserverId _transformObserver = 0;
    MeasureOverlay* _overlay;
    MeasureLayer* _measureLayer;
    MeasureWorkspace* _workspace;
    bool _coverWasOn = false;
    bool _unattendedApplied = false;
};

} // namespace ivro
