#pragma once

#include "core/camera/camera_source.h"
#include "features/camera/live_view_cover_overlay.h"
#include "features/camera/live_view_transform.h"

#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <optional>

namespace ivro {

class LivePreview;

// The live picture as the user has turned it: mirrored, then turned by quarter
// turns (a turned picture is laid out in the swapped box), then zoomed about the
// centre and clipped to this element. The picture is painted straight from the
// source's newest image with the painter's transform, so no frame is copied to
// be turned; frames that arrive before the last one was painted simply replace it.
// The cover is drawn inside the same transform, and pointer positions are mapped
// back through it, so the cover is kept in the picture's own frame.
class LiveViewTransformLayer : public QWidget {
    Q_OBJECT
public:
    LiveViewTransformLayer(LiveViewTransform* transform, CameraSource* source, QWidget* parent = nullptr);
    ~LiveViewTransformLayer() override;

    LivePreview* preview() const { return _preview; }
    LiveViewCoverOverlay& coverOverlay() { return _cover; }

    // The untransformed box the picture is laid out in (this element's size, or
    // its transpose after an odd number of quarter turns).
    QSizeF untransformedSize() const;
    // From the untransformed box to this element.
    QTransform pictureTransform() const;
    // Where the picture lands inside the untransformed box (empty without one).
    QRectF pictureRect() const;
    // A point of this element in the picture's own frame (pixels from the picture's
    // top-left corner), or none when the transform cannot be undone.
    std::optional<QPointF> toPicture(QPointF local) const;
    // Frames painted since the element was made.
    quint64 paintedFrames() const { return _paintedFrames; }
    // Paints that showed a picture not painted before (the rest repaint one already shown).
    quint64 newPicturesPainted() const { return _newPicturesPainted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _onTransformChanged();
    void _layoutPreview();

    QPointer<LiveViewTransform> _transform;
    ObserverId _observer = 0;
    LivePreview* _preview = nullptr;
    LiveViewCoverOverlay _cover;
    quint64 _paintedFrames = 0;
    quint64 _newPicturesPainted = 0;
    quint64 _lastPaintedSerial = 0;
};

} // namespace ivro
