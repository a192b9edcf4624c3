/*
 * Shows a player's position and duration around a slider and turns a finished drag into a seek.
 * Times from the player arrive through _fromPlayer(), those from a caller through showTime(), and
 * both end in _present(), which sets the slider and the two labels together. The _dragging flag
 * shuts both paths while the user holds the handle, so playback cannot pull it away. Sizes and the
 * slider's style sheet come from _applyScale().
 */
#include "features/gallery/video_playback_bar.h"

#include "core/platform/video_player.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace ivro {

namespace {
constexpr double labelWidth = 56;
constexpr double labelSize = 14;
constexpr double barHeight = 40;
constexpr double barRadius = 20;
constexpr double padX = 10;

QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Builds the style sheet in whole pixels, with lower limits that keep the slider usable at small
// scales. At scale 1 the groove is 4 px and the handle 16 px; the margin of -(16 - 4) / 2 = -6 px
// lets the handle stand out equally above and below the groove. The arg() calls fill the lowest
// marker left, so their order must follow the numbers in the text.
QString sliderStyle(double s) {
    const int groove = std::max(2, qRound(4 * s));
    const int handle = std::max(8, qRound(16 * s));
    return QStringLiteral(
               "QSlider { background: transparent; }"
               "QSlider::groove:horizontal { height: %1px; background: rgba(255, 255, 255, 110); "
               "border-radius: %2px; }"
               "QSlider::sub-page:horizontal { background: #FFB549; border-radius: %2px; }"
               "QSlider::handle:horizontal { background: white; width: %3px; height: %3px; margin: -%4px 0;"
               " border-radius: %5px; }"
               "QSlider::handle:horizontal:disabled { background: rgba(255, 255, 255, 120); }")
        .arg(groove)
        .arg(groove / 2)
        .arg(handle)
        .arg((handle - groove) / 2)
        .arg(handle / 2);
}
} // namespace

// Parts of a second are cut off, not rounded: 65999 ms gives 65 s and "1:05". From one hour the
// minutes are padded too, so 3725 s splits into 1, 2 and 5 and gives "1:02:05".
QString formatPlaybackTime(std::chrono::milliseconds duration) {
    const qint64 total =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 sec = total % 60;
    if (h == 0)
        return QString::number(m) + QLatin1Char(':') + twoDigits(sec);
    return QString::number(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(sec);
}

// ---------------------------------------------------------------------------

PlaybackTimeLabel::PlaybackTimeLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
}

void PlaybackTimeLabel::setText(const QString& text) {
    if (text == _text)
        return;
    _text = text;
    update();
}

void PlaybackTimeLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double s = ChromeStyle::scaleOf(this);
    const QFont font = ChromeStyle::text(labelSize * s, 600);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QFontMetricsF metrics(font);
    // The widest digit is measured anew at each paint, since the font follows the scale. Other
    // characters keep their own width: with digits of 9 px and a colon of 4 px, "1:05" takes 31 px
    // and starts at 12.5 in a 56 px box.
    double digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    auto advance = [&](QChar c) { return c.isDigit() ? digit : metrics.horizontalAdvance(c); };
    double total = 0;
    for (QChar c : _text)
        total += advance(c);
    double x = (width() - total) / 2;
    for (QChar c : _text) {
        const double w = advance(c);
        painter.drawText(QRectF(x, 0, w, height()), Qt::AlignCenter, QString(c));
        x += w;
    }
}

// ---------------------------------------------------------------------------

VideoPlaybackBar::VideoPlaybackBar(QWidget* parent)
    : QWidget(parent), _position(new PlaybackTimeLabel(this)), _duration(new PlaybackTimeLabel(this)),
      _slider(new QSlider(Qt::Horizontal, this)) {
    setObjectName(QStringLiteral("playbackBar"));
    setAttribute(Qt::WA_NoSystemBackground);
    _position->setObjectName(QStringLiteral("playbackPosition"));
    _duration->setObjectName(QStringLiteral("playbackDuration"));
    _slider->setObjectName(QStringLiteral("playbackSlider"));
    _slider->setFocusPolicy(Qt::NoFocus);
    _slider->setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->addWidget(_position);
    row->addWidget(_slider, 1);
    row->addWidget(_duration);

    // From the press on, the label follows the handle; the player is not touched until the
    // release.
    connect(_slider, &QSlider::sliderPressed, this, [this] {
        _dragging = true;
        _dragPosition = _slider->value();
        _position->setText(formatPlaybackTime(std::chrono::milliseconds(_dragPosition)));
    });
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) {
        _dragPosition = value;
        _position->setText(formatPlaybackTime(std::chrono::milliseconds(value)));
    });
    connect(_slider, &QSlider::sliderReleased, this, [this] {
        const qint64 target = _slider->value();
        // The seek comes before _dragging is cleared, so a change the player reports during the
        // call is ignored. _fromPlayer() then shows the position the player gives after the seek.
        if (_player)
            _player->seekTo(std::chrono::milliseconds(target));
        _dragging = false;
        _fromPlayer();
    });
    // _applyScale() needs the layout made above. It is called once here for the first sizes, and
    // _present(0, 0) then gives the bar its empty state: "0:00" twice and a disabled slider.
    new ChromeScaleWatcher(this, [this] { _applyScale(); });
    _applyScale();
    _present(0, 0);
}

