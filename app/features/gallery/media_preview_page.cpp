/*
 * Shows the gallery's items one at a time, with paging, zoomable photos, video playback and a row
 * of buttons to reveal, delete or close. The item list and _index say what is shown; the pager
 * builds its pages through _pageAt and reports page changes to _onPageChanged. Button and page
 * state is derived in _render, which runs after playback changes, paging, deleting and exporting.
 * The video player belongs to the current page only, so it has to be taken from that page before
 * _index moves on. Deleting and revealing are coroutines that check the page still exists after
 * each wait.
 */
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
#include "features/gallery/delete_confirmation.h"
#include "features/gallery/gallery_layout.h"
#include "features/gallery/media_mime_data.h"
#include "features/gallery/pager_arrow_button.h"
#include "features/gallery/preview_measuring.h"
#include "features/gallery/preview_pager.h"
#include "features/gallery/preview_photo_cache.h"
#include "features/gallery/preview_video_page.h"
#include "features/gallery/preview_video_playback.h"
#include "features/gallery/reveal_square_button.h"
#include "features/gallery/zoomable_photo.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace ivro {

namespace {

using namespace std::chrono_literals;

const QColor green = QColor::fromRgba(0xFF9BE198);
// Sizes at scale 1. The gap is multiplied by the scale in this page, while the button sizes are
// passed on to the buttons as they are.
constexpr double rowGap = 12;
constexpr double buttonSide = 56;
constexpr double buttonGlyph = 28;

constexpr auto forwardArrow = ChromeGlyph{0xe5c8}; // arrow_forward

// Returns the pointer in its own type, so a button can be created, set up and assigned to its
// member in one expression.
template <typename Button> Button* rowButton(Button* button, const char* name) {
    button->setObjectName(QLatin1String(name));
    button->setSide(buttonSide);
    button->setGlyphSize(buttonGlyph);
    return button;
}

} // namespace

