#pragma once

#include "core/measure/measure_geometry.h"
#include "core/measure/measure_readings.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QTransform>

namespace ivro {

// Where the picture's source pixels land on a surface (a widget, or a photo
// being burned): the one transform from source pixels to surface pixels
// (fitting, the user's turn, mirror and zoom, all in one), and the source size.
struct MeasureViewMapping {
    QTransform sourceToSurface;
    QSize sourceSize;

    bool isValid() const { return !sourceSize.isEmpty() && sourceToSurface.isInvertible(); }
    // Surface pixels per source pixel (the transform scales alike in x and y).
    double surfacePixelsPerSourcePixel() const;
    // Where the picture lies on the surface.
    QRectF pictureOnSurface() const;
};

// The mapping of a picture of `source` pixels fitted, keeping its proportions
// and centred, into `box`, then carried by `boxToSurface`.
MeasureViewMapping fittedMapping(QSize source, const QRectF& box, const QTransform& boxToSurface = {});

enum class ScaleBarCorner { bottomRight, bottomLeft, topRight, topLeft };

// Crosshair, grid and concentric circles over the picture, each on its own.
// The grid's and the circles' spacing is in `spacingUnit` (source pixels for
// px, and also when there is no calibration).
struct ReticleSettings {
    bool crosshair = false;
    bool grid = false;
    bool circles = false;
    double spacing = 100;
    LengthUnit spacingUnit = LengthUnit::pixel;
    QColor colour{0, 230, 118};

    bool any() const { return crosshair || grid || circles; }
    bool operator==(const ReticleSettings&) const = default;
};

struct ScaleBarSettings {
    bool shown = false;
    ScaleBarCorner corner = ScaleBarCorner::bottomRight;
    bool operator==(const ScaleBarSettings&) const = default;
};

// Everything that is drawn over a picture, as values, so it can be handed to a
// pool thread that burns it into a photo.
struct MeasureScene {
    QList<MeasureShape> shapes;
    MeasureScale scale;
    ReticleSettings reticle;
    ScaleBarSettings scaleBar;

    bool isEmpty() const { return shapes.isEmpty() && !reticle.any() && !scaleBar.shown; }
};

// Sizes in surface pixels: the live view's are fixed, a burned photo's grow
// with the photo so they read alike at any resolution.
struct MeasureStyle {
    double lineWidth = 2;
    double fontPixels = 13;
    double handleRadius = 5;
    double margin = 16;
    QColor shapeColour{255, 213, 79};
    QColor selectedColour{79, 195, 247};

    // For a photo `width` pixels wide: the live view's proportions at 1000 px.
    static MeasureStyle forPhotoWidth(int width);
};

// What only the live drawing shows: the shape being drawn, the selection and
// its handles, a calibration line waiting for its length.
struct MeasureSceneExtras {
    std::optional<MeasureShape> draft;
    std::optional<qsizetype> selected;
    std::optional<QLineF> calibrationLine;
    bool handles = false;
};

// The source-pixel spacing of the reticle, or none when it has none usable.
std::optional<double> reticleSpacingInSourcePixels(const ReticleSettings& reticle, const MeasureScale& scale);

// The handles a shape is dragged by, in source pixels: its points, and all four
// corners of a rectangle.
QList<QPointF> measureHandles(const MeasureShape& shape);

} // namespace ivro
