/*
 * Holds what a camera source currently offers, either a decoded image or the latest frame of a
 * video sink, and paints it fitted and centred. Source notifications run _refresh, which compares
 * the new state with the stored one; frames from a followed sink arrive directly and bypass it.
 * While a sink is set it takes precedence over the image in every picture query.
 */
#include "features/camera/live_preview.h"

#include "features/chrome/chrome_style.h"

#include <QPainter>
#include <QVideoSink>

namespace ivro {

LivePreview::LivePreview(CameraSource* source, QWidget* parent) : QWidget(parent), _source(source) {
    setAttribute(Qt::WA_NoSystemBackground);
    if (_source) {
        // Both kinds of notification may report the same change; the comparison in _refresh makes
        // the second one harmless.
        _observer = _source->addObserver([this] { _refresh(); });
        connect(_source, &CameraSource::previewChanged, this, &LivePreview::_refresh);
    }
    _refresh();
}

LivePreview::~LivePreview() {
    // The observer captures this, so it must not outlive the widget. The source may already be
    // gone, which leaves the pointer null.
    if (_source)
        _source->removeObserver(_observer);
}

void LivePreview::_refresh() {
    QImage image;
    std::optional<double> aspect;
    QString text;
    QVideoSink* sink = nullptr;
    if (_source) {
        image = _source->previewImage();
        aspect = _source->previewAspectRatio();
        text = _source->previewEmptyText();
        sink = _source->previewVideoSink();
    }
    // Compares cache keys instead of pixels, which is cheap; an identical picture in a new buffer
    // therefore counts as new.
    const bool newPicture = image.cacheKey() != _image.cacheKey() || image.isNull() != _image.isNull();
    // Losing the picture is a change to repaint, but not a new picture to count.
    if (newPicture && !image.isNull())
        ++_pictureSerial;
    bool changed = newPicture || aspect != _aspectRatio || text != _emptyText;
    if (sink != _sink) {
        _followSink(sink);
        changed = true;
    }
    _image = std::move(image);
    _aspectRatio = aspect;
    _emptyText = std::move(text);
    if (changed) {
        update();
        emit contentChanged();
    }
}

void LivePreview::_followSink(QVideoSink* sink) {
    // Frames from the previous sink would otherwise keep overwriting _frame.
    disconnect(_sinkConnection);
    _sink = sink;
    // Takes the frame the sink already holds, so the picture need not wait for the next one.
    _frame = sink ? sink->videoFrame() : QVideoFrame();
    if (!sink)
        return;
    _sinkConnection = connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        _frame = frame;
        ++_pictureSerial;
        update();
        emit contentChanged();
    });
}

bool LivePreview::hasPicture() const {
    return _sink ? _frame.isValid() : !_image.isNull();
}

QImage LivePreview::currentPicture() const {
    if (!_sink)
        return _image;
    return _frame.isValid() ? _frame.toImage() : QImage();
}

QSizeF LivePreview::_pictureSize() const {
    return _sink ? QSizeF(_frame.size()) : QSizeF(_image.size());
}

QRectF LivePreview::pictureRect() const {
    const QSizeF picture = _pictureSize();
    if (!hasPicture() || picture.isEmpty() || width() <= 0 || height() <= 0)
        return {};
    const double ratio = _aspectRatio.value_or(picture.width() / picture.height());
    // Tries full width first, then full height. At 16:9, an 800x600 widget gives 800x450 with 75
    // above and below; an 800x400 one gives about 711x400.
    QSizeF box(width(), width() / ratio);
    if (box.height() > height())
        box = QSizeF(height() * ratio, height());
    return QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
}

void LivePreview::paintPicture(QPainter& painter, const QRectF& box) const {
    const QSizeF picture = _pictureSize();
    if (!hasPicture() || picture.isEmpty())
        return;
    // Inside the stream's aspect box the picture keeps its own proportions too.
    const QSizeF fitted = picture.scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!_sink) {
        painter.drawImage(target, _image);
        return;
    }
    // Painting a video frame is not a const operation, so this const method works on a copy, which
    // shares the frame's data.
    QVideoFrame frame = _frame;
    QVideoFrame::PaintOptions options;
    options.backgroundColor = Qt::transparent;
    frame.paint(&painter, target, options);
}

void LivePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!hasPicture()) {
        if (_emptyText.isEmpty())
            return;
        painter.setPen(QColor(0x9e, 0x9e, 0x9e));
        painter.setFont(ChromeStyle::text(16 * ChromeStyle::scaleOf(this)));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, _emptyText);
        return;
    }
    paintPicture(painter, pictureRect());
}

} // namespace ivro
