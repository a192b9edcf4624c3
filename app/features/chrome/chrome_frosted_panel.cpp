/*
 * Paints a frosted-glass panel from three cached images: the reduced picture of what lies behind,
 * its blurred copy, and the finished panel at full size. paintEvent() drives the chain: it
 * refreshes the backdrop if its size changed or the interval has passed, composes again if the
 * result is outdated, then copies it to the screen. An unchanged background skips both blur and
 * composition. A single-shot timer asks for another paint when an early one had to use the kept
 * backdrop.
 */
#include "features/chrome/chrome_frosted_panel.h"

#include "features/chrome/chrome_paint.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <vector>

namespace ivro {

namespace {
// The blur is computed on a reduced copy: a large-sigma blur loses nothing at a
// quarter of the resolution and costs a sixteenth.
constexpr int reduction = 4;

// A 400 x 200 panel is reduced to 100 x 50. The floor of 1 keeps a panel under 4 pixels from
// giving an empty image.
QSize reducedSize(QSize devicePixels) {
    return QSize(std::max(1, devicePixels.width() / reduction),
                 std::max(1, devicePixels.height() / reduction));
}

QPainterPath panelPath(const QRectF& rect, double radius) {
    QPainterPath path;
    const double r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}
} // namespace

ChromeFrostedPanel::ChromeFrostedPanel(QWidget* child, QWidget* parent) : ChromeChildHost(parent) {
    new ChromeScaleWatcher(this, [this] {
        _placeChild();
        update();
    });
    _refreshTimer = new QTimer(this);
    _refreshTimer->setSingleShot(true);
    // The timer only requests a paint; paintEvent() decides whether to render again.
    connect(_refreshTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setChild(child);
}

void ChromeFrostedPanel::setRefreshInterval(std::chrono::milliseconds interval) {
    _refreshInterval = interval;
    // A pending wait is shortened or extended to fit the new interval: with 60 ms gone and an
    // interval of 100 ms it fires in 40 ms, and if the interval has already passed, in 1 ms.
    if (_refreshTimer->isActive())
        _refreshTimer->start(int(std::max<qint64>(1, interval.count() - _sinceRefresh.elapsed())));
}

QSize ChromeFrostedPanel::sizeHint() const {
    return _child ? _child->sizeHint() : QSize(0, 0);
}

QSize ChromeFrostedPanel::minimumSizeHint() const {
    return _child ? _child->minimumSizeHint() : QSize(0, 0);
}

void ChromeFrostedPanel::_childChanged() {
    _placeChild();
    updateGeometry();
}

void ChromeFrostedPanel::resizeEvent(QResizeEvent*) {
    _placeChild();
}

void ChromeFrostedPanel::_placeChild() {
    if (!_child)
        return;
    _child->setGeometry(rect());
    const QPainterPath clip = panelPath(rect(), cornerRadius * ChromeStyle::scaleOf(this));
    // The child fills the whole rectangle, so the mask cuts its corners to the panel's rounding.
    _child->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

QImage ChromeFrostedPanel::renderBehind() const {
    const double dpr = devicePixelRatioF();
    QImage image((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A panel without area gives a null image, on which no painter can be opened.
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    // Lets the painter below work in logical coordinates on an image sized in device pixels.
    image.setDevicePixelRatio(dpr);

    // The chain from the window down to this panel.
    std::vector<const QWidget*> chain;
    for (const QWidget* w = this; w; w = w->isWindow() ? nullptr : w->parentWidget())
        chain.push_back(w);
    // From the window inwards, so that deeper levels paint over the ones behind them.
    std::reverse(chain.begin(), chain.end());

    QPainter painter(&image);
    // The last entry is the panel itself, which is left out: window, page and panel make two
    // levels.
    for (size_t level = 0; level + 1 < chain.size(); ++level) {
        const QWidget* ancestor = chain[level];
        const QWidget* above = chain[level + 1];
        const QPoint origin = mapTo(ancestor, QPoint(0, 0));
        const QRect area(origin, size());
        // The ancestor's own painting, without its children. Only the window
        // brings its background; a page paints one only if it fills itself.
        const QWidget::RenderFlags own =
            ancestor->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags();
        // render() puts the top left of the source region at the target offset, so the part under
        // the panel lands at the image's origin.
        const_cast<QWidget*>(ancestor)->render(&painter, QPoint(), QRegion(area), own);
        // Its children stacked below the branch that leads to this panel.
        for (QObject* object : ancestor->children()) {
            // children() is in stacking order, bottom first, so everything from this branch on
            // lies above the panel.
            if (object == above)
                break;
            auto* sibling = qobject_cast<QWidget*>(object);
            if (!sibling || sibling->isWindow() || !sibling->isVisible())
                continue;
            const QRect overlap = sibling->geometry().intersected(area);
            if (overlap.isEmpty())
                continue;
            // The target offset is relative to the panel, the source region to the sibling. With a
            // 200 x 100 panel at (100, 50) and a 50 x 50 sibling at (80, 60), the overlap starts
            // at (100, 60): it is drawn at (0, 10) from the sibling's (20, 0).
            sibling->render(&painter, overlap.topLeft() - origin,
                            QRegion(overlap.translated(-sibling->geometry().topLeft())),
                            QWidget::DrawChildren);
        }
    }
    return image;
}

void ChromeFrostedPanel::_refreshBackdrop() {
    // Makes paintEvent() return early if the rendering reaches this panel again.
    _rendering = true;
    const QImage behind = renderBehind();
    _rendering = false;
    _sinceRefresh.start();
    QImage reduced =
        behind.scaled(reducedSize(behind.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Compares the pictures before blurring. When they are equal the kept backdrop and composed
    // image stay valid, and the blur is saved.
    if (reduced == _reducedBehind && !_backdrop.isNull())
        return;
    _reducedBehind = reduced;
    // The sigma shrinks with the image: 18 becomes 4.5 at a device pixel ratio of 1 and 9 at a
    // ratio of 2.
    ChromePaint::blur(reduced, blurSigma * devicePixelRatioF() / reduction, true);
    _backdrop = std::move(reduced);
    // A null image never matches the panel's size, so the paintEvent() in progress composes again.
    _composed = QImage();
}

void ChromeFrostedPanel::_compose() {
    // Washed and outlined once per backdrop: a paint in between only copies it.
    const double dpr = devicePixelRatioF();
    _composed = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    _composed.setDevicePixelRatio(dpr);
    _composed.fill(Qt::transparent);
    QPainter painter(&_composed);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double radius = cornerRadius * ChromeStyle::scaleOf(this);
    // Half a pixel inwards, so the 1-pixel outline centred on this path is not cut off at the
    // widget's edge.
    const QPainterPath path = panelPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius);
    painter.save();
    painter.setClipPath(path);
    // Stretches the quarter-size backdrop over the whole panel; the smooth transform set above
    // keeps its pixels from showing as blocks.
    painter.drawImage(QRectF(rect()), _backdrop);
    painter.fillPath(path, QColor(255, 255, 255, qRound(0.72 * 255)));
    // Drops the clip before the outline is drawn, as it would cut away the outer half of the line.
    painter.restore();
    painter.setPen(QPen(QColor(255, 255, 255, qRound(0.35 * 255)), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void ChromeFrostedPanel::paintEvent(QPaintEvent* event) {
    // A render of the window that reaches this panel again (someone grabbing the
    // window while we paint) must not recurse.
    if (_rendering)
        return;
    const double dpr = devicePixelRatioF();
    const QSize devicePixels = (QSizeF(size()) * dpr).toSize();
    const qint64 interval = _refreshInterval.count();
    // A changed size refreshes at once, whatever the interval. Otherwise, at 250 ms, a paint 180
    // ms after the last refresh reuses the backdrop and starts the timer for the remaining 70 ms.
    if (_backdrop.size() != reducedSize(devicePixels) || !_sinceRefresh.isValid() ||
        _sinceRefresh.elapsed() >= interval) {
        // This refresh replaces the one the timer was waiting for.
        _refreshTimer->stop();
        _refreshBackdrop();
    } else if (!_refreshTimer->isActive()) {
        // What lies behind may have changed since: look again when allowed.
        _refreshTimer->start(int(std::max<qint64>(1, interval - _sinceRefresh.elapsed())));
    }
    const double scale = ChromeStyle::scaleOf(this);
    // The scale is compared separately because it changes the corner radius even when the size
    // stays the same.
    if (_composed.size() != devicePixels || _composedScale != scale) {
        _compose();
        _composedScale = scale;
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(QPointF(0, 0), _composed);
}

} // namespace ivro