MediaPreviewPage::MediaPreviewPage(std::vector<MediaItem> items, int initialIndex, MediaLibrary library,
                                   GalleryPageDeps deps, QWidget* parent)
    : QWidget(parent), _items(std::move(items)), _library(std::move(library)), _deps(deps.withDefaults()),
      _playback(new PreviewVideoPlayback(_deps.videoPlayers, this)),
      _photos(new PreviewPhotoCache(qint64(128) * 1024 * 1024, 2, this)), _pager(new PreviewPager(this)) {
    // Code that starts, pauses or stops the video need not update the buttons itself: the change
    // comes back through this signal.
    connect(_playback, &PreviewVideoPlayback::changed, this, &MediaPreviewPage::_render);
    setObjectName(QStringLiteral("mediaPreviewPage"));
    setFocusPolicy(Qt::StrongFocus);
    // An index out of range is pulled to the nearest item, so 9 with four items becomes 3. With an
    // empty list it is 0, which is no valid position, so _items must be checked before it is
    // indexed.
    _index = _items.empty() ? 0 : std::clamp(initialIndex, 0, int(_items.size()) - 1);

    // Decodes for pages far behind a fast paging are not worth their time.
    _photos->setIsWanted([this](const QString& file) {
        // The current item and its two neighbours are wanted, the same range that
        // _precacheNearbyPhotos asks for. The lambda reads _index when called, so the answer
        // follows the paging.
        for (int i = _index - 1; i <= _index + 1; ++i) {
            if (i >= 0 && i < int(_items.size()) && _items[size_t(i)].file == file)
                return true;
        }
        return false;
    });

    // The builder has to be set before the reset at the end of the constructor, which gives the
    // pager its item count and start page.
    _pager->setPageBuilder([this](int index, QWidget* parent) { return _pageAt(index, parent); });
    connect(_pager, &PreviewPager::pageChanged, this, &MediaPreviewPage::_onPageChanged);
    connect(_pager, &PreviewPager::tapped, this, [this] { _onTap(); });
    connect(_pager, &PreviewPager::dragOutStarted, this,
            [this] { dragMediaOut(_pager, _items[size_t(_index)]); });

    _previousButton = new PagerArrowButton(ChromeGlyph::back, QStringLiteral("Previous"), "previousButton");
    _nextButton = new PagerArrowButton(forwardArrow, QStringLiteral("Next"), "nextButton");
    new ChromeCenterLeftSlot(_previousButton, this);
    new ChromeCenterRightSlot(_nextButton, this);
    _playButton = new ChromeHaloButton(
        ChromeGlyph::play, [this] { _playback->play(); }, QStringLiteral("Play"), 72, 104, 44, 0, this);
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
    // Reveal, Delete and Close get their actions again in each _render, which may take them away
    // during an export. Stop is set only here, and the play and pause button gets its action only
    // in _render.
    _revealButton->setAction([this] { spawn(_export(), "reveal in file manager"); });
    _deleteButton->setAction([this] { spawn(_delete(), "delete media"); });
    _closeButton->setAction([this] { _onClose(); });
    _stopButton->setAction([this] { _playback->stop(); });
    _measuring = new PreviewMeasuring(this, _deps.configFolder);
    rowButton(_measuring->button(), "measureButton");

    auto* row = new QWidget;
    row->setAttribute(Qt::WA_NoSystemBackground);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // This is the order from left to right. The playback buttons share the row with the browsing
    // ones, and _render chooses which of them show.
    for (QWidget* button : std::initializer_list<QWidget*>{_measuring->button(), _revealButton, _deleteButton,
                                                           _playPauseButton, _stopButton, _closeButton})
        rowLayout->addWidget(button);
    _bottomRow = new ChromeChip(row, this);
    _bottomRow->setObjectName(QStringLiteral("bottomRow"));
    _bottomRow->setProperty(ChromeStyle::keepMessagesClearProperty, true);

    // The gap is rounded to whole pixels: 12 at scale 1.25 gives 15. The new spacing changes the
    // row's width, so the page is laid out again.
    new ChromeScaleWatcher(this, [this, rowLayout] {
        rowLayout->setSpacing(qRound(rowGap * ChromeStyle::scaleOf(this)));
        _layout();
    });

    // Photos get their decode width once the page has its window (first resize).
    _pager->reset(int(_items.size()), _index);
    // The video is loaded after the pager has its pages, and _render then brings the current page
    // and the buttons in line with the playback state.
    _ensureVideo();
    _render();
}

MediaPreviewPage::~MediaPreviewPage() {
    // The page widget gives up the player here, while the child widgets still exist; QWidget
    // deletes them only after this destructor body.
    _teardownVideo();
    if (_liveCapture && !_liveCapture->isDisposed())
        _liveCapture->setMediaPreviewOpen(false);
}

bool MediaPreviewPage::playbackMode() const {
    return _playback->playbackMode();
}

VideoPlayer* MediaPreviewPage::video() const {
    return _playback->player();
}

const std::optional<QString>& MediaPreviewPage::videoError() const {
    return _playback->error();
}

// Measured on the window, not on this page, and with its pixel ratio, so a photo is decoded for
// physical pixels.
int MediaPreviewPage::photoDecodeWidth() const {
    const QWidget* w = window();
    return previewPhotoCacheWidth(QSizeF(w->size()), w->devicePixelRatioF());
}

// The range check makes this false for an empty list, so callers can pass _index without checking
// it first.
bool MediaPreviewPage::_isVideoAt(int index) const {
    return index >= 0 && index < int(_items.size()) && _items[size_t(index)].kind == MediaKind::video;
}

QWidget* MediaPreviewPage::currentPageWidget() const {
    return _pager->pageWidget(_index);
}

