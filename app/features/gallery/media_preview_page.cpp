#include "features/gallery/media_preview_page.h"

#include "core/platform/video_player.h"
#include "core/support/tasks.h"
#include "features/chrome/chrome_center_left_slot.h"
#include "features/chrome/chrome_center_right_slot.h"
#include "features/chrome/chrome_chip.h"
#include "features/chrome/chrome_halo_button.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/live_capture_link.h"
#include "features/chrome/page_navigator.h"
#include "features/gallery/gallery_layout.h"
#include "features/gallery/preview_measuring.h"
#include "features/gallery/preview_pager.h"
#include "features/gallery/preview_photo_cache.h"
#include "features/gallery/preview_video_page.h"
#include "features/gallery/reveal_square_button.h"
#include "features/gallery/zoomable_photo.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace ivro {

namespace {

using namespace std::chrono_literals;

const QColor green = QColor::fromRgba(0xFF9BE198);
constexpr double rowGap = 12;
constexpr double buttonSide = 56;
constexpr double buttonGlyph = 28;

// Previous / Next: arrows that point the other way in right-to-left layouts.
class PagerArrowButton : public ChromeHaloButton {
public:
    PagerArrowButton(ChromeGlyph glyph, const QString& tooltip, const char* name)
        : ChromeHaloButton(glyph, {}, tooltip, 48, 72, 24) {
        setObjectName(QLatin1String(name));
    }

protected:
    bool mirrorsGlyph() const override { return layoutDirection() == Qt::RightToLeft; }
};

constexpr auto forwardArrow = ChromeGlyph{0xe5c8}; // arrow_forward

template <typename Button> Button* rowButton(Button* button, const char* name) {
    button->setObjectName(QLatin1String(name));
    button->setSide(buttonSide);
    button->setGlyphSize(buttonGlyph);
    return button;
}

// The confirmation before a delete; true only for "Delete". The dialog belongs
// to `parent`, so it goes if the page goes first (and that answers false).
QCoro::Task<bool> confirmDelete(QWidget* parent, QString name) {
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("deleteDialog"));
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(QStringLiteral("Delete this file?"));
    box->setText(QStringLiteral("Delete this file?"));
    box->setInformativeText(name);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    confirm->setObjectName(QStringLiteral("confirmDelete"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // The answer (or the dialog going with its page) is taken from the event
    // loop through a timer of this frame, not inside the dialog's own signals.
    QTimer answered;
    answered.setSingleShot(true);
    QObject::connect(box.data(), &QDialog::finished, &answered, [&answered] { answered.start(0); });
    QObject::connect(box.data(), &QObject::destroyed, &answered, [&answered] { answered.start(0); });
    box->open();
    co_await awaitSignal(&answered, &QTimer::timeout);
    const bool confirmed = box && box->clickedButton() == confirm;
    if (box)
        box->deleteLater();
    co_return confirmed;
}

} // namespace

MediaPreviewPage::MediaPreviewPage(std::vector<MediaItem> items, int initialIndex, MediaLibrary library,
                                   GalleryPageDeps deps, QWidget* parent)
    : QWidget(parent), _items(std::move(items)), _library(std::move(library)), _deps(deps.withDefaults()),
      _photos(new PreviewPhotoCache(qint64(128) * 1024 * 1024, 2, this)), _pager(new PreviewPager(this)) {
    setObjectName(QStringLiteral("mediaPreviewPage"));
    setFocusPolicy(Qt::StrongFocus);
    _index = _items.empty() ? 0 : std::clamp(initialIndex, 0, int(_items.size()) - 1);

    // Decodes for pages far behind a fast paging are not worth their time.
    _photos->setIsWanted([this](const QString& file) {
        for (int i = _index - 1; i <= _index + 1; ++i) {
            if (i >= 0 && i < int(_items.size()) && _items[size_t(i)].file == file)
                return true;
        }
        return false;
    });

    _pager->setPageBuilder([this](int index, QWidget* parent) { return _pageAt(index, parent); });
    connect(_pager, &PreviewPager::pageChanged, this, &MediaPreviewPage::_onPageChanged);
    connect(_pager, &PreviewPager::tapped, this, [this] { _onTap(); });

    _previousButton = new PagerArrowButton(ChromeGlyph::back, QStringLiteral("Previous"), "previousButton");
    _nextButton = new PagerArrowButton(forwardArrow, QStringLiteral("Next"), "nextButton");
    new ChromeCenterLeftSlot(_previousButton, this);
    new ChromeCenterRightSlot(_nextButton, this);
    _playButton = new ChromeHaloButton(
        ChromeGlyph::play, [this] { _startOrResumePlay(); }, QStringLiteral("Play"), 72, 104, 44, 0, this);
    _playButton->setObjectName(QStringLiteral("playButton"));

    _revealButton = rowButton(new RevealSquareButton(ChromeGlyph::folderOpen, MediaExport::revealTooltip()),
                              "revealButton");
    _deleteButton = rowButton(new ChromeSquareButton(ChromeGlyph::deleteItem, QStringLiteral("Delete"), {}),
                              "deleteButton");
    _closeButton =
        rowButton(new ChromeSquareButton(ChromeGlyph::close, QStringLiteral("Close"), {}), "closeButton");
    _playPauseButton =
        rowButton(new ChromeSquareButton(ChromeGlyph::pause, QStringLiteral("Pause"), {}), "playPauseButton");
    _stopButton =
        rowButton(new ChromeSquareButton(ChromeGlyph::stop, QStringLiteral("Stop"), {}), "stopButton");
    _playPauseButton->setColor(green);
    _stopButton->setColor(green);
    _revealButton->setAction([this] { spawn(_export(), "reveal in file manager"); });
    _deleteButton->setAction([this] { spawn(_delete(), "delete media"); });
    _closeButton->setAction([this] { _onClose(); });
    _stopButton->setAction([this] { _stopPlayback(); });
    _measuring = new PreviewMeasuring(
        this, [this] { return qobject_cast<ZoomablePhoto*>(currentPageWidget()); }, _deps.configFolder);
    rowButton(_measuring->button(), "measureButton");

    auto* row = new QWidget;
    row->setAttribute(Qt::WA_NoSystemBackground);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* button : std::initializer_list<QWidget*>{_measuring->button(), _revealButton, _deleteButton,
                                                           _playPauseButton, _stopButton, _closeButton})
        rowLayout->addWidget(button);
    _bottomRow = new ChromeChip(row, this);
    _bottomRow->setObjectName(QStringLiteral("bottomRow"));

