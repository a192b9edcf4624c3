#pragma once

#include "frame_source.h"
#include "jpeg_encoder.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>

namespace ivro::devsim {

// Where everything of the measuring test picture lies, in the picture's pixels,
// so tests and demos measure against known truth. The scale is a stage
// micrometer: one division is 10 µm on the slide and `tickSpacing` pixels in
// the picture, so the picture shows 10 / tickSpacing µm per pixel.
struct MeasurePatternGeometry {
    static constexpr double micrometresPerDivision = 10.0;
    static constexpr int defaultTickSpacing = 10;
    static constexpr int minTickSpacing = 2;
    static constexpr int maxTickSpacing = 200;

    QSize size;
    int tickSpacing = defaultTickSpacing;
    // Divisions of the scale (at most 100, as many as fit 80 % of the width).
    int divisions = 0;
    // The scale's base line: its first tick (division 0) at the left end, the
    // last at the right; ticks rise from it towards the top of the picture.
    QLineF scaleBaseline;
    // Dark discs and a dark rectangle on the light ground.
    struct Disc {
        QPointF centre;
        double diameter = 0;
    };
    QList<Disc> discs;
    QRectF rectangle;

    double micrometresPerPixel() const { return micrometresPerDivision / tickSpacing; }
    // The x of a division's tick centre.
    double tickX(int division) const { return scaleBaseline.x1() + division * tickSpacing; }

    static MeasurePatternGeometry forSize(QSize size, int tickSpacing = defaultTickSpacing);
};

// The measuring test picture: a stage-micrometer scale, two discs and a
// rectangle of known sizes on a light ground (no lettering), a small dot that moves along the
// bottom so a frozen picture shows, and the frame number strip (FrameStamp)
// along the top edge.
class MeasurePattern final : public FrameSource {
public:
    explicit MeasurePattern(QSize size = {1280, 720},
                            int tickSpacing = MeasurePatternGeometry::defaultTickSpacing, int quality = 85);
    QByteArray frame(quint64 number) override;
    QString description() const override;

    const MeasurePatternGeometry& geometry() const { return _geometry; }
    QImage render(quint64 number) const;

private:
    MeasurePatternGeometry _geometry;
    int _quality;
    QImage _background;
    JpegEncoder _encoder;
};

} // namespace ivro::devsim
