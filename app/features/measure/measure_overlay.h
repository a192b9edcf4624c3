#pragma once

#include "features/measure/measure_scene.h"

#include <QImage>
#include <QLineF>
#include <QObject>

#include <functional>
#include <optional>

namespace ivro {

// The pointer tools over a picture. Only one is active at a time; none lets
// the pointer through to whatever lies below (the cover tool).
enum class MeasureTool { none, calibrate, line, polyline, rectangle, circle, angle, count };

// The measuring state of one picture and what the pointer does to it. Shapes
// are kept in source pixels, so their values do not depend on how the picture
// is shown; pointer positions arrive in surface pixels with the mapping in force
// at that moment, and reaches (for hitting a handle) are in surface pixels.
//
// Line, rectangle and calibrate are dragged; polyline, circle and angle are
// placed point by point (a polyline ends on a double click or Enter); each
// count click adds a numbered mark to the selected count. Pressing a handle of
// a shape drags it, pressing its outline moves the whole shape; both select it.
// Esc cancels the shape being drawn (or a drag, which puts the shape back).
// The ends of lines (measured and calibrating) snap to the strongest edge of
// the picture within kSnapReach surface pixels along the line, unless free
// placement is on (the layer turns it on while Shift is held).
// UI thread.
class MeasureOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr double kHandleReach = 8;
    static constexpr double kOutlineReach = 6;
    // Presses that move less than this are clicks, not drags.
    static constexpr double kMinDrag = 3;
    static constexpr double kSnapReach = 6;

    explicit MeasureOverlay(QObject* parent = nullptr);

    // The picture being measured, in source pixels, for snapping to its edges
    // (none: no snapping).
    void setPictureProvider(std::function<QImage()> picture) { _picture = std::move(picture); }
    void setFreePlacement(bool free) { _freePlacement = free; }

    MeasureTool tool() const { return _tool; }
    // Switching tools ends the shape being drawn (a polyline with two points or
    // more is kept) and the selection.
    void setTool(MeasureTool tool);
    bool takesInput() const { return _tool != MeasureTool::none; }

    const MeasureScene& scene() const { return _scene; }
    void setScale(const MeasureScale& scale);
    void setReticle(const ReticleSettings& reticle);
    void setScaleBar(const ScaleBarSettings& scaleBar);

    std::optional<MeasureShape> draft() const { return _draft; }
    std::optional<qsizetype> selected() const { return _selected; }
    void select(std::optional<qsizetype> index);
    // The line the calibrate tool drew, until it is used or cancelled.
    std::optional<QLineF> calibrationLine() const { return _calibrationLine; }
    void clearCalibrationLine();
    MeasureSceneExtras extras() const;

    // Each returns whether it handled the event (and so a redraw is due).
    bool pointerDown(QPointF at, const MeasureViewMapping& mapping);
    // Also without a button: the next point of a shape placed point by point follows.
    bool pointerMove(QPointF at, const MeasureViewMapping& mapping);
    bool pointerUp(QPointF at, const MeasureViewMapping& mapping);
    bool finishShape();
    bool cancel();
    bool deleteSelected();
    void removeShape(qsizetype index);
    // A finished shape, as if drawn (not selected).
    void addShape(const MeasureShape& shape);
    // Every shape, the one being drawn and the calibration line.
    void clearShapes();

    QString measurementsText() const;
    QString measurementsCsv() const;

signals:
    void changed();
    // The calibrate tool drew a line (source pixels); its length is asked next.
    void calibrationLineDrawn(QLineF sourceLine);

private:
    enum class Drag { none, newShape, handle, move };
    struct Hit {
        qsizetype shape = -1;
        int handle = -1; // -1: the outline
    };

    std::optional<Hit> _hitTest(QPointF at, const MeasureViewMapping& mapping) const;
    void _commit(MeasureShape shape);
    void _setHandle(QPointF source, const MeasureViewMapping& mapping);
    // Moves a line's end `end` (0 or 1) onto an edge along the line, if one is near.
    void _snapEnd(MeasureShape& line, int end, const MeasureViewMapping& mapping) const;

    MeasureTool _tool = MeasureTool::none;
    MeasureScene _scene;
    std::optional<MeasureShape> _draft;
    std::optional<qsizetype> _selected;
    std::optional<QLineF> _calibrationLine;
    Drag _drag = Drag::none;
    QPointF _pressAt;   // surface
    QPointF _dragStart; // source
    MeasureShape _dragOriginal;
    int _dragHandle = -1;
    std::function<QImage()> _picture;
    bool _freePlacement = false;
};

} // namespace ivro
