/*
 * Shows one photo in a white card that shrinks and grows, reading the file on a worker thread and
 * painting from the decoded image. A new path, or a frame that has outgrown the last read, starts
 * a load; its result returns to the UI thread through a future watcher and is dropped if a newer
 * load has begun. Widget size, shadow and painting all derive from the photo's stated size, the
 * window width, the chrome scale and _cardScale, so _cardScale must be updated before _applySize
 * runs.
 */
#include "features/camera/captured_photo_preview.h"

#include "core/media/photo_format.h"
#include "features/chrome/chrome_glyphs.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_shadow.h"
#include "features/chrome/chrome_style.h"

#include <QEasingCurve>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace ivro {

namespace {
// Lengths here are logical units at full card size; they are multiplied by the chrome scale where
// they are used.
constexpr double border = 10;
constexpr double cardRadius = 12;
constexpr double pictureRadius = 2;
constexpr double shrunkScale = 0.5;
constexpr int scaleMs = 200;
constexpr double brokenGlyphSize = 40;
// Also fills the frame while the first picture is still being read.
const QColor brokenFill = QColor::fromRgba(0xFFE8E8E8);

// The usual ease-in-out curve, cubic (0.42, 0) (0.58, 1).
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// Both sizes are needed because the image may be decoded smaller than the file, while painting
// limits itself by the file's size.
struct LoadedPicture {
    QImage image;
    // The file's own pixel size; the picture is never drawn larger.
    QSize natural;
};

// Reads the photo no larger than `box` (device pixels); runs off the UI thread.
LoadedPicture readScaled(const QString& path, QSize box) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Decoding straight to the smaller size avoids holding the full picture: a 4000x3000 file for
    // a 600x450 box is read at 600x450. When the format does not report its size beforehand, the
    // file is read whole.
    if (size.isValid() && box.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    LoadedPicture loaded{reader.read(), size};
    // The second decoder gets its turn when the image reader fails. Bounding by the box first
    // prevents enlargement: a 300x200 picture in a 600x450 box stays 300x200.
    if (loaded.image.isNull()) {
        const QImage full = decodePhotoFileOrNull(path);
        loaded = {box.isValid() && !full.isNull()
                      ? full.scaled(full.size().boundedTo(box), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      : full,
                  full.size()};
    }
    if (!loaded.image.isNull()) {
        // QPainter draws this format fastest, and converting here keeps the cost off the UI
        // thread.
        loaded.image.convertTo(QImage::Format_ARGB32_Premultiplied);
        // Without a reported size no scaled read was requested, so the decoded size is the file's
        // own.
        if (!loaded.natural.isValid())
            loaded.natural = loaded.image.size();
    }
    return loaded;
}

// indexOf sees only a layout's direct items, so nested layouts are searched in turn. Items that
// are widgets or spacers yield a null layout, which ends the recursion.
bool layoutContains(QLayout* layout, QWidget* widget) {
    if (!layout)
        return false;
    if (layout->indexOf(widget) >= 0)
        return true;
    for (int i = 0; i < layout->count(); ++i) {
        if (layoutContains(layout->itemAt(i)->layout(), widget))
            return true;
    }
    return false;
}
} // namespace

CapturedPhotoPreview::CapturedPhotoPreview(QWidget* parent)
    : QWidget(parent), _scaleAnimation(new QVariantAnimation(this)), _shadow(new ChromeShadow(this)) {
    setObjectName(QStringLiteral("capturedPhotoPreview"));
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _scaleAnimation->setDuration(scaleMs);
    _scaleAnimation->setEasingCurve(easeInOut());
    connect(_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _cardScale = value.toDouble();
        _applySize();
    });
    new ChromeScaleWatcher(this, [this] {
        _applySize();
        // A larger window wants a sharper picture.
        const QSize wanted = (frameSize() * devicePixelRatioF()).toSize();
        // Only growth in either direction causes a new read; a smaller frame reuses the picture it
        // has. After a read for 400x300, a wanted 600x450 loads again, while going back to 400x300
        // does not. A file that failed is not retried here.
        if (!_path.isEmpty() && !_broken &&
            (wanted.width() > _loadedFor.width() || wanted.height() > _loadedFor.height()))
            _load();
    });
    _updateToolTip();
    _applySize();
}

