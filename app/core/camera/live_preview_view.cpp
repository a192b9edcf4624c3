/*
 * Paints a camera's current picture, or a short text when there is none. Each notification from
 * the source makes _refresh() fetch the content again through the provider, and a repaint is
 * requested only if it differs. paintEvent() then draws from the stored copy, placed by
 * pictureRect().
 */
#include "core/camera/live_preview_view.h"

#include "features/shell/chrome_style.h"

#include <QPainter>

namespace ivro {

LivePreviewView::LivePreviewView(CameraSource* source, ContentProvider content, QWidget* parent)
    : QWidget(parent), _source(source), _provider(std::move(content)) {
    setAttribute(Qt::WA_NoSystemBackground);
    if (_source)
        _observer = _source->addObserver([this] { _refresh(); });
    _refresh();
}

LivePreviewView::~LivePreviewView() {
    // The observer callback captures this view, so it must not outlive it.
    if (_source)
        _source->removeObserver(_observer);
}

void LivePreviewView::_refresh() {
    PreviewContent next = _provider ? _provider() : PreviewContent{};
    // Comparing cache keys detects a new image without comparing pixels.
    const bool changed = next.image.cacheKey() != _content.image.cacheKey() ||
                         next.image.isNull() != _content.image.isNull() || next.aspectRatio != _content.aspectRatio ||
                         next.emptyText != _content.emptyText;
    _content = std::move(next);
    if (changed)
        update();
}

QRectF LivePreviewView::pictureRect() const {
    if (_content.image.isNull() || width() <= 0 || height() <= 0)
        return {};
    // Without a stream ratio the image's own is used. At 16:9, an 800x600 view gives an 800x450
    // box with 75 above and below; an 800x400 view would need 450 of height, so the box becomes
    // about 711x400.
    const double ratio = _content.aspectRatio.value_or(double(_content.image.width()) / _content.image.height());
    QSizeF box(width(), width() / ratio);
    if (box.height() > height())
        box = QSizeF(height() * ratio, height());
    return QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
}

void LivePreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (_content.image.isNull()) {
        if (_content.emptyText.isEmpty())
            return;
        painter.setPen(QColor(0x9e, 0x9e, 0x9e));
        painter.setFont(ChromeStyle::text(16 * ChromeStyle::scaleOf(this)));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, _content.emptyText);
        return;
    }
    // Inside the stream's aspect box the picture keeps its own proportions too.
    const QRectF box = pictureRect();
    // A 640x480 image in an 800x450 box becomes 600x450, centred with 100 free on each side.
    const QSizeF fitted = QSizeF(_content.image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, _content.image);
}

} // namespace ivro
