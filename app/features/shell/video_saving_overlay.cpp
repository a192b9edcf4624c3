/*
 * Dims a parent widget and shows a centred card with a ring, a percentage and two lines of text,
 * while input to the parent's widgets is held back. Progress flows from setProgress to the ring
 * and the percentage label. Sizes are set in _applyScale, which ends in _cover; _cover also runs
 * alone when the overlay or its parent is resized. Showing the overlay installs it as an event
 * filter on the whole application, and hiding or destroying it removes that filter. The overlay
 * itself paints the dark layer and the card's background beneath the child widgets.
 */
#include "features/shell/video_saving_overlay.h"

#include "features/chrome/chrome_paint.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ivro {

namespace {
// Sizes at scale 1, multiplied by ChromeStyle::scaleOf where they are used. At scale 1.5 the ring
// is 72 wide and the vertical padding of 23.8 becomes 35.7, rounded to 36.
constexpr double cardMaxWidth = 320;
constexpr double cardPadX = 28;
constexpr double cardPadY = 0.85 * 28;
constexpr double cardRadius = 12;
constexpr double ringSize = 48;
constexpr double ringStroke = 4;

// The style sheet takes alpha as 0 to 255: 0.85 gives 216.75, so 217.
QString labelStyle(double alpha) {
    return QStringLiteral("color: rgba(255, 255, 255, %1); background: transparent;")
        .arg(qRound(alpha * 255));
}

// Decides what is held back. Paint, resize and timer events have to end in false here, or the
// covered widgets would stop updating.
bool isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Qt sends this ahead of a key press; accepting it keeps the key from triggering a shortcut.
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}
} // namespace

// The 48·s ring: determinate when the overlay knows the progress, else spinning.
class VideoSavingOverlay::ProgressRing : public QWidget {
public:
    // The animation runs a phase from 0 to 1 in 1.4 s, over and over, and schedules a repaint at
    // each change. It is created stopped; _sync decides when it runs.
    explicit ProgressRing(QWidget* parent) : QWidget(parent), _spin(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("savingProgress"));
        _spin->setStartValue(0.0);
        _spin->setEndValue(1.0);
        _spin->setDuration(1400);
        _spin->setLoopCount(-1);
        connect(_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void setValue(std::optional<double> value) {
        _value = value;
        _sync();
        update();
    }
    std::optional<double> value() const { return _value; }
    bool isSpinning() const { return _spin->state() == QAbstractAnimation::Running; }

protected:
    // For show() and hide(), isVisible() has already changed when these events arrive, so _sync
    // sees the new state.
    void showEvent(QShowEvent*) override { _sync(); }
    void hideEvent(QHideEvent*) override { _sync(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double s = ChromeStyle::scaleOf(this);
        // Clamping happens here, so value() still returns what was set. Without a value the
        // animation's phase is what moves the ring.
        ChromePaint::drawProgressRing(painter, rect(), ringStroke * s, Qt::white, QColor(255, 255, 255, 51),
                                      _value ? std::optional<double>(std::clamp(*_value, 0.0, 1.0))
                                             : std::nullopt,
                                      _spin->currentValue().toDouble());
    }

private:
    // Spins just while the value is unknown and the ring is visible, so a hidden overlay or a
    // known percentage costs no animation repaints.
    void _sync() {
        const bool spin = !_value && isVisible();
        if (spin && _spin->state() != QAbstractAnimation::Running)
            _spin->start();
        else if (!spin)
            _spin->stop();
    }
    std::optional<double> _value;
    QVariantAnimation* _spin;
};

VideoSavingOverlay::VideoSavingOverlay(QWidget* parent) : VideoSavingOverlay(std::nullopt, parent) {}

VideoSavingOverlay::VideoSavingOverlay(std::optional<double> progress, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);

    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("savingCard"));
    _card->setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QVBoxLayout(_card);
    _ring = new ProgressRing(_card);
    _percent = new QLabel(_card);
    _percent->setObjectName(QStringLiteral("savingPercent"));
    _title = new QLabel(QStringLiteral("Saving video…"), _card);
    _title->setObjectName(QStringLiteral("savingTitle"));
    _hint = new QLabel(QStringLiteral("Please wait — this can take a few seconds"), _card);
    _hint->setObjectName(QStringLiteral("savingHint"));
    _hint->setWordWrap(true);
    for (QLabel* label : {_percent, _title, _hint})
        label->setAlignment(Qt::AlignCenter);
    _percent->setStyleSheet(labelStyle(1.0));
    _title->setStyleSheet(labelStyle(1.0));
    _hint->setStyleSheet(labelStyle(0.85));
    column->addWidget(_ring, 0, Qt::AlignHCenter);
    column->addWidget(_percent);
    column->addWidget(_title);
    column->addWidget(_hint);

