#pragma once

#include "features/measure/measure_overlay.h"

#include <QImage>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QTransform>
#include <QWidget>

#include <functional>

namespace ivro {

class LiveViewTransformLayer;

// Draws a MeasureOverlay over a picture and feeds it the pointer and the keys
// (Esc cancels, Delete removes the selected shape, Enter ends a polyline). It
// covers the element that shows the picture, which says through the mapping
// where the picture's source pixels are on it right now. While no measuring
// tool is active the pointer passes through to the element below.
class MeasureLayer : public QWidget {
    Q_OBJECT
public:
    using MappingProvider = std::function<MeasureViewMapping()>;

    MeasureLayer(MeasureOverlay* overlay, MappingProvider mapping, QWidget* parent = nullptr);

    MeasureOverlay* overlay() const { return _overlay; }
    MeasureViewMapping mapping() const { return _mapping ? _mapping() : MeasureViewMapping{}; }
    void setStyle(const MeasureStyle& style);
    // Parts of the element covered by something else (a side panel): the scale
    // bar keeps out of them.
    void setCoveredMargins(const QMargins& margins);
    // Keeps this layer over the whole of its parent as the parent resizes.
    void coverParent();
    const MeasureStyle& style() const { return _style; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _onOverlayChanged();
    // The tiles of `image` (device pixels) that hold anything drawn.
    static QList<QRect> _tilesWithContent(const QImage& image);

    QPointer<MeasureOverlay> _overlay;
    MappingProvider _mapping;
    MeasureStyle _style;
    QMargins _covered;
    // The drawing kept between frames: the overlay changes far less often than
    // the live picture under it, so a new frame only lays the kept one over.
    QImage _cache;
    quint64 _revision = 0;
    quint64 _cachedRevision = ~quint64(0);
    QTransform _cachedMapping;
    QSize _cachedSource;
    QList<QRect> _keptTiles;
};

// The mapping of a live picture of `source` pixels shown by `layer`, turned,
// mirrored and zoomed as the layer shows it, in the layer's own coordinates.
MeasureViewMapping liveViewMapping(const LiveViewTransformLayer& layer, QSize source);

} // namespace ivro
