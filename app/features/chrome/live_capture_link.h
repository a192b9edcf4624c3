#pragma once

#include "core/camera/camera_source.h"
#include "core/support/observable.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace ivro {

class LiveViewTransform;

// What a live session offers the shell's capture bar. The session screen
// implements it and attaches itself to the shell's controller.
class LiveCaptureHost {
public:
    virtual ~LiveCaptureHost() = default;
    // The source the session runs, alive as long as the host; its state is what
    // the capture bar shows.
    virtual CameraSource* source() const = 0;
    virtual QCoro::Task<> takePhoto() = 0;
    virtual QCoro::Task<> startRecord() = 0;
    virtual QCoro::Task<> stopRecord() = 0;
    virtual QCoro::Task<> pauseRecord() = 0;
    virtual void resetLiveView() = 0;
    // The live picture's transform, for the keys that zoom and turn it; none
    // when the session has none.
    virtual LiveViewTransform* liveViewTransform() const { return nullptr; }
    // A series of photos (a time-lapse, a burst) is being taken: like a
    // recording, the session is not left and the window waits for its end.
    virtual bool seriesRunning() const { return false; }
    // What the capture bar says of it ("12 of 100 · next in 0:04"); empty when none.
    virtual QString seriesStatus() const { return {}; }
    // Ends the series as its Stop does; seriesRunning() turns false once its last shot is in.
    virtual void stopSeries() {}
};

// What the pages see of the shell's capture bar: a live session attaches itself
// as its host, and pages say what they cover so the bar hides or changes. The
// shell's LiveCaptureController is the one implementation; observers hear of
// every change.
class LiveCaptureLink : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    virtual void attach(LiveCaptureHost* host) = 0;
    virtual void detach(LiveCaptureHost* host) = 0;
    // The attached host's state changed.
    virtual void hostChanged() = 0;

    virtual bool galleryOpen() const = 0;
    virtual bool videoMenuOpen() const = 0;
    virtual void setVideoMenuOpen(bool open) = 0;
    virtual void setMediaPreviewOpen(bool open) = 0;
    virtual void setSetupFlowChromeHidden(bool hidden) = 0;

    // The link of the shell enclosing `widget` (or `widget` itself), or none.
    static LiveCaptureLink* of(const QWidget* widget);
    // How a shell announces its link: a property holding it, on the shell's widget.
    static constexpr const char* widgetProperty = "ivroLiveCaptureLink";
};

} // namespace ivro
