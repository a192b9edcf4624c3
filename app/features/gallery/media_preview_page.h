#pragma once

#include "core/media/media_export.h"
#include "core/media/media_library.h"
#include "features/gallery/gallery_page.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace ivro {

class ChromeChip;
class ChromeHaloButton;
class ChromeSquareButton;
class LiveCaptureLink;
class PreviewPager;
class PreviewPhotoCache;
class PreviewMeasuring;
class PreviewVideoPage;
class PreviewVideoPlayback;
class RevealSquareButton;
class VideoPlayer;
class ZoomablePhoto;

// One saved photo or video full-window on white, paging through the list of the
// gallery tab it was opened from. Photos zoom; the current video (only that one
// has a player) plays with its own controls; an item can be deleted after a
// confirmation or shown in the file manager. While the page is open the shell's
// capture bar is hidden.
//
// Controls (object names): previousButton, nextButton, playButton (the large one
// in the middle), revealButton, deleteButton, closeButton, playPauseButton,
// stopButton, measureButton; the bottom row is bottomRow; the delete
// confirmation deleteDialog. Measure opens the measuring tools on the photo shown.
class MediaPreviewPage : public QWidget {
    Q_OBJECT
public:
    MediaPreviewPage(std::vector<MediaItem> items, int initialIndex, MediaLibrary library,
                     GalleryPageDeps deps, QWidget* parent = nullptr);
    ~MediaPreviewPage() override;

    const std::vector<MediaItem>& items() const { return _items; }
    int index() const { return _index; }
    bool playbackMode() const;
    bool isExporting() const { return _exporting; }
    VideoPlayer* video() const;
    const std::optional<QString>& videoError() const;
    PreviewPager* pager() const { return _pager; }
    PreviewMeasuring* measuring() const { return _measuring; }
    // The widget of the current page (a ZoomablePhoto or a PreviewVideoPage).
    QWidget* currentPageWidget() const;

    // Photos decode at twice the window's longest side in physical pixels.
    int photoDecodeWidth() const;

signals:
    // The page asks to be closed (it is popped from its page stack, if it is in one).
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _pageAt(int index, QWidget* parent);
    void _render();
    void _layout();
    void _registerLiveCapture();
    void _precacheNearbyPhotos();
    void _ensureVideo();
    void _onClose();
    void _closePage();
    void _goNext();
    void _goPrevious();
    void _onPageChanged(int index);
    void _onTap();
    void _teardownVideo();
    QCoro::Task<> _delete();
    QCoro::Task<> _export();
    MediaExport& _exporter();
    bool _isVideoAt(int index) const;

    std::vector<MediaItem> _items;
    int _index = 0;
    MediaLibrary _library;
    GalleryPageDeps _deps;
    std::optional<MediaExport> _exporterStore;
    bool _exporting = false;
    bool _deleting = false;
    QPointer<LiveCaptureLink> _liveCapture;
    bool _precachedOnce = false;
    int _photoWidth = 0;

    PreviewVideoPlayback* _playback;
    PreviewPhotoCache* _photos;
    PreviewPager* _pager;
    ChromeHaloButton* _previousButton;
    ChromeHaloButton* _nextButton;
    ChromeHaloButton* _playButton;
    ChromeChip* _bottomRow;
    RevealSquareButton* _revealButton;
    ChromeSquareButton* _deleteButton;
    ChromeSquareButton* _closeButton;
    ChromeSquareButton* _playPauseButton;
    ChromeSquareButton* _stopButton;
    PreviewMeasuring* _measuring;
};

} // namespace ivro