    new ChromeScaleWatcher(this, [this, rowLayout] {
        rowLayout->setSpacing(qRound(rowGap * ChromeStyle::scaleOf(this)));
        _layout();
    });

    // Photos get their decode width once the page has its window (first resize).
    _pager->reset(int(_items.size()), _index);
    _ensureVideo();
    _render();
}

MediaPreviewPage::~MediaPreviewPage() {
    _teardownVideo();
    if (_liveCapture && !_liveCapture->isDisposed())
        _liveCapture->setMediaPreviewOpen(false);
}

QString MediaPreviewPage::videoErrorText(const QString& error) {
    return QStringLiteral("Could not play this video: ") + error;
}

int MediaPreviewPage::photoDecodeWidth() const {
    const QWidget* w = window();
    return previewPhotoCacheWidth(QSizeF(w->size()), w->devicePixelRatioF());
}

bool MediaPreviewPage::_isVideoAt(int index) const {
    return index >= 0 && index < int(_items.size()) && _items[size_t(index)].kind == MediaKind::video;
}

QWidget* MediaPreviewPage::currentPageWidget() const {
    return _pager->pageWidget(_index);
}

QWidget* MediaPreviewPage::_pageAt(int index, QWidget* parent) {
    if (index < 0 || index >= int(_items.size()))
        return nullptr;
    const MediaItem& item = _items[size_t(index)];
    if (item.kind == MediaKind::photo) {
        auto* photo = new ZoomablePhoto(_photos, parent);
        if (_photoWidth > 0)
            photo->setPhoto(item.file, _photoWidth);
        return photo;
    }
    auto* page = new PreviewVideoPage(parent);
    if (index == _index) {
        page->setCurrent(true);
        page->setPlayer(_video && _video->isInitialized() ? _video.get() : nullptr);
        page->setError(_videoError);
        page->setPlaybackMode(_playbackMode);
    }
    return page;
}

void MediaPreviewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _registerLiveCapture();
    if (!_precachedOnce) {
        _precachedOnce = true;
        _precacheNearbyPhotos();
    }
    setFocus(Qt::OtherFocusReason);
}

void MediaPreviewPage::_registerLiveCapture() {
    LiveCaptureLink* controller = _deps.liveCaptureOf ? _deps.liveCaptureOf(this) : nullptr;
    if (controller == _liveCapture)
        return;
    if (_liveCapture && !_liveCapture->isDisposed())
        _liveCapture->setMediaPreviewOpen(false);
    _liveCapture = controller;
    if (controller)
        controller->setMediaPreviewOpen(true);
}

void MediaPreviewPage::_precacheNearbyPhotos() {
    if (_photoWidth <= 0)
        return;
    for (int i = _index - 1; i <= _index + 1; ++i) {
        if (i >= 0 && i < int(_items.size()) && _items[size_t(i)].kind == MediaKind::photo)
            _photos->precache(_items[size_t(i)].file, _photoWidth);
    }
}

// --- video ---------------------------------------------------------------

void MediaPreviewPage::_ensureVideo() {
    if (!_isVideoAt(_index))
        return;
    const int generation = ++_videoGeneration;
    spawn(_loadVideo(generation, _items[size_t(_index)].file), "load video");
}

QCoro::Task<> MediaPreviewPage::_loadVideo(int generation, QString file) {
    QPointer<MediaPreviewPage> self(this);
    // The player belongs to this load until it is shown; a stale load drops it.
    std::unique_ptr<VideoPlayer> player = _deps.videoPlayers(file);
    Outcome<bool> loaded;
    if (player) {
        auto initialize = player->initialize();
        loaded = co_await captureOutcome(std::move(initialize));
    } else {
        loaded.error = QStringLiteral("no video player");
    }
    if (!self)
        co_return;
    const bool current =
        generation == _videoGeneration && _index < int(_items.size()) && _items[size_t(_index)].file == file;
    if (!current)
        co_return;
    if (!loaded.ok()) {
        _videoError = videoErrorText(loaded.error);
        _render();
        co_return;
    }
    _video = std::move(player);
    connect(_video.get(), &VideoPlayer::changed, this, &MediaPreviewPage::_onVideoTick);
    _wasPlaying = _video->isPlaying();
    _render();
}

void MediaPreviewPage::_onVideoTick() {
    if (!_video)
        return;
    if (_video->isInitialized() && !_autoStopping) {
        if (_isAtPlaybackEnd())
            _reachedEnd = true;
        if (_reachedEnd && (_video->isPlaying() || _isAtPlaybackEnd())) {
            _autoStopping = true;
            spawn(_autoStopAtEnd(), "stop at the end of a video");
        }
    }
    if (_video && _video->isPlaying() != _wasPlaying) {
        _wasPlaying = _video->isPlaying();
        _render();
    }
}

bool MediaPreviewPage::_isAtPlaybackEnd() const {
    if (!_video || !_video->isInitialized())
        return false;
    if (_video->isCompleted())
        return true;
    const auto duration = _video->duration();
    const auto position = _video->position();
    if (duration.count() <= 0)
        return false;
    if (position >= duration)
        return true;
    const auto left = duration - position;
    return _video->isPlaying() && left.count() >= 0 && left <= 100ms;
}

QCoro::Task<> MediaPreviewPage::_resetPlaybackToStart() {
    QPointer<MediaPreviewPage> self(this);
    VideoPlayer* player = _video.get();
    if (!player)
        co_return;
    QPointer<VideoPlayer> guard(player);
    player->pause();
    player->seekTo(0ms);
    player->pause();
    // Some backends report "playing" for a moment after a seek at the end.
    co_await QCoro::sleepFor(50ms);
    if (!self || !guard || _video.get() != player)
        co_return;
    player->pause();
    _wasPlaying = player->isPlaying();
    _playbackMode = true;
    _render();
}

QCoro::Task<> MediaPreviewPage::_autoStopAtEnd() {
    QPointer<MediaPreviewPage> self(this);
    try {
        auto reset = _resetPlaybackToStart();
        co_await std::move(reset);
    } catch (...) {
        qWarning().noquote() << "[Preview] returning to the start failed:" << currentExceptionText();
    }
    if (self)
        _autoStopping = false;
}

