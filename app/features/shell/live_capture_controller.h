#pragma once

#include "core/support/observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

namespace ivro {

// What a live session offers the shell's capture bar. The session screen
// implements it and attaches itself to the shell's controller.
class LiveCaptureHost {
public:
    virtual ~LiveCaptureHost() = default;
    virtual bool isLive() const = 0;
    virtual bool isBusy() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isRecordingPaused() const = 0;
    virtual bool isSavingVideo() const = 0;
    virtual bool canCapturePhoto() const = 0;
    virtual bool supportsVideoRecording() const = 0;
    virtual bool supportsPauseRecording() const = 0;
    virtual std::optional<double> videoSaveProgress() const = 0;
    virtual QCoro::Task<> takePhoto() = 0;
    virtual QCoro::Task<> startRecord() = 0;
    virtual QCoro::Task<> stopRecord() = 0;
    virtual QCoro::Task<> pauseRecord() = 0;
    virtual void resetLiveView() = 0;
};

// Joins the shell's capture bar to whatever live session is attached. Owned by the
// shell, UI thread only.
//
// Observers are never called from inside a change: every change posts its own
// notification to run right after the current event handler, so a session may
// attach itself while its page is being built.
class LiveCaptureController : public Observable {
    Q_OBJECT
public:
    explicit LiveCaptureController(QObject* parent = nullptr);

    LiveCaptureHost* host() const { return _host; }
    bool videoMenuOpen() const { return _videoMenuOpen; }
    bool photoMenuOpen() const { return _photoMenuOpen; }
    bool galleryOpen() const { return _galleryOpen; }
    bool mediaPreviewOpen() const { return _mediaPreviewOpen; }
    bool setupFlowChromeHidden() const { return _setupFlowChromeHidden; }

    void attach(LiveCaptureHost* host);
    void detach(LiveCaptureHost* host);
    void hostChanged();
    void setGalleryOpen(bool open);
    void setMediaPreviewOpen(bool open);
    void setSetupFlowChromeHidden(bool hidden);
    void setVideoMenuOpen(bool open);
    void setPhotoMenuOpen(bool open);
    void toggleVideoMenu();
    void togglePhotoMenu();
    void resetLiveView();

    // Complete at once doing nothing unless a live session is attached.
    QCoro::Task<> takePhoto();
    QCoro::Task<> startRecord();
    QCoro::Task<> stopRecord();
    QCoro::Task<> pauseRecord();

    bool isLive() const;
    bool isBusy() const;
    bool isRecording() const;
    bool isRecordingPaused() const;
    bool isSavingVideo() const;
    bool canCapturePhoto() const;
    bool supportsVideoRecording() const;
    bool supportsPauseRecording() const;
    std::optional<double> videoSaveProgress() const;

    void dispose() override;

private:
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