// Builds the widget for one position, as a child of the given parent. Positions outside the list
// give null.
QWidget* MediaPreviewPage::_pageAt(int index, QWidget* parent) {
    if (index < 0 || index >= int(_items.size()))
        return nullptr;
    const MediaItem& item = _items[size_t(index)];
    if (item.kind == MediaKind::photo) {
        auto* photo = new ZoomablePhoto(_photos, parent);
        // Before the first resize there is no decode width. The photo then stays unset, and
        // resizeEvent gives it its file later.
        if (_photoWidth > 0)
            photo->setPhoto(item.file, _photoWidth);
        return photo;
    }
    auto* page = new PreviewVideoPage(parent);
    // Only the current page gets the player. A neighbour built in advance stays without one until
    // it becomes current and _render sets the same four values on it.
    if (index == _index) {
        page->setCurrent(true);
        page->setPlayer(_playback->isLoaded() ? _playback->player() : nullptr);
        page->setError(_playback->error());
        page->setPlaybackMode(_playback->playbackMode());
    }
    return page;
}

void MediaPreviewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _registerLiveCapture();
    // Only the first show needs this; after that, _onPageChanged and _delete load the neighbours
    // themselves.
    if (!_precachedOnce) {
        _precachedOnce = true;
        _precacheNearbyPhotos();
    }
    // Without the focus, the arrow, Delete and copy keys would not reach keyPressEvent.
    setFocus(Qt::OtherFocusReason);
}

// Tells the live capture that a preview is open. The page can be shown more than once, so an
// unchanged link returns early, and a replaced one is told that the preview has closed before the
// new one hears that it is open.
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
    // At index 0 of five items this loads 0 and 1, since -1 is out of range. Videos are skipped.
    for (int i = _index - 1; i <= _index + 1; ++i) {
        if (i >= 0 && i < int(_items.size()) && _items[size_t(i)].kind == MediaKind::photo)
            _photos->precache(_items[size_t(i)].file, _photoWidth);
    }
}

// --- video ---------------------------------------------------------------

void MediaPreviewPage::_ensureVideo() {
    // Does nothing on a photo, so callers can run it after any change of position.
    if (_isVideoAt(_index))
        _playback->load(_items[size_t(_index)].file);
}

void MediaPreviewPage::_teardownVideo() {
    // The page lets go of the player before the playback is cleared, or it would keep the pointer
    // it was given. The page is found through _index, so this must run before _index changes.
    if (auto* page = qobject_cast<PreviewVideoPage*>(currentPageWidget()))
        page->setPlayer(nullptr);
    _playback->clear();
}

void MediaPreviewPage::_onTap() {
    // Taps on a photo, or on a video that is not loaded, do nothing.
    if (!_playback->isLoaded() || !_isVideoAt(_index))
        return;
    // Pausing needs both playback mode and a running video; in any other case a tap plays.
    if (_playback->playbackMode() && _playback->isPlaying())
        _playback->pause();
    else
        _playback->play();
}

// --- paging and closing ---------------------------------------------------

void MediaPreviewPage::_goNext() {
    // Paging is off in playback mode, and the last item has no next one.
    if (_playback->playbackMode() || _index >= int(_items.size()) - 1)
        return;
    // Only the pager is moved here. _index follows when the pager reports the new page to
    // _onPageChanged.
    _pager->animateToPage(_pager->currentPage() + 1);
}

void MediaPreviewPage::_goPrevious() {
    if (_playback->playbackMode() || _index <= 0)
        return;
    _pager->animateToPage(_pager->currentPage() - 1);
}

void MediaPreviewPage::_onPageChanged(int index) {
    // A report of the page already current is ignored, so setting _index before a pager reset does
    // not tear the video down a second time.
    if (index < 0 || index >= int(_items.size()) || index == _index)
        return;
    // The order is fixed: the teardown and the old page's reset both look the page up through the
    // old _index, while precaching, loading and rendering need the new one.
    _teardownVideo();
    if (auto* old = qobject_cast<PreviewVideoPage*>(currentPageWidget()))
        old->setCurrent(false);
    _index = index;
    _precacheNearbyPhotos();
    _ensureVideo();
    _render();
}

