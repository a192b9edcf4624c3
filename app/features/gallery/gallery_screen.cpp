/*
 * Lists the saved media and shows it as a tabbed grid that opens a preview. The first paint queues
 * a reload; _reload fetches photos, then videos, and stores both or an error. _render turns that
 * state and the chosen tab into one visible thing, the ring, the message or the grid, and ends in
 * _layout for the geometry. Activating a tile goes through open, and closing the preview leads
 * back to reload.
 */
#include "features/gallery/gallery_screen.h"

#include "core/support/errors.h"
#include "core/support/tasks.h"
#include "features/chrome/chrome_frosted_panel.h"
#include "features/chrome/chrome_gallery_tabs.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/page_navigator.h"
#include "features/chrome/spinning_ring.h"
#include "features/gallery/gallery_tile_loader.h"
#include "features/gallery/media_grid.h"
#include "features/gallery/media_preview_page.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace ivro {

namespace {
constexpr double panelSide = 16;
constexpr double panelTop = 12;
constexpr double tabsGap = 16;
constexpr double messageSize = 16;
constexpr double progressSide = 36;
constexpr double progressStroke = 3.5;
} // namespace

GalleryScreen::GalleryScreen(GalleryPageDeps deps, bool initialPhotosTab, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _photosTab(initialPhotosTab) {
    setObjectName(QStringLiteral("galleryScreen"));
    setAttribute(Qt::WA_NoSystemBackground);

    _content = new QWidget;
    _content->setAttribute(Qt::WA_NoSystemBackground);
    _panel = new ChromeFrostedPanel(_content, this);
    _panel->setObjectName(QStringLiteral("galleryPanel"));

    _tabs = new ChromeGalleryTabs(_photosTab, _content);
    connect(_tabs, &ChromeGalleryTabs::tabSelected, this, [this](bool photosTab) {
        _photosTab = photosTab;
        if (_deps.tabChosen)
            _deps.tabChosen(photosTab);
        _render();
    });

    _openFolder = new ChromeSquareButton(
        ChromeGlyph::folderOpen, QStringLiteral("Open captures folder"),
        [this] {
            // Keeps an exception from travelling into Qt's event handling; the user sees its text
            // instead. That includes the one an empty openFolder throws when the screen was built
            // without withDefaults.
            try {
                _deps.openFolder(_deps.capturePaths.rootPath());
            } catch (...) {
                showChromeSnackBar(this, currentExceptionText());
            }
        },
        _content);
    _openFolder->setObjectName(QStringLiteral("openCapturesFolder"));
    _openFolder->setSide(44);

    _progress = new SpinningRing(progressSide, progressStroke, ChromeStyle::accent(), true, _content);
    _progress->setObjectName(QStringLiteral("galleryProgress"));

    _message = new QLabel(_content);
    _message->setObjectName(QStringLiteral("galleryMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 160); background: transparent;"));

    _loader = new GalleryTileLoader(_library(), this);
    _grid = new MediaGrid(_loader, _content);
    // The grid and the loader have different parents, so the loader may still ask after the grid
    // is gone; the QPointer then answers that no tile is wanted.
    _loader->setIsWanted([grid = QPointer<MediaGrid>(_grid)](const QString& file) {
        return grid && grid->isTileVisible(file);
    });
    connect(_loader, &GalleryTileLoader::tileChanged, _grid, &MediaGrid::refreshTile);
    // The list is picked when the tile is activated, not when this is connected, so it matches the
    // tab then showing.
    connect(_grid, &MediaGrid::itemActivated, this,
            [this](const MediaItem& item) { open(_photosTab ? _photos : _videos, item); });

    new ChromeScaleWatcher(this, [this] { _layout(); });
    // _loading starts out true, so this first pass shows the ring until the listing queued by the
    // first paint is done.
    _render();
}

GalleryScreen::~GalleryScreen() = default;

QString GalleryScreen::emptyText(bool photosTab) {
    return photosTab ? QStringLiteral("No photos yet.") : QStringLiteral("No videos yet.");
}

const MediaLibrary& GalleryScreen::_library() {
    if (!_libraryStore)
        _libraryStore.emplace(_deps.capturePaths);
    return *_libraryStore;
}

void GalleryScreen::paintEvent(QPaintEvent*) {
    // The folders are listed once the screen has been drawn, so opening it never
    // waits for the disk.
    if (_firstFrameSeen)
        return;
    _firstFrameSeen = true;
    // With this screen as the receiver, the call is dropped if the screen is destroyed before the
    // timer fires.
    QTimer::singleShot(0, this, &GalleryScreen::reload);
}

void GalleryScreen::reload() {
    spawn(_reload(), "gallery listing");
}

QCoro::Task<> GalleryScreen::_reload() {
    QPointer<GalleryScreen> self(this);
    // Each listing remembers its own number. If listing 2 starts while listing 1 waits for the
    // disk, listing 1 finds 1 != 2 on its return and leaves without storing, rendering or
    // emitting; _loading stays true until listing 2 ends.
    const int generation = ++_reloadGeneration;
    _loading = true;
    _error.reset();
    _render();
    // A copy in the coroutine's frame: the screen's own library goes with the screen, which may
    // happen during a wait.
    const MediaLibrary library = _library();
    std::optional<QString> failure;
    std::vector<MediaItem> photos;
    std::vector<MediaItem> videos;
    try {
        auto photosTask = library.list(MediaKind::photo);
        photos = co_await std::move(photosTask);
        auto videosTask = library.list(MediaKind::video);
        videos = co_await std::move(videosTask);
    } catch (...) {
        // Only noted here, since members may not be touched until the screen is known to be alive.
        failure = currentExceptionText();
    }
    if (!self || generation != _reloadGeneration)
        co_return;
    // Both lists change together or not at all: if the videos fail after the photos were read, the
    // new photos are dropped and the lists of the last good listing stay behind the error.
    if (failure) {
        _error = failure;
    } else {
        _photos = std::move(photos);
        _videos = std::move(videos);
    }
    _loading = false;
    _render();
    emit reloaded();
}

void GalleryScreen::_render() {
    _tabs->setCounts(int(_photos.size()), int(_videos.size()));
    _tabs->setPhotosTab(_photosTab);
    const std::vector<MediaItem>& items = _photosTab ? _photos : _videos;
    // Loading outranks an error, and an error outranks an empty list; the grid shows only when
    // none of the three applies.
    const bool showGrid = !_loading && !_error && !items.empty();
    _progress->setVisible(_loading);
    if (_loading) {
        _message->hide();
    } else if (_error) {
        _message->setText(*_error);
        _message->show();
    } else if (items.empty()) {
        _message->setText(emptyText(_photosTab));
        _message->show();
    } else {
        _message->hide();
    }
    // A reload that found the same files leaves the grid's items alone.
    if (showGrid && _grid->items() != items)
        _grid->setItems(items);
    _grid->setVisible(showGrid);
    // The keyboard goes to the tiles whenever they are (re)shown: arrows move
    // between them, Enter opens one.
    QWidget* focus = QApplication::focusWidget();
    if (showGrid && (!focus || !_grid->isAncestorOf(focus)))
        _grid->setFocus(Qt::OtherFocusReason);
    _layout();
}

void GalleryScreen::resizeEvent(QResizeEvent*) {
    _layout();
}

void GalleryScreen::_layout() {
    const double s = ChromeStyle::scaleOf(this);
    // The panel ends 16·s below the line where the capture bar's padding begins. At scale 1,
    // height 800 and a padding of 100, bottom is 84 and the panel runs from 12 to 716.
    const double bottom = ChromeStyle::captureBarBottomPaddingOf(this) - panelSide * s;
    const QRect panelRect =
        QRectF(panelSide * s, panelTop * s, width() - 2 * panelSide * s, height() - panelTop * s - bottom)
            .toRect();
    _panel->setGeometry(panelRect.isValid() ? panelRect : QRect());

    // The panel lays its content out when it gets its size, which a hidden
    // panel does later: take the size from the panel's rectangle.
    const int w = std::max(0, panelRect.width());
    const int h = std::max(0, panelRect.height());
    const QSize tabsSize = _tabs->sizeHint();
    const int tabsTop = qRound(tabsGap * s);
    _tabs->setGeometry((w - tabsSize.width()) / 2, tabsTop, tabsSize.width(), tabsSize.height());
    _openFolder->move(w - _openFolder->width() - qRound(tabsGap * s),
                      tabsTop + (tabsSize.height() - _openFolder->height()) / 2);
    // From here on positions are relative to the panel's content. With tabs 40 high at scale 1 the
    // area starts at 16 + 40 + 16 = 72.
    const int areaTop = tabsTop + tabsSize.height() + qRound(tabsGap * s);
    const int areaBottom = h - qRound(ChromeStyle::galleryFooterClearanceOf(this));
    // In a short window the footer clearance can reach above areaTop; the height then becomes 0,
    // not negative.
    const QRect area(0, areaTop, w, std::max(0, areaBottom - areaTop));

    _grid->setGeometry(area);
    const QSize ring = _progress->sizeHint();
    _progress->setGeometry(QRect(area.center() - QPoint(ring.width() / 2, ring.height() / 2), ring));
    _message->setFont(ChromeStyle::text(messageSize * s));
    _message->setGeometry(area.adjusted(qRound(24 * s), 0, -qRound(24 * s), 0));
}

void GalleryScreen::open(const std::vector<MediaItem>& items, const MediaItem& item) {
    // Matched by file path. An item that is not in the list opens the first one.
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const MediaItem& i) { return i.file == item.file; });
    const int index = found == items.end() ? 0 : int(found - items.begin());
    auto* page = new MediaPreviewPage(items, index, _library(), _deps);
    QPointer<GalleryScreen> self(this);
    // The preview can outlive this screen, so the callback checks before it reloads.
    auto reloadAfter = [self] {
        if (self)
            self->reload();
    };
    if (PageNavigator* stack = PageNavigator::of(this)) {
        stack->push(
            page,
            {.name = QStringLiteral("/preview"), .opaque = true, .fade = true, .onRemoved = reloadAfter});
    } else {
        // Outside a page stack (a bare screen) the page covers our window.
        page->setParent(window());
        page->setGeometry(window()->rect());
        page->show();
        page->raise();
        connect(page, &QObject::destroyed, this, reloadAfter);
    }
    page->setFocus(Qt::OtherFocusReason);
}

} // namespace ivro
