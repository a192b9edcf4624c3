/*
 * Turns a one-pointer drag into a rectangle of picture fractions and paints it black. The drag
 * lives in four optionals that _clear() empties together, and the transform learns of it only on
 * release. Cover mode is checked in pointerDown() but not in later moves, so whoever switches the
 * tool off during a drag has to call cancelAll().
 */
#include "features/camera/live_view_cover_overlay.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ivro {

namespace {
bool usable(QSizeF size) {
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 &&
           size.height() > 0;
}
} // namespace

LiveViewCoverOverlay::LiveViewCoverOverlay(LiveViewTransform* transform) : _transform(transform) {}

bool LiveViewCoverOverlay::takesInput(QSizeF size) const {
    return _transform && _transform->coverMode() && usable(size);
}

bool LiveViewCoverOverlay::pointerDown(PointerId pointer, QPointF local, QSizeF size) {
    if (!takesInput(size) || _activePointer)
        return false;
    _activePointer = pointer;
    // Set before _normalise(), which divides by it, and kept for the whole drag. In 400 x 300, a
    // drag from (300, 240) to (100, 60) spans 0.25..0.75 across and 0.2..0.8 down.
    _dragSize = size;
    _dragStart = _normalise(local);
    _dragRect.reset();
    return true;
}

bool LiveViewCoverOverlay::pointerMove(PointerId pointer, QPointF local) {
    if (_activePointer != pointer || !_dragStart || !_dragSize)
        return false;
    _dragRect = LiveViewCoverRect::spanning(*_dragStart, _normalise(local));
    return true;
}

bool LiveViewCoverOverlay::pointerUp(PointerId pointer) {
    if (_activePointer != pointer)
        return false;
    // Copied and cleared before the commit: setCoverRect() notifies synchronously, and an observer
    // asking shownRect() must get the committed cover, not the ended drag. A tap without a move
    // has no rectangle and leaves the old cover.
    const std::optional<LiveViewCoverRect> taken = _dragRect;
    _clear();
    if (taken && _transform)
        _transform->setCoverRect(*taken);
    return true;
}

bool LiveViewCoverOverlay::pointerCancel(PointerId pointer) {
    if (_activePointer != pointer)
        return false;
    _clear();
    return true;
}

void LiveViewCoverOverlay::cancelAll() {
    _clear();
}

void LiveViewCoverOverlay::_clear() {
    _activePointer.reset();
    _dragSize.reset();
    _dragStart.reset();
    _dragRect.reset();
}

QPointF LiveViewCoverOverlay::_normalise(QPointF local) const {
    return {std::clamp(local.x() / _dragSize->width(), 0.0, 1.0),
            std::clamp(local.y() / _dragSize->height(), 0.0, 1.0)};
}

std::optional<LiveViewCoverRect> LiveViewCoverOverlay::shownRect() const {
    // The old cover stays visible until the drag's first move.
    if (_dragRect)
        return _dragRect;
    return _transform ? _transform->coverRect() : std::nullopt;
}

void LiveViewCoverOverlay::paint(QPainter& painter, QSizeF size) const {
    if (!usable(size))
        return;
    const std::optional<LiveViewCoverRect> r = shownRect();
    if (!r)
        return;
    painter.fillRect(QRectF(r->left * size.width(), r->top * size.height(),
                            (r->right - r->left) * size.width(), (r->bottom - r->top) * size.height()),
                     Qt::black);
}

} // namespace ivro