void MediaPreviewPage::_onClose() {
    // Closing takes two steps during playback: the first leaves playback mode and returns to
    // browsing, the next closes the page.
    if (_playback->playbackMode()) {
        _playback->leavePlayback();
        _render();
        return;
    }
    _closePage();
}

void MediaPreviewPage::_closePage() {
    emit closeRequested();
    if (PageNavigator* stack = PageNavigator::of(this)) {
        // Pops only when this page is on top, so that a page opened above it is not removed in its
        // place.
        if (stack->top() == this)
            stack->pop();
        return;
    }
    hide();
    // Deletion waits for the event loop, because this can run inside a handler of one of the
    // page's own buttons or inside _delete.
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
    case Qt::Key_Delete:
        spawn(_delete(), "delete from the keyboard");
        return;
    }
    // Copy is matched through QKeySequence, so it follows the platform's shortcut.
    if (event->matches(QKeySequence::Copy) && !_items.empty())
        return copyMedia(this, _items[size_t(_index)]);
    QWidget::keyPressEvent(event);
}

// --- delete and reveal ------------------------------------------------------

QCoro::Task<> MediaPreviewPage::_delete() {
    // _deleting is set while the question is open, so holding the Delete key does not stack up
    // dialogs.
    if (_items.empty() || _deleting)
        co_return;
    // The page can be destroyed while the coroutine waits. The pointer then turns null, and no
    // member may be touched after a wait before it is checked.
    QPointer<MediaPreviewPage> self(this);
    // A copy, not a reference: paging or changes to the list during the wait must not alter which
    // item is deleted.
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
    // On failure the list and the shown page stay as they were, and only the message appears.
    if (!removed.ok()) {
        showChromeSnackBar(this, removed.error);
        co_return;
    }
    // Runs while _index still points to the deleted item's page, before the list and the index
    // change.
    _teardownVideo();
    showChromeSnackBar(this, QStringLiteral("Deleted"));
    // With the only item gone, the list is emptied and rendered first, which hides the controls,
    // and then the page closes.
    if (_items.size() == 1) {
        _items.clear();
        _pager->reset(0, 0);
        _render();
        _closePage();
        co_return;
    }
    // The item after the deleted one moves into view. Deleting position 2 of four shows the former
    // position 3, now at 2. Deleting position 3, the last, steps back to 2.
    if (wasLast) {
        _items.pop_back();
        _index = int(_items.size()) - 1;
    } else {
        _items.erase(_items.begin() + position);
        _index = std::min(position, int(_items.size()) - 1);
    }
    // The index is set before the reset, because _pageAt compares with it to decide which new page
    // is current.
    _pager->reset(int(_items.size()), _index);
    _render();
    _precacheNearbyPhotos();
    _ensureVideo();
}

MediaExport& MediaPreviewPage::_exporter() {
    // Created on first use and kept for the page's life, so the returned reference stays valid as
    // long as the page does.
    if (!_exporterStore)
        _exporterStore.emplace(_deps.fileReveal);
    return *_exporterStore;
}