void MediaPreviewPage::_startOrResumePlay() {
    if (!_video || !_video->isInitialized())
        return;
    _reachedEnd = false;
    _autoStopping = false;
    if (_isAtPlaybackEnd())
        _video->seekTo(0ms);
    _video->play();
    _playbackMode = true;
    _render();
}

void MediaPreviewPage::_pausePlayback() {
    if (!_video || !_video->isInitialized())
        return;
    _video->pause();
    _render();
}

void MediaPreviewPage::_stopPlayback() {
    if (!_video || !_video->isInitialized())
        return;
    _reachedEnd = false;
    _autoStopping = false;
    spawn(_resetPlaybackToStart(), "stop video");
}

void MediaPreviewPage::_teardownVideo() {
    _videoError.reset();
    _wasPlaying = false;
    _playbackMode = false;
    _reachedEnd = false;
    _autoStopping = false;
    if (auto* page = qobject_cast<PreviewVideoPage*>(currentPageWidget()))
        page->setPlayer(nullptr);
    if (_video) {
        disconnect(_video.get(), nullptr, this, nullptr);
        _video.reset();
    }
}

void MediaPreviewPage::_onTap() {
    if (!_video || !_video->isInitialized() || !_isVideoAt(_index))
        return;
    if (_playbackMode && _video->isPlaying())
        _pausePlayback();
    else
        _startOrResumePlay();
}

// --- paging and closing ---------------------------------------------------

void MediaPreviewPage::_goNext() {
    if (_playbackMode || _index >= int(_items.size()) - 1)
        return;
    _pager->animateToPage(_pager->currentPage() + 1);
}

void MediaPreviewPage::_goPrevious() {
    if (_playbackMode || _index <= 0)
        return;
    _pager->animateToPage(_pager->currentPage() - 1);
}

void MediaPreviewPage::_onPageChanged(int index) {
    if (index < 0 || index >= int(_items.size()) || index == _index)
        return;
    _teardownVideo();
    _measuring->setOpen(false);
    if (auto* old = qobject_cast<PreviewVideoPage*>(currentPageWidget()))
        old->setCurrent(false);
    _index = index;
    _playbackMode = false;
    _precacheNearbyPhotos();
    _ensureVideo();
    _render();
}

void MediaPreviewPage::_onClose() {
    if (_playbackMode) {
        if (_video && _video->isInitialized())
            _video->pause();
        _playbackMode = false;
        _render();
        return;
    }
    _closePage();
}

void MediaPreviewPage::_closePage() {
    emit closeRequested();
    if (PageNavigator* stack = PageNavigator::of(this)) {
        if (stack->top() == this)
            stack->pop();
        return;
    }
    hide();
    deleteLater();
}

void MediaPreviewPage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        _goPrevious();
        return;
    case Qt::Key_Right:
        _goNext();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// --- delete and reveal ------------------------------------------------------

QCoro::Task<> MediaPreviewPage::_delete() {
    if (_items.empty() || _deleting)
        co_return;
    QPointer<MediaPreviewPage> self(this);
    const MediaItem item = _items[size_t(_index)];
    _deleting = true;
    auto ask = confirmDelete(this, item.name());
    const bool confirmed = co_await std::move(ask);
    if (!self)
        co_return;
    _deleting = false;
    // The dialog is modal, but the list is checked again all the same.
    const auto at = std::find(_items.begin(), _items.end(), item);
    if (!confirmed || at == _items.end())
        co_return;
    const int position = int(at - _items.begin());
    const bool wasLast = position == int(_items.size()) - 1;
    auto removal = _library.deleteItem(item);
    const Outcome<bool> removed = co_await captureOutcome(std::move(removal));
    if (!self)
        co_return;
    if (!removed.ok()) {
        showChromeSnackBar(this, removed.error);
        co_return;
    }
    _teardownVideo();
    showChromeSnackBar(this, QStringLiteral("Deleted"));
    if (_items.size() == 1) {
        _items.clear();
        _pager->reset(0, 0);
        _render();
        _closePage();
        co_return;
    }
    if (wasLast) {
        _items.pop_back();
        _index = int(_items.size()) - 1;
    } else {
        _items.erase(_items.begin() + position);
        _index = std::min(position, int(_items.size()) - 1);
    }
    _pager->reset(int(_items.size()), _index);
    _render();
    _precacheNearbyPhotos();
    _ensureVideo();
}

