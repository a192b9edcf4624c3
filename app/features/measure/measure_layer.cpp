/*
 * Lays the measuring drawing over a picture as a transparent widget and turns Qt pointer and key
 * events into calls on the overlay, which holds the shapes. Painting goes through a kept image:
 * changes raise a revision number, and the next paint redraws the image only if the revision, the
 * mapping, the source size or the pixel size differs. After that just the spans with something
 * drawn are copied to the screen. The mapping is asked for anew whenever it is needed, because the
 * picture may turn or zoom between two events.
 */
#include "features/measure/measure_layer.h"

#include "features/camera/live_view_transform_layer.h"
#include "features/measure/measure_painter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace ivro {

// Mouse tracking delivers moves without a button held, which shapes placed point by point need to
// follow the pointer. The handler runs once at the end so that cursor and pointer pass-through
// match a tool that is already active.
MeasureLayer::MeasureLayer(MeasureOverlay* overlay, MappingProvider mapping, QWidget* parent)
    : QWidget(parent), _overlay(overlay), _mapping(std::move(mapping)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    if (_overlay)
        connect(_overlay, &MeasureOverlay::changed, this, &MeasureLayer::_onOverlayChanged);
    _onOverlayChanged();
}

void MeasureLayer::setStyle(const MeasureStyle& style) {
    _style = style;
    // Without a new revision, update() would only lay down the kept drawing in the old style.
    ++_revision;
    update();
}

void MeasureLayer::setCoveredMargins(const QMargins& margins) {
    if (margins == _covered)
        return;
    _covered = margins;
    ++_revision;
    update();
}

