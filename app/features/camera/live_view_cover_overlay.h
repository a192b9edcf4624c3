#pragma once

#include "features/camera/live_view_transform.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include <optional>

class QPainter;

namespace ivro {

// The cover tool's drawing and its drag, in the picture's own (untransformed)
// frame: whoever shows the picture turned, mirrored or zoomed maps pointer
// positions back into that frame first. One pointer drags at a time; others are
// ignored. The rectangle is committed to the transform on release (too small ones
// are dropped there) and forgotten on cancel.
class LiveViewCoverOverlay {
public:
    using PointerId = int;

    explicit LiveViewCoverOverlay(LiveViewTransform* transform);

    // Input is taken only while the cover tool is on and `size` is usable.
    bool takesInput(QSizeF size) const;
    // Each returns whether it handled the event (and so a redraw is due).
    bool pointerDown(PointerId pointer, QPointF local, QSizeF size);
    bool pointerMove(PointerId pointer, QPointF local);
    bool pointerUp(PointerId pointer);
    bool pointerCancel(PointerId pointer);
    // Drops a drag in progress whatever its pointer (the tool was switched off).
    void cancelAll();

    // The black box over a picture of `size` at the origin: the drag in progress,
    // else the committed cover.
    void paint(QPainter& painter, QSizeF size) const;
    // The rectangle drawn now (fractions), if any.
    std::optional<LiveViewCoverRect> shownRect() const;

    std::optional<PointerId> activePointer() const { return _activePointer; }
    std::optional<LiveViewCoverRect> dragRect() const { return _dragRect; }

private:
    QPointF _normalise(QPointF local) const;
    void _clear();

    QPointer<LiveViewTransform> _transform;
    std::optional<PointerId> _activePointer;
    std::optional<QSizeF> _dragSize;
    std::optional<QPointF> _dragStart;
    std::optional<LiveViewCoverRect> _dragRect;
};

} // namespace ivro
