/*
 * Draws a raised ring with a face inside it, as a widget around a child or, through static
 * functions, for controls that paint their own bezel. Both ways share the same path and colour
 * functions, so they look alike. In the widget a new look, scale or size goes through
 * _applyScale(), which updates the shadow and fits the child to the face. The shadow reaches
 * beyond the widget's own area, so a separate ChromeShadow draws it and paintEvent() leaves it
 * out.
 */
#include "features/chrome/chrome_bezel.h"

#include "features/chrome/chrome_paint.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_shadow.h"
#include "features/chrome/chrome_style.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace ivro {

namespace {
QPainterPath roundedPath(const QRectF& rect, double radius, ChromeBezel::Shape shape) {
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    if (shape == ChromeBezel::Shape::circle) {
        path.addEllipse(rect);
    } else {
        // A radius of 12 in a 20 x 10 rectangle becomes 5. The upper bound is above zero because
        // empty rectangles have already returned, as clamp needs.
        const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
        path.addRoundedRect(rect, r, r);
    }
    return path;
}

QLinearGradient verticalGradient(const QRectF& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}
} // namespace

ChromeBezel::ChromeBezel(QWidget* child, QWidget* parent) : ChromeBezel(child, Look{}, parent) {}

ChromeBezel::ChromeBezel(QWidget* child, const Look& look, QWidget* parent)
    : ChromeChildHost(parent), _look(look), _shadow(new ChromeShadow(this)) {
    new ChromeScaleWatcher(this, [this] { _applyScale(); });
    setChild(child);
    _applyScale();
}

void ChromeBezel::setLook(const Look& look) {
    _look = look;
    _applyScale();
    update();
}

void ChromeBezel::setSelected(bool selected) {
    // Selection changes colours and no measure, so a repaint is enough and the shadow and child
    // stay as they are.
    if (_look.selected == selected)
        return;
    _look.selected = selected;
    update();
}

QSize ChromeBezel::sizeHint() const {
    const double ring = 2 * _look.depth * ChromeStyle::scaleOf(this);
    QSizeF inner = _child ? QSizeF(ChromeStyle::preferredSizeOf(_child)) : QSizeF(0, 0);
    // With depth 4 at scale 1, a 100 x 40 child gives 108 x 48. A circle takes the longer side for
    // both, 108 x 108.
    QSizeF outer(inner.width() + ring, inner.height() + ring);
    if (_look.shape == Shape::circle) {
        const double side = std::max(outer.width(), outer.height());
        outer = QSizeF(side, side);
    }
    return outer.toSize();
}

QSize ChromeBezel::minimumSizeHint() const {
    // Room for the ring alone, so a layout may shrink the child to nothing. Rounded up to keep the
    // ring whole: at scale 1.2 it needs 9.6 pixels and gets 10.
    const int ring = qCeil(2 * _look.depth * ChromeStyle::scaleOf(this));
    return QSize(ring, ring);
}

double ChromeBezel::shadowReachOf(const Look& look, double scale) {
    // The blur spreads to all sides and the offset moves it down, so the lower edge is where the
    // shadow reaches furthest.
    return ChromePaint::shadowReach(shadowBlur(look, scale)) + shadowOffset(look, scale).y();
}

QPainterPath ChromeBezel::outerPath(const QRectF& outer, const Look& look, double scale) {
    return roundedPath(outer, look.radius * scale, look.shape);
}

QRectF ChromeBezel::faceRect(const QRectF& outer, const Look& look, double scale) {
    const double d = look.depth * scale;
    QRectF face = outer.adjusted(d, d, -d, -d);
    // A ring thicker than the box would turn the face inside out: 6 x 6 with depth 4 leaves -2.
    // Callers get an empty face at the centre instead, and nothing is filled.
    return face.isValid() ? face : QRectF(outer.center(), QSizeF(0, 0));
}

