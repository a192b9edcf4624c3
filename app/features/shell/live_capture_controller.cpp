/*
 * Keeps the state of the capture menus and passes capture commands on to the attached session.
 * Each setter first drops calls that change nothing, then updates its flags and queues a
 * notification. Commands look up the host at the moment they are called and do nothing unless its
 * source is live. The host is a plain pointer that is not owned, so a session has to detach before
 * it is destroyed.
 */
#include "features/shell/live_capture_controller.h"

#include <QMetaObject>

namespace ivro {

LiveCaptureController::LiveCaptureController(QObject* parent) : LiveCaptureLink(parent) {}

void LiveCaptureController::attach(LiveCaptureHost* host) {
    // Attaching the same host again sends no notification. A different host replaces the current
    // one directly, and open menus stay as they are.
    if (host == _host)
        return;
    _host = host;
    _scheduleNotify();
}

void LiveCaptureController::detach(LiveCaptureHost* host) {
    // A late detach must not remove a successor: if B attached before A detaches, B stays. The
    // null test covers detach(nullptr) with nothing attached, which the first comparison would let
    // through.
    if (host != _host || !host)
        return;
    _host = nullptr;
    _closeCaptureMenus();
    _scheduleNotify();
}

void LiveCaptureController::hostChanged() {
    // Observers are notified even if no flag changed here, since what changed may be the state of
    // the host.
    if (!_isLive())
        _closeCaptureMenus();
    _scheduleNotify();
}

void LiveCaptureController::setGalleryOpen(bool open) {
    if (open == _galleryOpen)
        return;
    _galleryOpen = open;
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
    if (_isSavingVideo() && !open)
        return;
    if (open == _videoMenuOpen)
        return;
    _videoMenuOpen = open;
    // At most one menu is open at a time, so opening this one closes the other.
    if (open) {
        _photoMenuOpen = false;
        resetLiveView();
    }
    _scheduleNotify();
}

void LiveCaptureController::setPhotoMenuOpen(bool open) {
    // During a save this menu can be neither opened nor closed through here, whereas the video
    // menu only refuses to close.
    if (_isSavingVideo() || open == _photoMenuOpen)
        return;
    _photoMenuOpen = open;
    if (open)
        _videoMenuOpen = false;
    _scheduleNotify();
}

void LiveCaptureController::toggleVideoMenu() {
    if (_isLive() && !_isSavingVideo())
        setVideoMenuOpen(!_videoMenuOpen);
}

void LiveCaptureController::togglePhotoMenu() {
    if (_isLive() && !_isSavingVideo())
        setPhotoMenuOpen(!_photoMenuOpen);
}

void LiveCaptureController::resetLiveView() {
    if (LiveCaptureHost* host = _liveHost())
        host->resetLiveView();
}

QCoro::Task<> LiveCaptureController::takePhoto() {
    // The host is looked up before the await and not used after it, so a detach in the meantime
    // leaves no stale pointer in this coroutine.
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

void LiveCaptureController::dispose() {
    // Cleared first, so later commands find no host and do nothing.
    _host = nullptr;
    Observable::dispose();
}

void LiveCaptureController::_closeCaptureMenus() {
    // Writes the flags directly, past the saving check in setVideoMenuOpen, and leaves the
    // notification to the caller.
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
            // Checked when the task runs, because the controller may have been disposed or lost
            // its observers since it was posted.
            if (!isDisposed() && hasObservers())
                notifyObservers();
        },
        Qt::QueuedConnection);
}

LiveCaptureHost* LiveCaptureController::_liveHost() const {
    return _isLive() ? _host : nullptr;
}

} // namespace ivro