CapturedPhotoPreview::CapturedPhotoPreview(const QString& path, QSize size, bool shrunk,
                                           std::function<void()> onTap, QWidget* parent)
    : CapturedPhotoPreview(parent) {
    _shrunk = shrunk;
    // Set directly, without animation, and before setPhoto, so the first size computed is already
    // the shrunk one.
    _cardScale = shrunk ? shrunkScale : 1.0;
    _onTap = std::move(onTap);
    _updateToolTip();
    setPhoto(path, size);
}

void CapturedPhotoPreview::setPhoto(const QString& path, QSize size) {
    const bool samePath = path == _path;
    _path = path;
    _photoSize = size;
    _applySize();
    // Repeating the same path only updates the size, unless there is no picture, no recorded
    // failure and no load under way.
    if (!samePath || (_picture.isNull() && !_broken && !isLoading()))
        _load();
}

void CapturedPhotoPreview::setShrunk(bool shrunk) {
    if (_shrunk == shrunk)
        return;
    _shrunk = shrunk;
    _updateToolTip();
    _scaleAnimation->stop();
    // Starting from the current scale lets a change of mind midway turn round without a jump: at
    // 0.7 on the way down, the card grows from 0.7 back to 1.
    _scaleAnimation->setStartValue(_cardScale);
    _scaleAnimation->setEndValue(shrunk ? shrunkScale : 1.0);
    _scaleAnimation->start();
}

void CapturedPhotoPreview::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
}

void CapturedPhotoPreview::_updateToolTip() {
    setToolTip(_shrunk ? QStringLiteral("Enlarge photo preview") : QStringLiteral("Shrink photo preview"));
}

QSizeF CapturedPhotoPreview::frameSize() const {
    const double maxWidth = window()->width() / 3.0;
    return ChromeStyle::capturedPhotoPreviewFrameSize(_photoSize.height(), _photoSize.width(), maxWidth);
}

QSizeF CapturedPhotoPreview::cardSize() const {
    // The border counts on both sides: at chrome scale 1 a 400x300 frame gives a 420x320 card.
    const double b = 2 * border * ChromeStyle::scaleOf(this);
    const QSizeF frame = frameSize();
    return {frame.width() + b, frame.height() + b};
}

QSize CapturedPhotoPreview::sizeHint() const {
    const QSizeF card = cardSize() * _cardScale;
    // Rounds up so the card is not cut off, while the tiny subtraction stops floating-point noise
    // from adding a pixel: 210.0000001 gives 210, not 211.
    return QSize(qCeil(card.width() - 1e-6), qCeil(card.height() - 1e-6));
}

bool CapturedPhotoPreview::_managedByLayout() const {
    return parentWidget() &&
           layoutContains(parentWidget()->layout(), const_cast<CapturedPhotoPreview*>(this));
}

void CapturedPhotoPreview::_applySize() {
    const QSize size = sizeHint();
    // A layout decides the position itself, so it only needs the new fixed size and a notice that
    // the hint changed.
    if (_managedByLayout()) {
        setFixedSize(size);
        updateGeometry();
    } else if (size != this->size()) {
        // Once on screen, keep the top-right corner where it is; one geometry
        // change, so nothing ever sees the corner elsewhere.
        const QRect old = geometry();
        // With x 780 and width 420 the right edge is 1200; shrinking to 210 moves x to 990 and
        // keeps that edge. Before the widget is shown, x stays as its owner set it.
        const int left = isVisible() ? old.x() + old.width() - size.width() : old.x();
        // The earlier setFixedSize left minimum and maximum at the old size, which would clamp
        // setGeometry. They are opened first and fixed again afterwards.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setGeometry(left, old.y(), size.width(), size.height());
        setFixedSize(size);
    }
    const double s = ChromeStyle::scaleOf(this);
    QPainterPath card;
    // rect() is already the shrunk size, so radius, offset and blur take _cardScale here;
    // paintEvent gets the same effect by scaling the painter.
    card.addRoundedRect(QRectF(rect()), cardRadius * s * _cardScale, cardRadius * s * _cardScale);
    // Elevation 2: a short, soft shadow.
    if (_shadow)
        _shadow->setShadow(card, QColor(0, 0, 0, 70), QPointF(0, 1 * s * _cardScale), 4 * s * _cardScale);
    update();
}

