/*
 * Shows one video page: a camera glyph while it is not current, otherwise the picture, an error
 * text or a spinning ring. The setters store what they are given and call _sync, which chooses and
 * places the child widgets, while paintEvent draws the glyph or the frame beneath them. A new
 * frame only repaints; other player changes go through _sync.
 */
#include "features/gallery/preview_video_page.h"

#include "core/platform/video_player.h"
#include "features/chrome/chrome_glyphs.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/spinning_ring.h"
#include "features/gallery/gallery_layout.h"
#include "features/gallery/video_playback_bar.h"

#include <QLabel>
#include <QPainter>

namespace ivro {

namespace {
constexpr double iconSize = 64;
constexpr double ringSide = 48;
constexpr int errorPadding = 24;
} // namespace

PreviewVideoPage::PreviewVideoPage(QWidget* parent)
    : QWidget(parent), _errorLabel(new QLabel(this)),
      _ring(new SpinningRing(ringSide, 4, ChromeStyle::accent(), false, this)),
      _bar(new VideoPlaybackBar(this)) {
    setObjectName(QStringLiteral("previewVideoPage"));
    setAttribute(Qt::WA_NoSystemBackground);
    _errorLabel->setObjectName(QStringLiteral("videoError"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    // Clicks on the text go to this page, which leaves them to its parent, so they act as on the
    // rest of the page.
    _errorLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _errorLabel->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 190); background: transparent;"));
    new ChromeScaleWatcher(this, [this] { _sync(); });
    _sync();
}

void PreviewVideoPage::setCurrent(bool current) {
    if (current == _current)
        return;
    _current = current;
    _sync();
}

void PreviewVideoPage::setPlayer(VideoPlayer* player) {
    if (player == _player)
        return;
    // Without this the former player would keep repainting the page. On the first call both
    // connections are empty and nothing happens.
    disconnect(_frameConnection);
    disconnect(_changeConnection);
    _player = player;
    if (player) {
        _frameConnection = connect(player, &VideoPlayer::frameChanged, this, qOverload<>(&QWidget::update));
        // The aspect ratio may become known with the first picture.
        _changeConnection = connect(player, &VideoPlayer::changed, this, &PreviewVideoPage::_sync);
    }
    _bar->setPlayer(player);
    _sync();
}

void PreviewVideoPage::setError(const std::optional<QString>& error) {
    _error = error;
    _sync();
}

void PreviewVideoPage::setPlaybackMode(bool playbackMode) {
    _playbackMode = playbackMode;
    _sync();
}

// Empty unless the page is current and its player initialized, which paintEvent uses as its test
// for a picture. A fitted size of 800 by 450 in a page of 1000 by 700 starts at (100, 125).
QRectF PreviewVideoPage::videoRect() const {
    if (!_current || !_player || !_player->isInitialized())
        return {};
    const QSizeF fitted = fittedVideoSize(QSizeF(size()), _player->aspectRatio());
    return {QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

void PreviewVideoPage::_sync() {
    const bool loaded = _current && _player && _player->isInitialized();
    // A loaded video hides an earlier error, which stays stored.
    const bool showError = _current && !loaded && _error.has_value();
    _errorLabel->setVisible(showError);
    if (showError) {
        const double s = ChromeStyle::scaleOf(this);
        _errorLabel->setFont(ChromeStyle::text(16 * s));
        _errorLabel->setText(*_error);
        _errorLabel->setGeometry(rect().adjusted(errorPadding, errorPadding, -errorPadding, -errorPadding));
    }
    _ring->setVisible(_current && !loaded && !_error);
    _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);

    _bar->setVisible(loaded && _playbackMode);
    if (loaded && _playbackMode) {
        const QRectF video = videoRect();
        // For a video 800 wide on a page 1000 wide, the bar is 640 wide and starts at x 180.
        const int barWidth = qRound(0.8 * video.width());
        const int barHeight = _bar->sizeHint().height();
        const int bottom = height() - qRound(ChromeStyle::captureBarClearanceOf(this));
        _bar->setGeometry((width() - barWidth) / 2, bottom - barHeight, barWidth, barHeight);
        _bar->raise();
    }
    update();
}

void PreviewVideoPage::resizeEvent(QResizeEvent*) {
    _sync();
}

void PreviewVideoPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!_current) {
        ChromeGlyphs::paint(painter, ChromeGlyph::videoCamera, rect(), iconSize, QColor(0, 0, 0, 110));
        return;
    }
    const QRectF video = videoRect();
    // While loading or failed, the ring or the label shows alone. This also keeps the lines below
    // from using a player that is not there.
    if (video.isEmpty())
        return;
    const QImage frame = _player->currentFrame();
    // Initialized but without a picture yet, so black holds its place.
    if (frame.isNull()) {
        painter.fillRect(video, Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(video, frame);
}

} // namespace ivro
