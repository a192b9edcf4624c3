/*
 * Ties the measuring overlay to the live camera picture. Preview changes lead through
 * _onPictureChanged to the controller, which gets the new source size and fits the calibration to
 * it; transform changes lead through _onTransformChanged to a repaint of the layer. The overlay's
 * own changes are watched too, so that measuring and covering are not both active. When a photo is
 * taken, photoMeasurement gathers the state of the overlay and the workspace, so it has to be
 * called before forgetPicture clears the shapes.
 */
#include "features/measure/live_measure_tools.h"

#include "features/camera/live_preview.h"
#include "features/camera/live_view_transform.h"
#include "features/camera/live_view_transform_layer.h"

#include <QVideoSink>

namespace ivro {

LiveMeasureTools::LiveMeasureTools(LiveViewTransformLayer* layer, LiveViewTransform* transform,
                                   CameraSource* source, CalibrationStore* store, Clipboard* clipboard,
                                   QWidget* page)
    : QObject(page), _layer(layer), _transform(transform), _source(source),
      _overlay(new MeasureOverlay(this)) {
    // The two callbacks below are kept by other objects and may be called late. They test this
    // pointer and the layer first, and answer with an empty mapping or a null image when either is
    // gone.
    QPointer<LiveMeasureTools> self(this);
    _measureLayer = new MeasureLayer(
        _overlay,
        [self] {
            if (!self || !self->_layer)
                return MeasureViewMapping{};
            return liveViewMapping(*self->_layer, self->sourceSize());
        },
        layer);
    _measureLayer->coverParent();
    _measureLayer->show();
    _overlay->setPictureProvider(
        [self] { return self && self->_layer ? self->_layer->preview()->currentPicture() : QImage(); });
    _workspace = new MeasureWorkspace(_overlay, store, clipboard, page);
    _workspace->setObjectName(QStringLiteral("measureWorkspace"));
    _workspace->hide();
    connect(_workspace, &MeasureWorkspace::message, this, &LiveMeasureTools::message);

    // Choosing a measuring tool puts the cover tool away, and the other way round.
    connect(_overlay, &MeasureOverlay::changed, this, [this] {
        // The call is a toggle, so coverMode() must be tested first: without that test, picking a
        // measuring tool with the cover off would switch the cover on.
        if (_overlay->takesInput() && _transform && _transform->coverMode())
            _transform->toggleCoverMode();
    });
    if (_transform)
        _transformObserver = _transform->addObserver([this] { _onTransformChanged(); });
    if (_source)
        connect(_source, &CameraSource::previewChanged, this, &LiveMeasureTools::_onPictureChanged);
    // Takes up a picture that is already there, without waiting for the next previewChanged.
    _onPictureChanged();
}

// The observer holds a plain `this`, so it must be removed before this object goes. If the
// transform went first, the QPointer is null and there is nothing to remove.
LiveMeasureTools::~LiveMeasureTools() {
    if (_transform)
        _transform->removeObserver(_transformObserver);
}

// Reacts to the step from cover off to cover on, which _coverWasOn makes visible. A turn or zoom
// while the cover stays on also arrives here and must not reset the tool again.
void LiveMeasureTools::_onTransformChanged() {
    const bool cover = _transform && _transform->coverMode();
    if (cover && !_coverWasOn)
        _overlay->setTool(MeasureTool::none);
    _coverWasOn = cover;
    // The overlay is drawn through the transform: it moves with it.
    _measureLayer->update();
}

// A source with a video sink is asked through the sink, even if that has no size yet; the preview
// image counts only for sources without one.
QSize LiveMeasureTools::sourceSize() const {
    if (!_source)
        return {};
    if (QVideoSink* sink = _source->previewVideoSink())
        return sink->videoSize();
    return _source->previewImage().size();
}

void LiveMeasureTools::_onPictureChanged() {
    const QSize size = sourceSize();
    if (size.isEmpty())
        return; // between frames and while reconnecting the size is kept
    _workspace->controller()->setSourceSize(size);
    // The flag limits this to the first usable size, so a later change of resolution does not add
    // the shapes a second time.
    if (!_unattendedApplied) {
        _unattendedApplied = true;
        _applyUnattendedMeasuring(size);
    }
}

void LiveMeasureTools::_applyUnattendedMeasuring(QSize size) {
    // IVRO_AUTOMEASURE=N (benchmarks, see features/shell/unattended_run.h): N
    // shapes of every kind over the picture, with the grid, the crosshair and the
    // scale bar on, as a user who measures a lot would have them.
    bool ok = false;
    // An unset variable, text that is not a number, zero or a negative count ends here, before the
    // overlay is touched.
    const int count = qEnvironmentVariableIntValue("IVRO_AUTOMEASURE", &ok);
    if (!ok || count <= 0)
        return;
    ReticleSettings reticle;
    reticle.crosshair = reticle.grid = true;
    reticle.spacing = 50;
    _overlay->setReticle(reticle);
    _overlay->setScaleBar({true, ScaleBarCorner::bottomRight});
    const MeasureShapeKind kinds[] = {MeasureShapeKind::line,     MeasureShapeKind::rectangle,
                                      MeasureShapeKind::circle,   MeasureShapeKind::angle,
                                      MeasureShapeKind::polyline, MeasureShapeKind::count};
    const int columns = 5;
    // The picture is split into five columns and as many rows as needed, rounded up. For 12 shapes
    // on 640×480 that is (12 + 4) / 5 = 3 rows, so a cell is 128 by 160 pixels.
    const double cw = size.width() / double(columns),
                 ch = size.height() / double((count + columns - 1) / columns);
    for (int i = 0; i < count; ++i) {
        // Shape 7 of those 12 sits in column 2, row 1, so its cell starts at (256, 160). Its kind
        // is kinds[1], a rectangle, with corners at (281.6, 192) and (358.4, 288).
        const QPointF o((i % columns) * cw, (i / columns) * ch);
        const auto at = [&](double fx, double fy) { return o + QPointF(fx * cw, fy * ch); };
        MeasureShape shape{kinds[i % 6], {}};
        switch (shape.kind) {
        case MeasureShapeKind::circle:
            shape.points = {at(0.8, 0.5), at(0.5, 0.2), at(0.2, 0.5)};
            break;
        case MeasureShapeKind::angle:
        case MeasureShapeKind::polyline:
            shape.points = {at(0.2, 0.2), at(0.5, 0.8), at(0.8, 0.3)};
            break;
        case MeasureShapeKind::count:
            shape.points = {at(0.3, 0.3), at(0.5, 0.5), at(0.7, 0.7)};
            break;
        default:
            shape.points = {at(0.2, 0.2), at(0.8, 0.8)};
            break;
        }
        _overlay->addShape(shape);
    }
}

void LiveMeasureTools::setDevice(const MeasureDevice& device) {
    _workspace->controller()->setDevice(device);
}

PhotoMeasurement
LiveMeasureTools::photoMeasurement(const std::optional<LiveViewTransformSnapshot>& bakedWith) const {
    PhotoMeasurement m;
    m.scene = _overlay->scene();
    m.liveSource = sourceSize();
    m.calibration = _workspace->controller()->active();
    m.burn = _workspace->burnOverlays();
    m.bakedWith = bakedWith;
    return m;
}

// The controller's source size and calibration are left alone, so they still hold when a picture
// comes back.
void LiveMeasureTools::forgetPicture() {
    _overlay->setTool(MeasureTool::none);
    _overlay->clearShapes();
}

} // namespace ivro