void MeasureLayer::coverParent() {
    if (QWidget* parent = parentWidget()) {
        // The parent's resizes arrive in eventFilter, which repeats the setGeometry below for each
        // of them.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

bool MeasureLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void MeasureLayer::_onOverlayChanged() {
    const bool input = _overlay && _overlay->takesInput();
    setAttribute(Qt::WA_TransparentForMouseEvents, !input);
    setCursor(input ? Qt::CrossCursor : Qt::ArrowCursor);
    ++_revision;
    update();
}

void MeasureLayer::paintEvent(QPaintEvent* event) {
    if (!_overlay)
        return;
    const MeasureScene& scene = _overlay->scene();
    const MeasureSceneExtras extras = _overlay->extras();
    if (scene.isEmpty() && !extras.draft && !extras.calibrationLine)
        return;
    const MeasureViewMapping now = mapping();
    const QRectF visible(rect().marginsRemoved(_covered));
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // One difference is enough to make the kept drawing stale. The revision stands for shapes,
    // style and margins. _cachedRevision starts at the largest value, so the first paint that gets
    // here draws afresh.
    if (_cachedRevision != _revision || _cachedMapping != now.sourceToSurface ||
        _cachedSource != now.sourceSize || _cache.size() != pixels) {
        if (_cache.size() != pixels)
            _cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the scene is painted in widget coordinates although the image is in
        // device pixels: at ratio 2 an 800 wide widget has a 1600 wide image.
        _cache.setDevicePixelRatio(ratio);
        _cache.fill(Qt::transparent);
        QPainter cache(&_cache);
        paintMeasureScene(cache, scene, now, visible, _style, extras);
        cache.end();
        _keptTiles = _tilesWithContent(_cache);
        _cachedRevision = _revision;
        _cachedMapping = now.sourceToSurface;
        _cachedSource = now.sourceSize;
    }
    QPainter painter(this);
    // Only the parts something is drawn on are laid over the new frame.
    const QRect dirty = event->rect();
    for (const QRect& tile : _keptTiles) {
        // Spans are in device pixels, drawing targets in widget coordinates: at ratio 2 a span at
        // x 64, 128 wide, lands at x 32, 64 wide. The source rectangle is worked back from the
        // clipped part, so both show the same area.
        const QRect logical(QPointF(QPointF(tile.topLeft()) / ratio).toPoint(),
                            QSizeF(QSizeF(tile.size()) / ratio).toSize());
        const QRect part = logical.intersected(dirty);
        if (!part.isEmpty())
            painter.drawImage(part, _cache,
                              QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    }
}

QList<QRect> MeasureLayer::_tilesWithContent(const QImage& image) {
    // Tiles of 64 device pixels; the drawn ones of a row joined into one span,
    // so a full grid costs a dozen blits, not hundreds.
    constexpr int kTile = 64;
    QList<QRect> spans;
    for (int y0 = 0; y0 < image.height(); y0 += kTile) {
        const int y1 = std::min(y0 + kTile, image.height());
        std::optional<QRect> span;
        for (int x0 = 0; x0 < image.width(); x0 += kTile) {
            const int x1 = std::min(x0 + kTile, image.width());
            bool drawn = false;
            for (int y = y0; y < y1 && !drawn; ++y) {
                // Reading pixels as QRgb needs a format of 32 bits per pixel, which the cache has.
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = x0; x < x1; ++x)
                    if (qAlpha(row[x]) != 0) {
                        drawn = true;
                        break;
                    }
            }
            // A QRect made from two points includes both corners, hence the minus one: the first
            // tile covers pixels 0 to 63.
            const QRect tile(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
            if (drawn)
                span = span ? span->united(tile) : tile;
            // A span closes at the first empty tile or at the right edge. In an image 200 wide
            // with the first two tiles drawn, the empty tile at 128 closes a span of 0 to 127.
            if ((!drawn || x1 == image.width()) && span) {
                spans.append(*span);
                span.reset();
            }
        }
    }
    return spans;
}

void MeasureLayer::mousePressEvent(QMouseEvent* event) {
    if (_overlay)
        _overlay->setFreePlacement(event->modifiers() & Qt::ShiftModifier);
    if (event->button() == Qt::LeftButton && _overlay &&
        _overlay->pointerDown(event->position(), mapping())) {
        setFocus(Qt::MouseFocusReason);
        return event->accept();
    }
    QWidget::mousePressEvent(event);
}

void MeasureLayer::mouseMoveEvent(QMouseEvent* event) {
    // Shift is read on every move before the overlay acts, so pressing or releasing it during a
    // drag changes the snapping at the next move.
    if (_overlay)
        _overlay->setFreePlacement(event->modifiers() & Qt::ShiftModifier);
    if (_overlay && _overlay->pointerMove(event->position(), mapping()))
        return event->accept();
    QWidget::mouseMoveEvent(event);
}

void MeasureLayer::mouseReleaseEvent(QMouseEvent* event) {
    if (_overlay)
        _overlay->setFreePlacement(event->modifiers() & Qt::ShiftModifier);
    if (event->button() == Qt::LeftButton && _overlay && _overlay->pointerUp(event->position(), mapping()))
        return event->accept();
    QWidget::mouseReleaseEvent(event);
}

void MeasureLayer::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _overlay && _overlay->draft() &&
        _overlay->draft()->kind == MeasureShapeKind::polyline) {
        // The point goes where the double click is; when its first press placed
        // it already, the polyline drops the repeat as it ends.
        _overlay->pointerDown(event->position(), mapping());
        _overlay->finishShape();
        return event->accept();
    }
    // For other tools the second press of a fast pair counts as an ordinary one, so quick clicks
    // with the count tool are not lost.
    mousePressEvent(event);
}

void MeasureLayer::keyPressEvent(QKeyEvent* event) {
    if (!_overlay)
        return QWidget::keyPressEvent(event);
    bool handled = false;
    switch (event->key()) {
    case Qt::Key_Escape:
        handled = _overlay->cancel();
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        handled = _overlay->deleteSelected();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        handled = _overlay->finishShape();
        break;
    default:
        break;
    }
    // A key the overlay had no use for goes to the base class, which lets it travel on to the
    // parent.
    if (handled)
        return event->accept();
    QWidget::keyPressEvent(event);
}

void MeasureLayer::hideEvent(QHideEvent*) {
    // A drag cannot go on where the pointer no longer reaches.
    if (_overlay && _overlay->draft())
        _overlay->cancel();
}

MeasureViewMapping liveViewMapping(const LiveViewTransformLayer& layer, QSize source) {
    return fittedMapping(source, layer.pictureRect(), layer.pictureTransform());
}

} // namespace ivro
