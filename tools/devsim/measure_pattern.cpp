/*
 * Draws a test picture whose shapes lie at known pixel positions. forSize() works out the layout,
 * the constructor paints it once into a background, and render() copies that background and adds
 * only what changes from frame to frame. frame() then compresses the result. Painting and
 * geometry() use the same stored layout, so the picture and its stated sizes stay in step.
 */
#include "measure_pattern.h"

#include "frame_stamp.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ivro::devsim {

namespace {

const QColor kGround(236, 236, 230);
const QColor kInk(24, 24, 32);

// Even sizes keep a disc's or a rectangle's edges symmetric about whole pixels.
double even(double value) {
    // For a height of 720 the big disc is 201.6, which becomes 202. The minimum of 2 keeps shapes
    // from vanishing in tiny pictures.
    return std::max(2.0, 2.0 * std::round(value / 2));
}

} // namespace

MeasurePatternGeometry MeasurePatternGeometry::forSize(QSize size, int tickSpacing) {
    MeasurePatternGeometry g;
    g.size = size;
    // Clamped before the division below, which therefore never divides by zero. The stored spacing
    // can differ from the one asked for.
    g.tickSpacing = std::clamp(tickSpacing, minTickSpacing, maxTickSpacing);
    const int w = size.width(), h = size.height();
    // A width of 1280 at spacing 10 gives 1024 / 10 = 102, cut to 100 divisions; the scale is then
    // 1000 pixels long and starts at x = 140.
    g.divisions = std::clamp(int(w * 0.8) / g.tickSpacing, 1, 100);
    const double length = double(g.divisions) * g.tickSpacing;
    const double left = std::round((w - length) / 2);
    const double baseY = std::round(h * 0.30);
    g.scaleBaseline = QLineF(left, baseY, left + length, baseY);
    const double big = even(h * 0.28), small = even(h * 0.11);
    const double discY = std::round(h * 0.64);
    g.discs = {{QPointF(std::round(w * 0.20), discY), big}, {QPointF(std::round(w * 0.40), discY), small}};
    g.rectangle = QRectF(std::round(w * 0.55), std::round(h * 0.50), even(w * 0.25), even(h * 0.26));
    return g;
}

MeasurePattern::MeasurePattern(QSize size, int tickSpacing, int quality)
    : _geometry(MeasurePatternGeometry::forSize(size, tickSpacing)), _quality(quality),
      _background(size, QImage::Format_RGBX8888) {
    const MeasurePatternGeometry& g = _geometry;
    _background.fill(kGround);
    QPainter p(&_background);
    p.setRenderHint(QPainter::Antialiasing);
    // With no pen, shapes get no outline that would make them larger than the geometry says.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // Ticks two pixels wide, centred on their x; every fifth longer, every tenth longest.
    const double unit = std::max(4.0, size.height() * 0.02);
    // `<=` because 100 divisions need 101 ticks. Ten is tested before five, as every multiple of
    // ten is also one of five.
    for (int i = 0; i <= g.divisions; ++i) {
        const double tall = i % 10 == 0 ? 3 * unit : i % 5 == 0 ? 2 * unit : unit;
        p.drawRect(QRectF(g.tickX(i) - 1, g.scaleBaseline.y1() - tall, 2, tall));
    }
    // One pixel more at each end covers the outer halves of the first and last ticks.
    p.drawRect(QRectF(g.scaleBaseline.x1() - 1, g.scaleBaseline.y1(), g.scaleBaseline.length() + 2, 2));
    for (const auto& disc : g.discs)
        p.drawEllipse(disc.centre, disc.diameter / 2, disc.diameter / 2);
    p.drawRect(g.rectangle);
    // No numbers: the simulator runs without a GUI application, so without fonts.
}

QImage MeasurePattern::render(quint64 number) const {
    QImage image = _background.copy();
    const int w = image.width(), h = image.height();
    QPainter p(&image);
    // Along the bottom edge, clear of everything that is measured.
    const int dot = std::max(4, h / 60);
    // At least 1, so the modulo below never divides by zero. At 1280x720 the dot is 12 wide and
    // travel is 1268, so frame 159 (1272) is back at x = 4.
    const int travel = std::max(1, w - dot);
    p.fillRect(int((number * 8) % quint64(travel)), h - dot - 2, dot, dot, QColor(200, 40, 40));
    // The painter has to let go of the image before the stamp is painted into it.
    p.end();
    FrameStamp::paint(image, quint32(number));
    return image;
}

QByteArray MeasurePattern::frame(quint64 number) {
    return _encoder.encode(render(number), _quality);
}

QString MeasurePattern::description() const {
    return QStringLiteral("measuring pattern %1x%2, %3 px per 10 µm division")
        .arg(_geometry.size.width())
        .arg(_geometry.size.height())
        .arg(_geometry.tickSpacing);
}

} // namespace ivro::devsim
