#pragma once

#include "features/measure/measure_scene.h"

#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace ivro {

// Where the scale bar goes and what it says.
struct ScaleBarLayout {
    QRectF bar;        // the bar itself, in surface pixels
    QString label;     // "200 µm", "50 px"
    double length = 0; // in `unit`, a 1-2-5 number
    LengthUnit unit = LengthUnit::pixel;
};

// The scale bar for a picture mapped by `mapping`, in the chosen corner of the
// part of the picture inside `visible`, at most a quarter of that part's width
// long. None when there is no room or the mapping is unusable.
std::optional<ScaleBarLayout> scaleBarLayout(const MeasureScene& scene, const MeasureViewMapping& mapping,
                                             const QRectF& visible, const MeasureStyle& style);

// Draws the scene over a picture mapped by `mapping`: reticle, shapes with their
// readings, the extras, then the scale bar. Geometry follows the mapping (turned,
// mirrored, zoomed); lettering and handles stay upright and keep their size.
// `visible` is the surface's own rectangle: nothing is drawn outside it.
// Any thread (the painter may be on a photo).
void paintMeasureScene(QPainter& painter, const MeasureScene& scene, const MeasureViewMapping& mapping,
                       const QRectF& visible, const MeasureStyle& style,
                       const MeasureSceneExtras& extras = {});

} // namespace ivro