void VideoPlaybackBar::setPlayer(VideoPlayer* player) {
    if (player == _player)
        return;
    disconnect(_playerConnection);
    _player = player;
    // With the flag still set, the _fromPlayer() below would return early and leave the previous
    // player's times on show.
    _dragging = false;
    if (player)
        _playerConnection = connect(player, &VideoPlayer::changed, this, &VideoPlaybackBar::_fromPlayer);
    _fromPlayer();
}

void VideoPlaybackBar::showTime(std::chrono::milliseconds position, std::chrono::milliseconds duration) {
    if (!_dragging)
        _present(position.count(), duration.count());
}

void VideoPlaybackBar::_fromPlayer() {
    if (_dragging)
        return;
    if (!_player) {
        _present(0, 0);
        return;
    }
    _present(_player->position().count(), _player->duration().count());
}

// The one place that writes the slider and both labels. The position is held within 0 and the
// duration: 5200 of 5000 ms shows as 5000. A duration of zero or less shows both times as "0:00"
// and turns the slider off.
void VideoPlaybackBar::_present(qint64 positionMs, qint64 durationMs) {
    const qint64 d = durationMs;
    const qint64 p = std::clamp<qint64>(positionMs, 0, std::max<qint64>(d, 0));
    _durationMs = d;
    // Setting the range and value from code must not look like user input to anything listening to
    // the slider. The blocker lasts until the method returns.
    const QSignalBlocker block(_slider);
    // Without a duration the range is 0 to 1 with the value at 0, so the disabled handle rests at
    // the left end.
    _slider->setRange(0, d <= 0 ? 1 : int(std::min<qint64>(d, INT_MAX)));
    _slider->setValue(d <= 0 ? 0 : int(p));
    _slider->setEnabled(d >= 1);
    _position->setText(formatPlaybackTime(std::chrono::milliseconds(d <= 0 ? 0 : p)));
    _duration->setText(formatPlaybackTime(std::chrono::milliseconds(std::max<qint64>(d, 0))));
}

QString VideoPlaybackBar::positionText() const {
    return _position->text();
}

QString VideoPlaybackBar::durationText() const {
    return _duration->text();
}

// Both labels get the same fixed width, so the slider between them keeps its place as the text
// changes. updateGeometry() tells a surrounding layout that sizeHint() has changed with the scale.
void VideoPlaybackBar::_applyScale() {
    const double s = ChromeStyle::scaleOf(this);
    const int label = qRound(labelWidth * s);
    _position->setFixedSize(label, qRound(barHeight * s));
    _duration->setFixedSize(label, qRound(barHeight * s));
    _slider->setStyleSheet(sliderStyle(s));
    layout()->setContentsMargins(qRound(padX * s), 0, qRound(padX * s), 0);
    layout()->setSpacing(qRound(4 * s));
    updateGeometry();
}

QSize VideoPlaybackBar::sizeHint() const {
    const double s = ChromeStyle::scaleOf(this);
    return {qRound(360 * s), qRound(barHeight * s)};
}

void VideoPlaybackBar::paintEvent(QPaintEvent*) {
    // A chip behind the bar keeps it readable over any picture and on white.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = ChromeStyle::scaleOf(this);
    QPainterPath chip;
    // The radius is held to half the height, so a bar squeezed below its usual 40 px still gets
    // plain round ends.
    const double r = std::min(barRadius * s, height() / 2.0);
    chip.addRoundedRect(QRectF(rect()), r, r);
    painter.fillPath(chip, QColor(0, 0, 0, 120));
}

} // namespace ivro