QPainterPath ChromeBezel::facePath(const QRectF& outer, const Look& look, double scale) {
    // Taking the depth off the radius keeps the ring equally wide around the corners: 12 outside
    // and depth 4 give 8 inside. A radius below the depth gives a face with square corners.
    const double inner = std::max(look.radius * scale - look.depth * scale, 0.0);
    return roundedPath(faceRect(outer, look, scale), inner, look.shape);
}

ChromeBezel::Colors ChromeBezel::colorsOf(const Look& look) {
    // Given colours win over the selected set, so selecting such a bezel shows only as the inset
    // shade in paint().
    if (look.colors)
        return *look.colors;
    if (look.selected)
        return {QColor::fromRgba(0xFFF4EFE8), QColor::fromRgba(0xFFCBC7BE), QColor::fromRgba(0xFFE8E4DC),
                QColor::fromRgba(0xFFDBD6CC)};
    return {QColor(Qt::white), QColor::fromRgba(0xFFECECEC), QColor::fromRgba(0xFFF5F5F5),
            QColor::fromRgba(0xFFFDFDFD)};
}

void ChromeBezel::paint(QPainter& painter, const QRectF& outer, const Look& look, double scale,
                        bool withShadow) {
    if (outer.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath ringPath = outerPath(outer, look, scale);
    // Comes first, so that the ring covers the part of the shadow under it.
    if (withShadow)
        ChromePaint::drawShadow(painter, ringPath, shadowColor(), shadowOffset(look, scale),
                                shadowBlur(look, scale));
    const Colors colors = colorsOf(look);
    painter.fillPath(ringPath, verticalGradient(outer, colors.ringTop, colors.ringBottom));
    const QRectF face = faceRect(outer, look, scale);
    const QPainterPath face_ = facePath(outer, look, scale);
    painter.fillPath(face_, verticalGradient(face, colors.faceTop, colors.faceBottom));
    if (look.selected) {
        // Pressed in: the face's upper edge lies in the ring's shade.
        painter.setClipPath(face_, Qt::IntersectClip);
        // One and a half times the depth, 6 pixels at scale 1, and never under 2, so it still
        // shows on a shallow bezel. The clip set above keeps it inside the rounded corners.
        const double shade = std::max(look.depth * scale * 1.5, 2.0);
        QLinearGradient inset(face.topLeft(), face.topLeft() + QPointF(0, shade));
        inset.setColorAt(0, QColor(0, 0, 0, 40));
        inset.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(face, inset);
    }
    painter.restore();
}

// A new child needs its place and mask at once, as the bezel itself may not be resized afterwards.
void ChromeBezel::_childChanged() {
    _placeChild();
    updateGeometry();
}

void ChromeBezel::_applyScale() {
    const double s = ChromeStyle::scaleOf(this);
    if (_shadow)
        _shadow->setShadow(outerPath(rect(), _look, s), shadowColor(), shadowOffset(_look, s),
                           shadowBlur(_look, s));
    _placeChild();
    updateGeometry();
}

void ChromeBezel::resizeEvent(QResizeEvent*) {
    _applyScale();
}

void ChromeBezel::_placeChild() {
    if (!_child)
        return;
    const double s = ChromeStyle::scaleOf(this);
    const QRectF outer = rect();
    // Rounds outwards to whole pixels, so no gap opens beside the ring: at scale 1.2 in a
    // 100-pixel width, the face from 4.8 to 95.2 becomes 4 to 96.
    const QRect face = faceRect(outer, _look, s).toAlignedRect();
    _child->setGeometry(face);
    // Keep corners of pictures inside the rounded face.
    QPainterPath clip = facePath(outer, _look, s).translated(-face.topLeft());
    // A mask is in the child's own coordinates, so the path was first moved back by the rounded
    // corner the child was placed at.
    _child->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

void ChromeBezel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), _look, ChromeStyle::scaleOf(this), false);
}

} // namespace ivro