void CapturedPhotoPreview::_load() {
    if (_path.isEmpty())
        return;
    // Each load takes the next number. If load 1 finishes after load 2 was started, its number no
    // longer matches and its result is discarded, so isLoading() stays true until the newest one
    // ends.
    const quint64 generation = ++_generation;
    _loadingGeneration = generation;
    const QSize box = (frameSize() * devicePixelRatioF()).toSize();
    // The watcher is a child of this widget, so no result is delivered after destruction. The
    // worker gets copies of path and box and does not touch the widget.
    auto* watcher = new QFutureWatcher<LoadedPicture>(this);
    connect(watcher, &QFutureWatcher<LoadedPicture>::finished, this, [this, watcher, generation, box] {
        watcher->deleteLater();
        // A newer photo was asked for meanwhile; its own load will answer.
        if (generation != _generation)
            return;
        _loadingGeneration = 0;
        const LoadedPicture loaded = watcher->result();
        _broken = loaded.image.isNull();
        _picture = loaded.image;
        _natural = loaded.natural;
        // Keeps the size asked for, not the size received; otherwise a photo smaller than the box
        // would seem too coarse at each scale change and be read again.
        _loadedFor = box;
        update();
        emit pictureReady();
    });
    // Set after connecting, so a read that finishes quickly cannot signal before anyone listens.
    watcher->setFuture(QtConcurrent::run(readScaled, _path, box));
}

void CapturedPhotoPreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CapturedPhotoPreview::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs a left press and a left release inside the widget; dragging out before letting
    // go cancels it.
    const bool tap =
        _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    if (!tap) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Calling a copy keeps the function alive even if the callback replaces _onTap or deletes this
    // widget; no member is used afterwards.
    auto onTap = _onTap;
    if (onTap)
        onTap();
}

void CapturedPhotoPreview::paintEvent(QPaintEvent*) {
    const double s = ChromeStyle::scaleOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Draw at full size and let the painter do the shrinking, so the whole card
    // (border, corners, picture) scales as one.
    painter.scale(_cardScale, _cardScale);
    const QSizeF card = cardSize();
    QPainterPath cardPath;
    cardPath.addRoundedRect(QRectF(QPointF(0, 0), card), cardRadius * s, cardRadius * s);
    painter.fillPath(cardPath, Qt::white);

    const QRectF frame(QPointF(border * s, border * s), frameSize());
    QPainterPath framePath;
    framePath.addRoundedRect(frame, pictureRadius * s, pictureRadius * s);
    if (_broken) {
        painter.fillPath(framePath, brokenFill);
        const double glyph = brokenGlyphSize * s;
        ChromeGlyphs::paint(painter, ChromeGlyph::brokenImage, frame, glyph, ChromeStyle::accent());
        return;
    }
    if (_picture.isNull()) {
        painter.fillPath(framePath, brokenFill);
        return;
    }
    // Scaled down to fit (never up), centred in the frame.
    QSizeF fitted = QSizeF(_natural);
    // Sized from the file's dimensions rather than the decoded image's, which depend on the device
    // pixel ratio. In a 400x300 frame, a 4000x3000 photo fills it, while a 300x200 one keeps its
    // size with 50 units free on each side.
    if (fitted.width() > frame.width() || fitted.height() > frame.height())
        fitted = fitted.scaled(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    QPainterPath clip;
    clip.addRoundedRect(target, pictureRadius * s, pictureRadius * s);
    painter.setClipPath(clip);
    painter.drawImage(target, _picture);
}

} // namespace ivro