MediaExport& MediaPreviewPage::_exporter() {
    if (!_exporterStore)
        _exporterStore.emplace(_deps.fileReveal);
    return *_exporterStore;
}

QCoro::Task<> MediaPreviewPage::_export() {
    if (_exporting || _items.empty())
        co_return;
    QPointer<MediaPreviewPage> self(this);
    const MediaItem item = _items[size_t(_index)];
    _exporting = true;
    _render();
    auto reveal = _exporter().exportItem(item);
    const Outcome<MediaExportKind> outcome = co_await captureOutcome(std::move(reveal));
    if (!self)
        co_return;
    _exporting = false;
    showChromeSnackBar(this, outcome.ok() ? MediaExport::revealedMessage() : outcome.error);
    _render();
}

// --- drawing ----------------------------------------------------------------

void MediaPreviewPage::_render() {
    const bool empty = _items.empty();
    const bool video = _isVideoAt(_index);
    const bool loaded = _video && _video->isInitialized();
    const bool playing = loaded && _video->isPlaying();
    const bool playback = _playbackMode;

    _pager->setLocked(playback);

    _previousButton->setVisible(!empty && !playback);
    _previousButton->setAction(_index > 0 ? ChromeAction([this] { _goPrevious(); }) : ChromeAction());
    _nextButton->setVisible(!empty && !playback);
    _nextButton->setAction(_index < int(_items.size()) - 1 ? ChromeAction([this] { _goNext(); })
                                                           : ChromeAction());
    _playButton->setVisible(video && !playback && loaded && !playing);

    const bool browsingRow = !(video && playback);
    _measuring->button()->setVisible(!empty && !video);
    _revealButton->setVisible(!empty && browsingRow);
    _revealButton->setBusy(_exporting);
    _revealButton->setAction([this] { spawn(_export(), "reveal in file manager"); });
    _deleteButton->setVisible(!empty && browsingRow);
    _deleteButton->setAction(_exporting ? ChromeAction()
                                        : ChromeAction([this] { spawn(_delete(), "delete media"); }));
    _closeButton->setAction(browsingRow && _exporting ? ChromeAction()
                                                      : ChromeAction([this] { _onClose(); }));
    _playPauseButton->setVisible(video && playback);
    _playPauseButton->setGlyph(playing ? ChromeGlyph::pause : ChromeGlyph::play);
    _playPauseButton->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    _playPauseButton->setAction(playing ? ChromeAction([this] { _pausePlayback(); })
                                        : ChromeAction([this] { _startOrResumePlay(); }));
    _stopButton->setVisible(video && playback);
    _bottomRow->setVisible(!empty);

    if (auto* page = qobject_cast<PreviewVideoPage*>(currentPageWidget())) {
        page->setCurrent(true);
        page->setPlayer(loaded ? _video.get() : nullptr);
        page->setError(_videoError);
        page->setPlaybackMode(playback);
    }
    _layout();
}

void MediaPreviewPage::_layout() {
    _pager->setGeometry(rect());
    _pager->lower();
    const QSize play = _playButton->sizeHint();
    _playButton->setGeometry(QRect(rect().center() - QPoint(play.width() / 2, play.height() / 2), play));
    _bottomRow->adjustSize();
    const QSize row = _bottomRow->sizeHint();
    const int bottom = height() - qRound(ChromeStyle::captureBarBottomPaddingOf(this));
    _bottomRow->setGeometry((width() - row.width()) / 2, bottom - row.height(), row.width(), row.height());
    _bottomRow->raise();
    _measuring->layout(bottom - row.height());
}

void MediaPreviewPage::resizeEvent(QResizeEvent*) {
    const int width = photoDecodeWidth();
    if (width != _photoWidth) {
        _photoWidth = width;
        for (int i = _index - 1; i <= _index + 1; ++i) {
            if (auto* photo = qobject_cast<ZoomablePhoto*>(_pager->pageWidget(i)))
                photo->setPhoto(_items[size_t(i)].file, _photoWidth);
        }
    }
    _layout();
}

void MediaPreviewPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::white);
}

} // namespace ivro
