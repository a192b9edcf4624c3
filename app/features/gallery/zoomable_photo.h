#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace ivro {

class PreviewPhotoCache;
class SpinningRing;

// One photo of the preview page, fitted whole into the page. Wheel or pinch
// zooms between 1× (the fitted picture) and 4× around the pointer; while zoomed
// a drag pans (never past the picture's edges) instead of turning the page.
// A new photo replaces the shown one only once it is decoded; until the first
// one is, a ring spins; a photo that does not decode shows a broken picture.
class ZoomablePhoto : public QWidget {
    Q_OBJECT
public:
    ZoomablePhoto(PreviewPhotoCache* cache, QWidget* parent = nullptr);

    void setPhoto(const QString& file, int decodeWidth);
    QString file() const { return _file; }

    bool hasPicture() const { return !_image.isNull(); }
    bool isBroken() const { return _broken; }
    double zoom() const { return _zoom; }
    // Zoomed in beyond the fitted picture (by more than 1 %).
    bool isZoomed() const { return _zoom > 1.01; }
    // Zooms to `zoom` (clamped to 1..4) keeping the point under `anchor` in place.
    void zoomAt(double zoom, QPointF anchor);
    // The rectangle the picture is drawn in now.
    QRectF pictureRect() const;

    static constexpr double maxZoom = 4.0;

signals:
    void pictureChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _take();
    void _clampOffset();
    void _syncRing();

    QPointer<PreviewPhotoCache> _cache;
    QString _file;
    int _decodeWidth = 0;
    QImage _image;
    bool _broken = false;
    double _zoom = 1.0;
    // Where the top-left of the unzoomed page lands, in widget coordinates.
    QPointF _offset;
    bool _panning = false;
    QPointF _panFrom;
    SpinningRing* _ring;
};

} // namespace ivro