QCoro::Task<> MediaPreviewPage::_export() {
    // One export at a time; a second request is ignored while the first runs.
    if (_exporting || _items.empty())
        co_return;
    QPointer<MediaPreviewPage> self(this);
    const MediaItem item = _items[size_t(_index)];
    _exporting = true;
    // Shows the busy state at once: Reveal looks busy, and Delete has no action until the render
    // at the end.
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
    // Derives each control from the current state and keeps nothing from the previous call, so it
    // can be run after any change and as often as needed.
    const bool empty = _items.empty();
    const bool video = _isVideoAt(_index);
    const bool loaded = _playback->isLoaded();
    const bool playing = _playback->isPlaying();
    const bool playback = _playback->playbackMode();

    _pager->setLocked(playback);

    _previousButton->setVisible(!empty && !playback);
    // At the ends of the list the arrow stays visible but gets an empty action. On item 0 of
    // three, Previous has none and Next has one.
    _previousButton->setAction(_index > 0 ? ChromeAction([this] { _goPrevious(); }) : ChromeAction());
    _nextButton->setVisible(!empty && !playback);
    _nextButton->setAction(_index < int(_items.size()) - 1 ? ChromeAction([this] { _goNext(); })
                                                           : ChromeAction());
    // The large button is for a loaded video that is not running, outside playback mode; in that
    // mode the row's play and pause button takes over.
    _playButton->setVisible(video && !playback && loaded && !playing);

    // The row has two sets: Reveal and Delete while browsing, play or pause and Stop during
    // playback. Close belongs to both.
    const bool browsingRow = !(video && playback);
    _revealButton->setVisible(!empty && browsingRow);
    _revealButton->setBusy(_exporting);
    _revealButton->setAction([this] { spawn(_export(), "reveal in file manager"); });
    _deleteButton->setVisible(!empty && browsingRow);
    _deleteButton->setAction(_exporting ? ChromeAction()
                                        : ChromeAction([this] { spawn(_delete(), "delete media"); }));
    // Close is off during an export only while browsing, where it would close the page. In
    // playback it merely leaves that mode, so it stays on.
    _closeButton->setAction(browsingRow && _exporting ? ChromeAction()
                                                      : ChromeAction([this] { _onClose(); }));
    _playPauseButton->setVisible(video && playback);
    _playPauseButton->setGlyph(playing ? ChromeGlyph::pause : ChromeGlyph::play);
    _playPauseButton->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    _playPauseButton->setAction(playing ? ChromeAction([this] { _playback->pause(); })
                                        : ChromeAction([this] { _playback->play(); }));
    _stopButton->setVisible(video && playback);
    _bottomRow->setVisible(!empty);

    // Brings a page that was built as a neighbour up to date now that it is current. The player is
    // passed on only once it has loaded.
    if (auto* page = qobject_cast<PreviewVideoPage*>(currentPageWidget())) {
        page->setCurrent(true);
        page->setPlayer(loaded ? _playback->player() : nullptr);
        page->setError(_playback->error());
        page->setPlaybackMode(playback);
    }
    // Showing and hiding buttons changes the row's width, so it has to be centred again.
    _layout();
}

void MediaPreviewPage::_layout() {
    _pager->setGeometry(rect());
    // The pager fills the whole page, so it goes to the back and the row is raised, or it would
    // cover the controls.
    _pager->lower();
    const QSize play = _playButton->sizeHint();
    _playButton->setGeometry(QRect(rect().center() - QPoint(play.width() / 2, play.height() / 2), play));
    _bottomRow->adjustSize();
    const QSize row = _bottomRow->sizeHint();
    const int bottom = height() - qRound(ChromeStyle::captureBarBottomPaddingOf(this));
    // The row is centred and ends above the bottom padding. In a page 1000 wide, a row of 400
    // starts at 300.
    _bottomRow->setGeometry((width() - row.width()) / 2, bottom - row.height(), row.width(), row.height());
    _bottomRow->raise();
    // The measuring tools get the row's upper edge as their lower limit.
    _measuring->layout(bottom - row.height());
}

void MediaPreviewPage::resizeEvent(QResizeEvent*) {
    const int width = photoDecodeWidth();
    // Photos are set again only when the decode width differs, so a resize that leaves it
    // unchanged costs just a layout. The first resize also lands here, because the width is still
    // unset.
    if (width != _photoWidth) {
        _photoWidth = width;
        for (int i = _index - 1; i <= _index + 1; ++i) {
            if (auto* photo = qobject_cast<ZoomablePhoto*>(_pager->pageWidget(i)))
                photo->setPhoto(_items[size_t(i)].file, _photoWidth);
        }
    }
    _layout();
}

// An opaque white ground, so that nothing beneath the page shows around a photo that does not fill
// it.
void MediaPreviewPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::white);
}

} // namespace ivro