    // The callback touches the card, the ring and the labels, so they must exist before the
    // watcher does.
    new ChromeScaleWatcher(this, [this] { _applyScale(); });
    _watchParent();
    setProgress(progress);
    // Needed after setProgress: an unknown progress equals the initial empty state, so setProgress
    // then lays nothing out.
    _applyScale();
    _cover();
}

// ~QWidget can no longer reach this class's hideEvent, so an overlay destroyed while visible has
// to leave the application's filters here.
VideoSavingOverlay::~VideoSavingOverlay() {
    _setSwallowing(false);
}

int VideoSavingOverlay::percentOf(std::optional<double> progress) {
    // NaN is caught first because clamp would pass it through and lround has no defined result for
    // it.
    if (!progress || std::isnan(*progress))
        return 0;
    // 0.426 gives 43, 1.3 is clamped and gives 100, and 0.996 already rounds up to 100.
    return static_cast<int>(std::lround(std::clamp(*progress, 0.0, 1.0) * 100.0));
}

void VideoSavingOverlay::setProgress(std::optional<double> progress) {
    // The layout depends on whether a percentage is shown, not on its value, so going from 0.4 to
    // 0.5 just changes the text and the ring.
    const bool knownChanged = progress.has_value() != _progress.has_value();
    _progress = progress;
    _ring->setValue(progress);
    _percent->setVisible(progress.has_value());
    _percent->setText(QStringLiteral("%1%").arg(percentOf(progress)));
    if (knownChanged)
        _applyScale();
}

void VideoSavingOverlay::_applyScale() {
    const double s = ChromeStyle::scaleOf(this);
    auto* column = static_cast<QVBoxLayout*>(_card->layout());
    column->setContentsMargins(qRound(cardPadX * s), qRound(cardPadY * s), qRound(cardPadX * s),
                               qRound(cardPadY * s));
    // The gaps are top margins inside the labels instead, so a hidden percentage takes its gap
    // away with it.
    column->setSpacing(0);
    // Gaps: ring, 16, [percent, 6,] title, 8, hint.
    _ring->setFixedSize(qRound(ringSize * s), qRound(ringSize * s));
    _percent->setContentsMargins(0, qRound(16 * s), 0, 0);
    // The title follows the percentage by 6, or the ring by 16 when no percentage stands between
    // them.
    _title->setContentsMargins(0, qRound((_progress ? 6 : 16) * s), 0, 0);
    _hint->setContentsMargins(0, qRound(8 * s), 0, 0);
    _percent->setFont(ChromeStyle::text(36 * s, 700));
    _title->setFont(ChromeStyle::text(20 * s, 700));
    _hint->setFont(ChromeStyle::text(14 * s, 500));
    _card->setMaximumWidth(qRound(cardMaxWidth * s));
    // Comes last because the card's size and position follow from the margins, fonts and maximum
    // width set above.
    _cover();
}

