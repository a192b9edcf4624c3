#include "features/chrome/chrome_frosted_panel.h"

#include "features/chrome/chrome_paint.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QEvent>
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
    setChild(child);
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
    _child->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

QImage ChromeFrostedPanel::renderBehind() const {
    const double dpr = devicePixelRatioF();
    QImage image((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    image.setDevicePixelRatio(dpr);

    // The chain from the window down to this panel.
    std::vector<const QWidget*> chain;
    for (const QWidget* w = this; w; w = w->isWindow() ? nullptr : w->parentWidget())
        chain.push_back(w);
    std::reverse(chain.begin(), chain.end());

    QPainter painter(&image);
    for (size_t level = 0; level + 1 < chain.size(); ++level) {
        const QWidget* ancestor = chain[level];
        const QWidget* above = chain[level + 1];
        const QPoint origin = mapTo(ancestor, QPoint(0, 0));
        const QRect area(origin, size());
        // The ancestor's own painting, without its children. Only the window
        // brings its background; a page paints one only if it fills itself.
        const QWidget::RenderFlags own =
            ancestor->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags();
        const_cast<QWidget*>(ancestor)->render(&painter, QPoint(), QRegion(area), own);
        // Its children stacked below the branch that leads to this panel.
        for (QObject* object : ancestor->children()) {
            if (object == above)
                break;
            auto* sibling = qobject_cast<QWidget*>(object);
            if (!sibling || sibling->isWindow() || !sibling->isVisible())
                continue;
            const QRect overlap = sibling->geometry().intersected(area);
            if (overlap.isEmpty())
                continue;
            sibling->render(&painter, overlap.topLeft() - origin,
                            QRegion(overlap.translated(-sibling->geometry().topLeft())),
                            QWidget::DrawChildren);
        }
    }
    return image;
}

void ChromeFrostedPanel::paintEvent(QPaintEvent*) {
    // A render of the window that reaches this panel again (someone grabbing the
    // window while we paint) must not recurse.
    if (_rendering)
        return;
    const double s = ChromeStyle::scaleOf(this);
    _rendering = true;
    const QImage behind = renderBehind();
    _rendering = false;

    QImage small =
        behind.scaled(std::max(1, behind.width() / reduction), std::max(1, behind.height() / reduction),
                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ChromePaint::blur(small, blurSigma * devicePixelRatioF() / reduction, true);
    _backdrop = small.scaled(behind.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    _backdrop.setDevicePixelRatio(behind.devicePixelRatio());

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = panelPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius * s);
    painter.save();
    painter.setClipPath(path);
    painter.drawImage(QPointF(0, 0), _backdrop);
    painter.fillPath(path, QColor(255, 255, 255, qRound(0.72 * 255)));
    painter.restore();
    painter.setPen(QPen(QColor(255, 255, 255, qRound(0.35 * 255)), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

} // namespace ivro
