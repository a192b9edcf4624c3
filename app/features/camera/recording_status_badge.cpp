/*
 * Draws a marker and a time text on a dark rounded ground and keeps the widget exactly as large as
 * they need. The paused flag picks the word, the marker and whether an endless animation runs,
 * whose value is the red dot's opacity. Changes that alter the text or the marker end in
 * _refresh(), which fixes the widget at sizeHint(). sizeHint() and paintEvent() must therefore use
 * the same scale, font, paddings and marker size.
 */
#include "features/camera/recording_status_badge.h"

#include "core/camera/recording_clock.h"

#include "features/chrome/chrome_glyphs.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ivro {

namespace {
constexpr double fontSize = 14;
constexpr double padX = 10;
constexpr double padY = 6;
constexpr double markerGap = 8;
constexpr double dotSize = 10;
constexpr double pauseGlyphSize = 16;
constexpr double radius = 4;
constexpr int blinkMs = 800;
constexpr double dimmest = 0.2;
const QColor recordRed = QColor::fromRgba(0xFFF44336);
const QColor pauseAmber = QColor::fromRgba(0xFFFFC107);
} // namespace

RecordingStatusBadge::RecordingStatusBadge(QWidget* parent)
    : RecordingStatusBadge(Micros{0}, false, parent) {}

RecordingStatusBadge::RecordingStatusBadge(Micros elapsed, bool paused, QWidget* parent)
    : QWidget(parent), _elapsed(elapsed), _paused(paused), _blink(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    // Clicks pass through to the widget below, so the badge does not block the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One loop is a fade up and a fade down, 800 ms each.
    _blink->setDuration(2 * blinkMs);
    // The loop starts and ends at the same value, so it repeats without a jump. In between the
    // value runs linearly: 400 ms in, it is 0.6.
    _blink->setKeyValueAt(0.0, dimmest);
    _blink->setKeyValueAt(0.5, 1.0);
    _blink->setKeyValueAt(1.0, dimmest);
    _blink->setLoopCount(-1);
    connect(_blink, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Font, paddings and marker all follow the chrome scale, so a new scale needs a new fixed size
    // and not just a repaint.
    new ChromeScaleWatcher(this, [this] { _refresh(); });
    _updateBlink();
    _refresh();
}

QString RecordingStatusBadge::formatElapsed(Micros elapsed) { return formatRecordingElapsed(elapsed); }

QString RecordingStatusBadge::text() const {
    return (_paused ? QStringLiteral("PAUSED ") : QStringLiteral("REC ")) + formatElapsed(_elapsed);
}

void RecordingStatusBadge::setElapsed(Micros elapsed) {
    if (_elapsed == elapsed)
        return;
    // The text counts in seconds while the time is in microseconds, so many updates leave it the
    // same. Comparing the texts saves measuring and laying out again for those.
    const QString before = text();
    _elapsed = elapsed;
    if (text() != before)
        _refresh();
}

void RecordingStatusBadge::setPaused(bool paused) {
    if (_paused == paused)
        return;
    _paused = paused;
    _updateBlink();
    _refresh();
}

void RecordingStatusBadge::_updateBlink() {
    if (_paused) {
        // Held at full strength: the pause glyph must read clearly.
        _blink->stop();
    } else if (_blink->state() != QAbstractAnimation::Running) {
        _blink->start();
    }
    update();
}

double RecordingStatusBadge::markerOpacity() const {
    // A stopped animation keeps its last value, which could be as low as 0.2, so it is not read
    // while paused.
    return isBlinking() ? _blink->currentValue().toDouble() : 1.0;
}

bool RecordingStatusBadge::isBlinking() const {
    return _blink->state() == QAbstractAnimation::Running;
}

void RecordingStatusBadge::_refresh() {
    updateGeometry();
    // Lets the badge grow when the text does, as from 9:59 to 10:00, even when no layout manages
    // it.
    setFixedSize(sizeHint());
    update();
}

QSize RecordingStatusBadge::sizeHint() const {
    const double s = ChromeStyle::scaleOf(this);
    const QFontMetricsF metrics(ChromeStyle::text(fontSize * s, 600));
    const double marker = (_paused ? pauseGlyphSize : dotSize) * s;
    // At scale 1 this is 38 pixels plus the text while recording (20 + 10 + 8) and 44 plus the
    // text while paused (20 + 16 + 8).
    const double width = 2 * padX * s + marker + markerGap * s + metrics.horizontalAdvance(text());
    const double height = 2 * padY * s + std::max(metrics.height(), marker);
    // toSize() rounds to the nearest pixel and may round down: 100.4 becomes 100. The extra pixel
    // keeps the end of the text from being cut.
    return QSizeF(width, height).toSize() + QSize(1, 0);
}

void RecordingStatusBadge::paintEvent(QPaintEvent*) {
    const double s = ChromeStyle::scaleOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), radius * s, radius * s);
    painter.fillPath(background, QColor(0, 0, 0, qRound(0.65 * 255)));

    const double marker = (_paused ? pauseGlyphSize : dotSize) * s;
    const QRectF markerBox(padX * s, (height() - marker) / 2, marker, marker);
    if (_paused) {
        ChromeGlyphs::paint(painter, ChromeGlyph::pause, markerBox, marker, pauseAmber);
    } else {
        // The blink's opacity must not reach the text drawn below, so it is undone with restore().
        painter.save();
        painter.setOpacity(markerOpacity());
        painter.setPen(Qt::NoPen);
        painter.setBrush(recordRed);
        painter.drawEllipse(markerBox);
        painter.restore();
    }
    // While recording at scale 1 the text starts at 28 (10 + 10 + 8). The box runs to the widget's
    // right edge, so the right padding serves as slack.
    const QRectF textBox(markerBox.right() + markerGap * s, 0, width() - markerBox.right() - markerGap * s,
                         height());
    painter.setPen(Qt::white);
    painter.setFont(ChromeStyle::text(fontSize * s, 600));
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

} // namespace ivro
