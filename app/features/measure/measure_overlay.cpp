/*
 * Holds the measuring state and decides what each pointer step does to it. A press fixes the next
 * point of a draft, grabs an existing shape or starts a new one; moves update the draft or the
 * grabbed shape; a release or the last needed point commits the draft to the scene. Positions are
 * mapped back to source pixels before they are stored in a shape, while reaches are compared in
 * surface pixels. The steps share _drag, _draft and _selected, and _selected must name an existing
 * shape as long as a handle or a whole shape is dragged.
 */
#include "features/measure/measure_overlay.h"

#include "core/measure/edge_snap.h"

#include <cmath>

namespace ivro {

namespace {

// Calibrating draws an ordinary line. No tool gives no kind, which makes pointerDown refuse the
// press.
std::optional<MeasureShapeKind> kindOf(MeasureTool tool) {
    switch (tool) {
    case MeasureTool::line:
    case MeasureTool::calibrate:
        return MeasureShapeKind::line;
    case MeasureTool::polyline:
        return MeasureShapeKind::polyline;
    case MeasureTool::rectangle:
        return MeasureShapeKind::rectangle;
    case MeasureTool::circle:
        return MeasureShapeKind::circle;
    case MeasureTool::angle:
        return MeasureShapeKind::angle;
    case MeasureTool::count:
        return MeasureShapeKind::count;
    case MeasureTool::none:
        break;
    }
    return std::nullopt;
}

bool isDragged(MeasureTool tool) {
    return tool == MeasureTool::line || tool == MeasureTool::rectangle || tool == MeasureTool::calibrate;
}

// Projects p onto the line through a and b and clamps the result to the segment. For a (0,0) and b
// (10,0), the point (3,4) gives t 0.3 and distance 4, while (13,4) is clamped to t 1 and gives 5.
// A segment of no length uses t 0, which avoids dividing by zero.
double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// How far a surface point is from a shape's outline, in surface pixels.
double distanceToOutline(const MeasureShape& shape, QPointF at, const MeasureViewMapping& m) {
    QList<QPointF> pts;
    for (const QPointF& point : shape.points)
        pts.append(m.sourceToSurface.map(point));
    // Infinity stays when a shape has no outline to measure, so the reach test in _hitTest fails
    // for it.
    double best = std::numeric_limits<double>::infinity();
    switch (shape.kind) {
    case MeasureShapeKind::line:
    case MeasureShapeKind::polyline:
    case MeasureShapeKind::angle:
        for (qsizetype i = 1; i < pts.size(); ++i)
            best = std::min(best, distanceToSegment(at, pts[i - 1], pts[i]));
        break;
    case MeasureShapeKind::rectangle: {
        // Each corner is mapped by itself, so the test also fits a turned picture. The modulo
        // joins the last corner to the first.
        const QList<QPointF> corners = measureHandles(shape);
        for (int i = 0; i < corners.size(); ++i)
            best =
                std::min(best, distanceToSegment(at, m.sourceToSurface.map(corners[i]),
                                                 m.sourceToSurface.map(corners[(i + 1) % corners.size()])));
        break;
    }
    case MeasureShapeKind::circle:
        // Measures to the ring, not to the disc: with radius 50 at 2 surface pixels per source
        // pixel, a point 97 from the centre is 3 away from the outline.
        if (const auto circle = shape.circle())
            best = std::abs(distance(at, m.sourceToSurface.map(circle->centre)) -
                            circle->radius * m.surfacePixelsPerSourcePixel());
        break;
    case MeasureShapeKind::count:
        break; // marks are held by their handles
    }
    return best;
}

} // namespace

MeasureOverlay::MeasureOverlay(QObject* parent) : QObject(parent) {}

void MeasureOverlay::setTool(MeasureTool tool) {
    if (tool == _tool)
        return;
    // The order matters. Cancelling first puts a dragged shape back, finishing then keeps a
    // polyline that is long enough, and the selection is cleared last because finishShape selects
    // what it commits.
    if (_drag != Drag::none)
        cancel();
    if (_draft && _draft->kind == MeasureShapeKind::polyline)
        finishShape();
    _draft.reset();
    _selected.reset();
    if (tool != MeasureTool::calibrate)
        _calibrationLine.reset();
    _tool = tool;
    emit changed();
}

void MeasureOverlay::setScale(const MeasureScale& scale) {
    _scene.scale = scale;
    emit changed();
}

void MeasureOverlay::setReticle(const ReticleSettings& reticle) {
    _scene.reticle = reticle;
    emit changed();
}

void MeasureOverlay::setScaleBar(const ScaleBarSettings& scaleBar) {
    _scene.scaleBar = scaleBar;
    emit changed();
}

// An index out of range counts as no selection. Selecting what is already selected sends no
// signal.
void MeasureOverlay::select(std::optional<qsizetype> index) {
    if (index && (*index < 0 || *index >= _scene.shapes.size()))
        index.reset();
    if (index == _selected)
        return;
    _selected = index;
    emit changed();
}

void MeasureOverlay::clearCalibrationLine() {
    if (!_calibrationLine)
        return;
    _calibrationLine.reset();
    emit changed();
}

MeasureSceneExtras MeasureOverlay::extras() const {
    MeasureSceneExtras extras;
    extras.draft = _draft;
    extras.selected = _selected;
    extras.calibrationLine = _calibrationLine;
    extras.handles = true;
    return extras;
}

std::optional<MeasureOverlay::Hit> MeasureOverlay::_hitTest(QPointF at, const MeasureViewMapping& m) const {
    // The selected shape first, then from the top (the last drawn) down.
    QList<qsizetype> order;
    if (_selected)
        order.append(*_selected);
    // An empty _selected is unequal to every index, so without a selection all shapes are listed
    // here.
    for (qsizetype i = _scene.shapes.size() - 1; i >= 0; --i)
        if (i != _selected)
            order.append(i);
    // Handles of all shapes are tried before any outline, so a handle of a lower shape wins over
    // the outline of one drawn on top of it.
    for (const qsizetype i : order) {
        const QList<QPointF> handles = measureHandles(_scene.shapes[i]);
        for (int h = 0; h < handles.size(); ++h)
            if (distance(at, m.sourceToSurface.map(handles[h])) <= kHandleReach)
                return Hit{i, h};
    }
    for (const qsizetype i : order)
        if (distanceToOutline(_scene.shapes[i], at, m) <= kOutlineReach)
            return Hit{i, -1};
    return std::nullopt;
}

bool MeasureOverlay::pointerDown(QPointF at, const MeasureViewMapping& m) {
    const auto kind = kindOf(_tool);
    if (!kind || !m.isValid() || _drag != Drag::none)
        return false;
    const QPointF source = m.sourceToSurface.inverted().map(at);
    const QRectF picture(QPointF(0, 0), QSizeF(m.sourceSize));
    // The picture is widened by the handle reach, so handles on its edge can be grabbed from just
    // outside. At 2 surface pixels per source pixel the 8 become 4 source pixels. The point used
    // afterwards is clamped back into the picture.
    const double reach = kHandleReach / m.surfacePixelsPerSourcePixel();
    if (!picture.adjusted(-reach, -reach, reach, reach).contains(source))
        return false;
    const QPointF clamped(std::clamp(source.x(), 0.0, picture.width()),
                          std::clamp(source.y(), 0.0, picture.height()));

    if (_draft) { // the next point of a shape placed point by point
        // The last point of a draft is the one that follows the pointer, and a press fixes it. A
        // shape needing three points starts with two; the second press fixes the second and
        // appends a third, and the third press fixes that and commits. Without a needed number the
        // draft keeps growing until it is finished or dropped.
        _draft->points.last() = clamped;
        const auto needed = MeasureShape::pointsNeeded(_draft->kind);
        if (needed && _draft->points.size() >= *needed) {
            _commit(*_draft);
            _draft.reset();
        } else {
            _draft->points.append(clamped);
        }
        emit changed();
        return true;
    }
    // Calibrating skips the hit test, so its line can start on top of an existing shape.
    if (_tool != MeasureTool::calibrate)
        if (const auto hit = _hitTest(at, m)) {
            _selected = hit->shape;
            // The untouched copy is what moves are worked out from and what cancel puts back.
            _dragOriginal = _scene.shapes[hit->shape];
            _dragStart = clamped;
            _dragHandle = hit->handle;
            _drag = hit->handle >= 0 ? Drag::handle : Drag::move;
            emit changed();
            return true;
        }
    if (_tool == MeasureTool::count) {
        // A new count is selected by _commit, so the following clicks add their marks to it.
        if (_selected && _scene.shapes[*_selected].kind == MeasureShapeKind::count)
            _scene.shapes[*_selected].points.append(clamped);
        else
            _commit(MeasureShape{MeasureShapeKind::count, {clamped}});
        emit changed();
        return true;
    }
    _selected.reset();
    // The first point is fixed here; the second starts at the same place and follows the pointer.
    _draft = MeasureShape{*kind, {clamped, clamped}};
    if (isDragged(_tool)) {
        _drag = Drag::newShape;
        _pressAt = at;
    }
    emit changed();
    return true;
}

// Leaves anything but a line of two points alone, so callers may pass a draft of whatever kind.
void MeasureOverlay::_snapEnd(MeasureShape& line, int end, const MeasureViewMapping& m) const {
    if (_freePlacement || !_picture || line.kind != MeasureShapeKind::line || line.points.size() != 2)
        return;
    const QPointF direction = line.points[end] - line.points[1 - end];
    const QImage picture = _picture();
    if (picture.size() != m.sourceSize)
        return; // the picture changed size under the shapes: not the one they are on
    // The reach is converted to source pixels, so it looks the same at any zoom: at 3 surface
    // pixels per source pixel the 6 become 2.
    if (const auto snapped =
            snapToEdge(picture, line.points[end], direction, kSnapReach / m.surfacePixelsPerSourcePixel()))
        line.points[end] = *snapped;
}

void MeasureOverlay::_setHandle(QPointF source, const MeasureViewMapping& m) {
    MeasureShape& shape = _scene.shapes[*_selected];
    if (shape.kind == MeasureShapeKind::rectangle) {
        // The opposite corner stays; the one dragged becomes the second point.
        const QPointF opposite = measureHandles(_dragOriginal)[(_dragHandle + 2) % 4];
        shape.points = {opposite, source};
        return;
    }
    // Relies on the handles of these kinds having the same order as their points.
    shape.points[_dragHandle] = source;
    if (shape.kind == MeasureShapeKind::line)
        _snapEnd(shape, _dragHandle, m);
}

bool MeasureOverlay::pointerMove(QPointF at, const MeasureViewMapping& m) {
    if (!m.isValid() || (_drag == Drag::none && !_draft))
        return false;
    const QPointF raw = m.sourceToSurface.inverted().map(at);
    const QPointF source(std::clamp(raw.x(), 0.0, double(m.sourceSize.width())),
                         std::clamp(raw.y(), 0.0, double(m.sourceSize.height())));
    switch (_drag) {
    case Drag::newShape:
    case Drag::none:
        // Drag::none reaches this only with a draft, as the check at the top ensures.
        _draft->points.last() = source;
        _snapEnd(*_draft, int(_draft->points.size()) - 1, m);
        break;
    case Drag::handle:
        _setHandle(source, m);
        break;
    case Drag::move:
        // The offset is the whole way since the press, applied to the original, so rounding does
        // not add up over many moves. Pressed at (100,50) and now at (130,40), the shape lies
        // (30,-10) from where it began. The unclamped position is used, so the shape can follow
        // beyond the picture's edge.
        _scene.shapes[*_selected] = _dragOriginal.translated(raw - _dragStart);
        break;
    }
    emit changed();
    return true;
}

bool MeasureOverlay::pointerUp(QPointF at, const MeasureViewMapping& m) {
    if (_drag == Drag::none)
        return false;
    const Drag drag = _drag;
    // Cleared before any signal goes out, so a listener that calls setTool finds no drag to
    // cancel.
    _drag = Drag::none;
    if (drag == Drag::newShape) {
        MeasureShape shape = *_draft;
        _draft.reset();
        // The start is snapped once the line's direction is known.
        _snapEnd(shape, 0, m);
        // Measured on the surface, so zoom does not matter: from (10,10) to (12,11) is about 2.2,
        // below kMinDrag, and the shape is dropped.
        if (distance(at, _pressAt) >= kMinDrag) {
            if (_tool == MeasureTool::calibrate) {
                // Kept apart from the scene's shapes, so it does not appear in the exported
                // measurements.
                _calibrationLine = QLineF(shape.points[0], shape.points[1]);
                emit changed();
                emit calibrationLineDrawn(*_calibrationLine);
                return true;
            }
            _commit(shape);
        }
    }
    emit changed();
    return true;
}

// The new shape goes last, which puts it on top, and becomes the selected one.
void MeasureOverlay::_commit(MeasureShape shape) {
    _scene.shapes.append(std::move(shape));
    _selected = _scene.shapes.size() - 1;
}

bool MeasureOverlay::finishShape() {
    if (_draft && _draft->kind == MeasureShapeKind::polyline) {
        MeasureShape shape = *_draft;
        _draft.reset();
        // Presses at A and B with a double click on B leave A, B, B, B. Dropping the last gives A,
        // B, B, and the loop below reduces that to A, B. It runs from the end so that removals do
        // not shift points still to be compared.
        shape.points.removeLast(); // the point that followed the pointer
        // A double click places its point twice.
        for (qsizetype i = shape.points.size() - 1; i > 0; --i)
            if (distance(shape.points[i], shape.points[i - 1]) < 1e-9)
                shape.points.removeAt(i);
        // A single point is dropped without a shape, yet the call counts as handled because the
        // draft has ended.
        if (shape.points.size() >= 2)
            _commit(shape);
        emit changed();
        return true;
    }
    if (_tool == MeasureTool::count && _selected) { // the next click starts a new count
        _selected.reset();
        emit changed();
        return true;
    }
    return false;
}

// Undoes one thing per call: first a drag, then the draft, the calibration line and the selection.
// Pressing Esc again takes the next, and false means nothing was left.
bool MeasureOverlay::cancel() {
    if (_drag == Drag::handle || _drag == Drag::move) {
        _scene.shapes[*_selected] = _dragOriginal;
        _drag = Drag::none;
    } else if (_draft) {
        _draft.reset();
        _drag = Drag::none;
    } else if (_calibrationLine) {
        _calibrationLine.reset();
    } else if (_selected) {
        _selected.reset();
    } else {
        return false;
    }
    emit changed();
    return true;
}

bool MeasureOverlay::deleteSelected() {
    if (!_selected || _drag != Drag::none)
        return false;
    removeShape(*_selected);
    return true;
}

void MeasureOverlay::removeShape(qsizetype index) {
    // Refused during a drag, since moves and cancel write to the shape through its index.
    if (index < 0 || index >= _scene.shapes.size() || _drag != Drag::none)
        return;
    _scene.shapes.removeAt(index);
    // Shapes behind the removed one move down by one: with 3 selected and 1 removed, the selection
    // becomes 2.
    if (_selected == index)
        _selected.reset();
    else if (_selected && *_selected > index)
        --*_selected;
    emit changed();
}

void MeasureOverlay::addShape(const MeasureShape& shape) {
    if (!shape.isComplete())
        return;
    _scene.shapes.append(shape);
    emit changed();
}

void MeasureOverlay::clearShapes() {
    // The drag has to end together with the shapes, or the next move would write through an empty
    // selection. Scale, reticle and scale bar settings stay.
    _drag = Drag::none;
    _draft.reset();
    _selected.reset();
    _calibrationLine.reset();
    _scene.shapes.clear();
    emit changed();
}

QString MeasureOverlay::measurementsText() const {
    return measurementsAsTabText(_scene.shapes, _scene.scale);
}

QString MeasureOverlay::measurementsCsv() const {
    return measurementsAsCsv(_scene.shapes, _scene.scale);
}

} // namespace ivro