void VideoSavingOverlay::_watchParent() {
    if (_watched == parentWidget())
        return;
    // _watched is a QPointer, so it is null if the old parent has been destroyed and there is
    // nothing to detach from.
    if (_watched)
        _watched->removeEventFilter(this);
    _watched = parentWidget();
    if (_watched)
        _watched->installEventFilter(this);
}

void VideoSavingOverlay::_cover() {
    // A changed size sends a Resize event, which leads back here through event(); the nested call
    // finds the geometry already right and goes no deeper.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    const int width = std::min(_card->maximumWidth(), std::max(0, this->width()));
    _card->setFixedWidth(width);
    _card->adjustSize();
    // The hint wraps, so the height depends on the width chosen above. The size hint stands in
    // when the layout reports no such height.
    const int height = _card->layout()->heightForWidth(width);
    _card->setFixedHeight(height > 0 ? height : _card->sizeHint().height());
    _card->move((this->width() - _card->width()) / 2, (this->height() - _card->height()) / 2);
}

bool VideoSavingOverlay::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        // Moves the resize filter to the new parent before fitting to it, then raises the overlay
        // above its new siblings.
        _watchParent();
        _cover();
        raise();
        break;
    case QEvent::Resize:
        _cover();
        break;
    default:
        // Whatever reaches the overlay itself stops here.
        if (isInputEvent(event->type())) {
            // QWidget leaves mouse and wheel events unaccepted by default, and Qt would then offer
            // them to the parent, which is what must not happen.
            event->accept();
            return true;
        }
        break;
    }
    return QWidget::event(event);
}

void VideoSavingOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _cover();
    raise();
    _setSwallowing(true);
    // Take the keyboard away from whatever had it underneath.
    setFocus(Qt::OtherFocusReason);
}

void VideoSavingOverlay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _setSwallowing(false);
}

void VideoSavingOverlay::_setSwallowing(bool on) {
    // Show and hide may repeat, so an unchanged state returns early. qApp is null once the
    // application object is gone.
    if (on == _swallowing || !qApp)
        return;
    _swallowing = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool VideoSavingOverlay::_isBehind(QObject* receiver) const {
    auto* widget = qobject_cast<QWidget*>(receiver);
    // Receivers that are not widgets, such as the window object Qt delivers to first, pass; the
    // event is caught when it goes on to a widget. An overlay without a parent covers nothing.
    if (!widget || !parentWidget())
        return false;
    if (widget == this || isAncestorOf(widget))
        return false;
    // Only what this overlay covers: its parent's subtree.
    return parentWidget() == widget || parentWidget()->isAncestorOf(widget);
}

bool VideoSavingOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The overlay filters its parent for this from construction on, shown or not. Returning false
    // lets the parent handle its own resize too.
    if (watched == _watched && watched == parentWidget() && event->type() == QEvent::Resize) {
        _cover();
        return false;
    }
    // This branch works through the application-wide filter, so it also catches events sent
    // straight to a covered widget, for example keys after the focus has moved back there.
    if (_swallowing && isVisible() && isInputEvent(event->type()) && _isBehind(watched)) {
        event->accept();
        return true;
    }
    return false;
}

void VideoSavingOverlay::paintEvent(QPaintEvent*) {
    const double s = ChromeStyle::scaleOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.62 * 255)));
    // The outline is centred on the path, so insetting by half its width keeps it inside the
    // card's geometry: at scale 2 the pen is 2 wide and the inset 1.
    const QRectF card = QRectF(_card->geometry()).adjusted(0.5 * s, 0.5 * s, -0.5 * s, -0.5 * s);
    QPainterPath path;
    path.addRoundedRect(card, cardRadius * s, cardRadius * s);
    painter.fillPath(path, QColor(0, 0, 0, qRound(0.82 * 255)));
    painter.setPen(QPen(QColor(255, 255, 255, qRound(0.22 * 255)), 1.0 * s));
    painter.drawPath(path);
}

} // namespace ivro
