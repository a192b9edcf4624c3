#pragma once

#include "features/chrome/live_capture_link.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

namespace ivro {

// Joins the shell's capture bar to whatever live session is attached. Owned by the
// shell, UI thread only.
//
// Observers are never called from inside a change: every change posts its own
// notification to run right after the current event handler, so a session may
// attach itself while its page is being built.
class LiveCaptureController : public LiveCaptureLink {
    Q_OBJECT
public:
    explicit LiveCaptureController(QObject* parent = nullptr);

    LiveCaptureHost* host() const { return _host; }
    bool videoMenuOpen() const override { return _videoMenuOpen; }
    bool photoMenuOpen() const { return _photoMenuOpen; }
    bool galleryOpen() const override { return _galleryOpen; }
    bool mediaPreviewOpen() const { return _mediaPreviewOpen; }
    bool setupFlowChromeHidden() const { return _setupFlowChromeHidden; }

    void attach(LiveCaptureHost* host) override;
    void detach(LiveCaptureHost* host) override;
    void hostChanged() override;
    void setGalleryOpen(bool open);
    void setMediaPreviewOpen(bool open) override;
    void setSetupFlowChromeHidden(bool hidden) override;
    void setVideoMenuOpen(bool open) override;
    void setPhotoMenuOpen(bool open);
    void toggleVideoMenu();
    void togglePhotoMenu();
    void resetLiveView();

    // Complete at once doing nothing unless a live session is attached.
    QCoro::Task<> takePhoto();
    QCoro::Task<> startRecord();
    QCoro::Task<> stopRecord();
    QCoro::Task<> pauseRecord();

    // The attached session's source, or none.
    CameraSource* source() const { return _host ? _host->source() : nullptr; }

    void dispose() override;

private:
    bool _isLive() const { return _host && _host->source()->isLive(); }
    bool _isSavingVideo() const { return _host && _host->source()->isSavingVideo(); }
    void _closeCaptureMenus();
    void _scheduleNotify();
    // The host to run a capture command on: attached and live, else none.
    LiveCaptureHost* _liveHost() const;

    LiveCaptureHost* _host = nullptr;
    bool _videoMenuOpen = false;
    bool _photoMenuOpen = false;
    bool _galleryOpen = false;
    bool _mediaPreviewOpen = false;
    bool _setupFlowChromeHidden = false;
};

} // namespace ivro
