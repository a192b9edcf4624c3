/*
 * Shows a decoded photo from the cache and lets the user zoom and pan it. setPhoto() and the
 * cache's finished() signal both lead to _take(), which picks up the picture or the failure.
 * Wheel, native gesture and pinch input all go through zoomAt(), while drags move _offset
 * directly; _clampOffset() then limits the result. Painting derives the picture's place from _zoom
 * and _offset through pictureRect().
 */
#include "features/gallery/zoomable_photo.h"

#include "features/chrome/chrome_glyphs.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/spinning_ring.h"
#include "features/gallery/preview_photo_cache.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ivro {

namespace {
constexpr double brokenIconSize = 64;
constexpr double ringSide = 48;
// One wheel notch (120 units) zooms by a quarter.
constexpr double zoomPerNotch = 1.25;
} // namespace

ZoomablePhoto::ZoomablePhoto(PreviewPhotoCache* cache, QWidget* parent)
    : QWidget(parent), _cache(cache),
      _ring(new SpinningRing(ringSide, 4, ChromeStyle::accent(), false, this)) {
    setObjectName(QStringLiteral("zoomablePhoto"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    if (_cache)
        connect(_cache, &PreviewPhotoCache::finished, this, [this](const QString& file, int width) {
            // The cache also reports other files and widths; only the pair this widget currently
            // asks for counts.
            if (file == _file && width == _decodeWidth)
                _take();
        });
    _syncRing();
}

void ZoomablePhoto::setPhoto(const QString& file, int decodeWidth) {
    if (file == _file && decodeWidth == _decodeWidth)
        return;
    const bool sameFile = file == _file;
    _file = file;
    _decodeWidth = decodeWidth;
    // Another decode width of the same file keeps the zoom and the pan, so a sharper or smaller
    // decode can replace the picture in place.
    if (!sameFile) {
        _zoom = 1.0;
        _offset = {};
    }
    _take();
}

void ZoomablePhoto::_take() {
    if (!_cache)
        return;
    const QImage image = _cache->image(_file, _decodeWidth);
    if (!image.isNull()) {
        _image = image;
        _broken = false;
    } else if (_cache->hasFailed(_file, _decodeWidth)) {
        _image = QImage();
        _broken = true;
    } else {
        // Still decoding: the previous picture stays until this one is there.
        return;
    }
    _syncRing();
    update();
    emit pictureChanged();
}

// The ring is not in a layout, so it is centred by hand here, also after each resize. It needs
// _image and _broken to be up to date.
void ZoomablePhoto::_syncRing() {
    _ring->setVisible(_image.isNull() && !_broken);
    _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);
}

QRectF ZoomablePhoto::pictureRect() const {
    if (_image.isNull())
        return {};
    // In a 400 x 300 view an 800 x 400 photo fits as 400 x 200 at (0, 50). At zoom 2 with offset
    // (-200, -150) it is drawn at (-200, -50), 800 x 400 in size.
    const QSizeF fitted = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF base(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    return QRectF(_offset + base.topLeft() * _zoom, base.size() * _zoom);
}

void ZoomablePhoto::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (_broken) {
        ChromeGlyphs::paint(painter, ChromeGlyph::brokenImage, rect(), brokenIconSize, QColor(0, 0, 0, 110));
        return;
    }
    if (_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), _image);
}

void ZoomablePhoto::resizeEvent(QResizeEvent*) {
    _clampOffset();
    _syncRing();
}

void ZoomablePhoto::zoomAt(double zoom, QPointF anchor) {
    const double next = std::clamp(zoom, 1.0, maxZoom);
    // The page point under the anchor stays under it.
    const QPointF pagePoint = (anchor - _offset) / _zoom;
    _zoom = next;
    _offset = anchor - pagePoint * _zoom;
    _clampOffset();
    update();
}

// The limits are those of the zoomed page, not of the picture in it: a 400 px wide view at zoom 2
// allows x from -400 to 0. They depend on the view's size, so a resize has to apply them again.
void ZoomablePhoto::_clampOffset() {
    // The zoomed page always covers the view: no panning past its edges.
    const double minX = width() * (1 - _zoom);
    const double minY = height() * (1 - _zoom);
    _offset.setX(std::clamp(_offset.x(), std::min(minX, 0.0), 0.0));
    _offset.setY(std::clamp(_offset.y(), std::min(minY, 0.0), 0.0));
    if (_zoom <= 1.0)
        _offset = {};
}

void ZoomablePhoto::wheelEvent(QWheelEvent* event) {
    if (_image.isNull()) {
        event->ignore();
        return;
    }
    // Fractions of a notch work as well: 60 units give half a notch and a factor of about 1.12.
    // One notch back multiplies by 0.8 and undoes 1.25. A purely horizontal turn is left to the
    // parent.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    zoomAt(_zoom * std::pow(zoomPerNotch, notches), event->position());
    event->accept();
}

bool ZoomablePhoto::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && !_image.isNull()) {
            // The gesture's value is the change since the last event, so 0.1 multiplies the
            // current zoom by 1.1.
            zoomAt(_zoom * (1.0 + gesture->value()), gesture->position());
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // scaleFactor() is also relative to the previous step, which is why it multiplies
            // _zoom. The pinch centre is in screen coordinates and zoomAt() expects the widget's
            // own.
            if (!_image.isNull() && (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged))
                zoomAt(_zoom * pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
            return true;
        }
    }
    // Everything else must go to the base class, which calls the paint, mouse and wheel handlers.
    return QWidget::event(event);
}

void ZoomablePhoto::mousePressEvent(QMouseEvent* event) {
    // Unzoomed, the drag belongs to the pager.
    if (!isZoomed() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _panning = true;
    _panFrom = event->position();
    event->accept();
}

void ZoomablePhoto::mouseMoveEvent(QMouseEvent* event) {
    if (!_panning) {
        event->ignore();
        return;
    }
    // Moves by the step since the last event, not since the press. After a drag beyond the limit,
    // turning back therefore moves the picture at once.
    _offset += event->position() - _panFrom;
    _panFrom = event->position();
    _clampOffset();
    update();
}

void ZoomablePhoto::mouseReleaseEvent(QMouseEvent* event) {
    if (!_panning) {
        event->ignore();
        return;
    }
    _panning = false;
}

} // namespace ivro
