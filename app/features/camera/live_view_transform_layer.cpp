/*
 * Paints the camera picture mirrored, turned and zoomed by one painter transform, and passes mouse
 * input to a cover drawn under that same transform. A hidden child preview holds the picture and
 * is kept at the size of the untransformed box, so its picture rectangle is in box coordinates.
 * pictureTransform() leads from that box to the widget for painting, and toPicture() runs it
 * backwards for the pointer. Changes of the transform arrive through an observer, which sizes the
 * preview again and repaints.
 */
#include "features/camera/live_view_transform_layer.h"

#include "features/camera/live_preview.h"
#include "features/chrome/chrome_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ivro {

namespace {
// The mouse is the one pointer a desktop has.
constexpr LiveViewCoverOverlay::PointerId kMousePointer = 0;
} // namespace

LiveViewTransformLayer::LiveViewTransformLayer(LiveViewTransform* transform, CameraSource* source,
                                               QWidget* parent)
    : QWidget(parent), _transform(transform), _cover(transform) {
    setAttribute(Qt::WA_NoSystemBackground);
    // Escape reaches keyPressEvent() only with keyboard focus, which a click here gives.
    setFocusPolicy(Qt::ClickFocus);
    // The preview only keeps the newest picture and fits it; this element paints it.
    _preview = new LivePreview(source, this);
    _preview->setAttribute(Qt::WA_DontShowOnScreen);
    _preview->hide();
    connect(_preview, &LivePreview::contentChanged, this, qOverload<>(&QWidget::update));
    if (_transform)
        _observer = _transform->addObserver([this] { _onTransformChanged(); });
    // Sets the cursor and the preview's size for the starting state, also when there is no
    // transform.
    _onTransformChanged();
}

LiveViewTransformLayer::~LiveViewTransformLayer() {
    // The transform may be gone before this widget, and the QPointer is null then. If it lives on,
    // the observer must go, because its callback captures this.
    if (_transform)
        _transform->removeObserver(_observer);
}

void LiveViewTransformLayer::_onTransformChanged() {
    // Leaving cover mode in the middle of a drag must not leave that drag active.
    if (_transform && !_transform->coverMode())
        _cover.cancelAll();
    setCursor(_transform && _transform->coverMode() ? Qt::CrossCursor : Qt::ArrowCursor);
    _layoutPreview();
    update();
}

void LiveViewTransformLayer::_layoutPreview() {
    _preview->resize(untransformedSize().toSize());
}

void LiveViewTransformLayer::resizeEvent(QResizeEvent*) {
    _layoutPreview();
}

QSizeF LiveViewTransformLayer::untransformedSize() const {
    // In an 800 x 600 widget, one or three turns give a 600 x 800 box, and two turns give 800 x
    // 600 again.
    const bool swapped = _transform && _transform->quarterTurns() % 2 == 1;
    return swapped ? QSizeF(height(), width()) : QSizeF(width(), height());
}

QTransform LiveViewTransformLayer::pictureTransform() const {
    QTransform t;
    if (!_transform)
        return t;
    const QSizeF box = untransformedSize();
    // Read from the last call to the first: mirror, turn, zoom, each about the centre.
    t.translate(width() / 2.0, height() / 2.0);
    if (_transform->scale() != 1.0)
        t.scale(_transform->scale(), _transform->scale());
    if (_transform->quarterTurns() != 0)
        t.rotate(90.0 * _transform->quarterTurns());
    if (_transform->flipX() || _transform->flipY())
        t.scale(_transform->flipX() ? -1 : 1, _transform->flipY() ? -1 : 1);
    // Brings the box's centre to the origin. With one turn in an 800 x 600 widget the box is 600 x
    // 800: its corner (0, 0) moves to (-300, -400), turns to (400, -300) and lands at (800, 0),
    // the widget's top right.
    t.translate(-box.width() / 2, -box.height() / 2);
    return t;
}

QRectF LiveViewTransformLayer::pictureRect() const {
    return _preview->pictureRect();
}

std::optional<QPointF> LiveViewTransformLayer::toPicture(QPointF local) const {
    bool invertible = false;
    const QTransform inverse = pictureTransform().inverted(&invertible);
    // A scale of 0 would flatten the picture to a point, which has no way back.
    if (!invertible)
        return std::nullopt;
    // The result is not clamped: a point left of the picture has a negative x.
    return inverse.map(local) - pictureRect().topLeft();
}

void LiveViewTransformLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!_preview->hasPicture()) {
        const QString text = _preview->emptyText();
        if (text.isEmpty())
            return;
        painter.setPen(QColor(0x9e, 0x9e, 0x9e));
        painter.setFont(ChromeStyle::text(16 * ChromeStyle::scaleOf(this)));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
        return;
    }
    // Set before the transform, so the clip is in widget coordinates and does not turn or grow
    // with the picture.
    if (_transform && _transform->scale() != 1.0)
        painter.setClipRect(rect());
    painter.setTransform(pictureTransform());
    const QRectF box = pictureRect();
    _preview->paintPicture(painter, box);
    // Puts the origin at the picture's corner, the same origin toPicture() uses, so the cover is
    // drawn where the pointer put it.
    painter.translate(box.topLeft());
    _cover.paint(painter, box.size());
    ++_paintedFrames;
    // A repaint for a cover change or a resize finds the same serial and adds to _paintedFrames
    // alone.
    if (_preview->pictureSerial() != _lastPaintedSerial) {
        _lastPaintedSerial = _preview->pictureSerial();
        ++_newPicturesPainted;
    }
}

void LiveViewTransformLayer::mousePressEvent(QMouseEvent* event) {
    const QRectF box = pictureRect();
    const auto at = toPicture(event->position());
    // A press the cover does not take goes to the base class, which ignores it so that the parent
    // can have it.
    if (event->button() != Qt::LeftButton || !at || !_cover.takesInput(box.size()))
        return QWidget::mousePressEvent(event);
    if (_cover.pointerDown(kMousePointer, *at, box.size()))
        update();
    event->accept();
}

void LiveViewTransformLayer::mouseMoveEvent(QMouseEvent* event) {
    const auto at = toPicture(event->position());
    if (at && _cover.pointerMove(kMousePointer, *at)) {
        update();
        return event->accept();
    }
    QWidget::mouseMoveEvent(event);
}

void LiveViewTransformLayer::mouseReleaseEvent(QMouseEvent* event) {
    // Needs no mapped position, so a drag can end even while the transform has no inverse.
    if (event->button() == Qt::LeftButton && _cover.pointerUp(kMousePointer)) {
        update();
        return event->accept();
    }
    QWidget::mouseReleaseEvent(event);
}

void LiveViewTransformLayer::keyPressEvent(QKeyEvent* event) {
    // Escape abandons a drag without touching the cover already there.
    if (event->key() == Qt::Key_Escape && _cover.pointerCancel(kMousePointer)) {
        update();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

void LiveViewTransformLayer::hideEvent(QHideEvent*) {
    // A hidden widget may never see the release, so a drag in progress is dropped here.
    if (_cover.activePointer()) {
        _cover.cancelAll();
        update();
    }
}

} // namespace ivro
