/*
 * Stands between the shell's capture bar and the attached session: it forwards capture commands
 * and state queries to the host and keeps the open or closed state of menus, gallery and preview
 * itself. Setters return early when nothing changes and otherwise end in _scheduleNotify, which
 * tells observers later from the event loop. A host attaches itself, calls hostChanged when its
 * state moves, and must detach before it is destroyed, because the pointer kept here is neither
 * owned nor guarded.
 */
#include "features/shell/live_capture_controller.h"

#include <QMetaObject>

namespace ivro {

LiveCaptureController::LiveCaptureController(QObject* parent) : Observable(parent) {}

// A new host simply takes the place of the old one, with no detach needed in between.
void LiveCaptureController::attach(LiveCaptureHost* host) {
    if (host == _host)
        return;
    _host = host;
    _scheduleNotify();
}

// A host that has already been replaced may still detach late; the comparison keeps it from
// disconnecting its successor.
void LiveCaptureController::detach(LiveCaptureHost* host) {
    if (host != _host || !host)
        return;
    _host = nullptr;
    _closeCaptureMenus();
    _scheduleNotify();
}

// The host's state is not cached here, so observers are notified each time and read the new values
// through the queries below.
void LiveCaptureController::hostChanged() {
    if (!isLive())
        _closeCaptureMenus();
    _scheduleNotify();
}

void LiveCaptureController::setGalleryOpen(bool open) {
    if (open == _galleryOpen)
        return;
    _galleryOpen = open;
    // Closing the gallery does not bring back the menus that opening it closed.
    if (open)
        _closeCaptureMenus();
    _scheduleNotify();
}

void LiveCaptureController::setMediaPreviewOpen(bool open) {
    if (open == _mediaPreviewOpen)
        return;
    _mediaPreviewOpen = open;
    _scheduleNotify();
}

void LiveCaptureController::setSetupFlowChromeHidden(bool hidden) {
    if (hidden == _setupFlowChromeHidden)
        return;
    _setupFlowChromeHidden = hidden;
    _scheduleNotify();
}

void LiveCaptureController::setVideoMenuOpen(bool open) {
    // While a video is written its row stays open: Stop was pressed there.
    if (isSavingVideo() && !open)
        return;
    if (open == _videoMenuOpen)
        return;
    _videoMenuOpen = open;
    // Opening one menu closes the other, so these setters never leave both open.
    if (open) {
        _photoMenuOpen = false;
        resetLiveView();
    }
    _scheduleNotify();
}

void LiveCaptureController::setPhotoMenuOpen(bool open) {
    // Refused in both directions during a save, since opening the photo menu would close the video
    // row.
    if (isSavingVideo() || open == _photoMenuOpen)
        return;
    _photoMenuOpen = open;
    if (open)
        _videoMenuOpen = false;
    _scheduleNotify();
}

void LiveCaptureController::toggleVideoMenu() {
    if (isLive() && !isSavingVideo())
        setVideoMenuOpen(!_videoMenuOpen);
}

void LiveCaptureController::togglePhotoMenu() {
    if (isLive() && !isSavingVideo())
        setPhotoMenuOpen(!_photoMenuOpen);
}

void LiveCaptureController::resetLiveView() {
    if (LiveCaptureHost* host = _liveHost())
        host->resetLiveView();
}

QCoro::Task<> LiveCaptureController::takePhoto() {
    if (LiveCaptureHost* host = _liveHost())
        co_await host->takePhoto();
}

QCoro::Task<> LiveCaptureController::startRecord() {
    if (LiveCaptureHost* host = _liveHost())
        co_await host->startRecord();
}

QCoro::Task<> LiveCaptureController::stopRecord() {
    if (LiveCaptureHost* host = _liveHost())
        co_await host->stopRecord();
}

QCoro::Task<> LiveCaptureController::pauseRecord() {
    if (LiveCaptureHost* host = _liveHost())
        co_await host->pauseRecord();
}

// Without a host each of these answers false, so callers need no null check of their own.
bool LiveCaptureController::isLive() const { return _host && _host->isLive(); }
bool LiveCaptureController::isBusy() const { return _host && _host->isBusy(); }
bool LiveCaptureController::isRecording() const { return _host && _host->isRecording(); }
bool LiveCaptureController::isRecordingPaused() const { return _host && _host->isRecordingPaused(); }
bool LiveCaptureController::isSavingVideo() const { return _host && _host->isSavingVideo(); }
bool LiveCaptureController::canCapturePhoto() const { return _host && _host->canCapturePhoto(); }
bool LiveCaptureController::supportsVideoRecording() const { return _host && _host->supportsVideoRecording(); }
bool LiveCaptureController::supportsPauseRecording() const { return _host && _host->supportsPauseRecording(); }

std::optional<double> LiveCaptureController::videoSaveProgress() const {
    return _host ? _host->videoSaveProgress() : std::nullopt;
}

void LiveCaptureController::dispose() {
    // Cleared first, so that queries made from here on find no host.
    _host = nullptr;
    Observable::dispose();
}

// Does not notify by itself: each caller schedules one notification that covers the menus and its
// own change.
void LiveCaptureController::_closeCaptureMenus() {
    if (_videoMenuOpen || _photoMenuOpen) {
        _videoMenuOpen = false;
        _photoMenuOpen = false;
    }
}

void LiveCaptureController::_scheduleNotify() {
    // One posted task per change, no coalescing. Posting to ourselves means a
    // controller deleted before the task runs takes its pending tasks with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked when the task runs, because disposal or the last observer's departure may
            // come after posting.
            if (!isDisposed() && hasObservers())
                notifyObservers();
        },
        Qt::QueuedConnection);
}

LiveCaptureHost* LiveCaptureController::_liveHost() const { return isLive() ? _host : nullptr; }

} // namespace ivro
