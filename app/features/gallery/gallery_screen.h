#pragma once

#include "core/media/media_library.h"
#include "features/gallery/gallery_page.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QLabel;

namespace ivro {

class ChromeFrostedPanel;
class ChromeGalleryTabs;
class ChromeSquareButton;
class GalleryTileLoader;
class MediaGrid;
class SpinningRing;

// The saved photos and videos as two tabs of square tiles on a frosted panel
// over the page below. Lists the folders after its first frame and again each
// time the preview page it opened closes; the tab choice survives reloads.
// Children: galleryTabs, galleryGrid, galleryProgress, galleryMessage.
class GalleryScreen : public QWidget {
    Q_OBJECT
public:
    GalleryScreen(GalleryPageDeps deps, bool initialPhotosTab, QWidget* parent = nullptr);
    ~GalleryScreen() override;

    bool photosTab() const { return _photosTab; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const std::vector<MediaItem>& photos() const { return _photos; }
    const std::vector<MediaItem>& videos() const { return _videos; }

    ChromeFrostedPanel* panel() const { return _panel; }
    ChromeGalleryTabs* tabs() const { return _tabs; }
    MediaGrid* grid() const { return _grid; }
    GalleryTileLoader* tileLoader() const { return _loader; }
    // The centred text shown instead of the grid (empty tab or listing error).
    QLabel* message() const { return _message; }

    // Lists both kinds again.
    void reload();
    // Opens the preview page on `item`, paging through `items` (the current tab).
    void open(const std::vector<MediaItem>& items, const MediaItem& item);

    static QString emptyText(bool photosTab);

signals:
    // A listing has finished, stored or failed.
    void reloaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _reload();
    void _render();
    void _layout();
    const MediaLibrary& _library();

    GalleryPageDeps _deps;
    std::optional<MediaLibrary> _libraryStore;
    bool _photosTab;
    std::vector<MediaItem> _photos;
    std::vector<MediaItem> _videos;
    bool _loading = true;
    std::optional<QString> _error;
    // Counts listings so a slow one cannot overwrite a newer one.
    int _reloadGeneration = 0;
    bool _firstFrameSeen = false;

    ChromeFrostedPanel* _panel;
    QWidget* _content;
    ChromeGalleryTabs* _tabs;
    ChromeSquareButton* _openFolder;
    SpinningRing* _progress;
    QLabel* _message;
    GalleryTileLoader* _loader;
    MediaGrid* _grid;
};

} // namespace ivro
