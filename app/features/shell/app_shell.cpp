#include "features/shell/app_shell.h"

#include "features/shell/shell_keys.h"

#include "core/support/tasks.h"
#include "features/chrome/chrome_focus_ring.h"
#include "features/chrome/chrome_style.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/page_stack.h"
#include "features/shell/source_choice_screen.h"
#include "features/shell/video_saving_overlay.h"

namespace ivro {

AppShell::AppShell(AppContextPtr app, QWidget* parent)
    : QWidget(parent), _app(app ? std::move(app) : std::make_shared<const AppContext>()) {
    ChromeFocusRing::install();
    _controller = new LiveCaptureController(this);
    new ShellKeys(this);
    // How the pages inside find it (LiveCaptureLink::of).
    setProperty(LiveCaptureLink::widgetProperty, QVariant::fromValue<QObject*>(_controller));
    _navigator = new PageStack(this);
    _navigator->push(_defaultInitialPage(), {.name = QStringLiteral("/")});
    _bar = new CaptureTriadBar(this);
    _controller->addObserver([this] {
        _render();
        _continueClose();
    });
    _render();
}

AppShell::~AppShell() {
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
    // Pages (the gallery among them) report their removal while we go; the
    // controller must not be touched after its disposal.
    _controller->dispose();
    // Deleted here rather than by QWidget's child cleanup, so removal callbacks run while the
    // members of this class still exist.
    delete _navigator;
    _navigator = nullptr;
}

namespace {
// What the attached session's source says; false without a session.
bool sourceSays(const LiveCaptureController& controller, bool (CameraSource::*state)() const) {
    const CameraSource* source = controller.source();
    return source && (source->*state)();
}

// The attached session takes a series of photos (a time-lapse, a burst).
bool seriesRuns(const LiveCaptureController& controller) {
    const LiveCaptureHost* host = controller.host();
    return host && host->seriesRunning();
}

// The walk starts at the widget itself, so a shell passed in finds itself.
const AppShell* enclosingShell(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* shell = qobject_cast<const AppShell*>(w))
            return shell;
    }
    return nullptr;
}
} // namespace

// The pointer is borrowed from the shell's shared context; a caller must not keep it beyond the
// shell's life.
const AppContext* AppShell::contextOf(const QWidget* widget) {
    const AppShell* shell = enclosingShell(widget);
    return shell ? shell->_app.get() : nullptr;
}

QWidget* AppShell::_defaultInitialPage() {
    // The direct legacy/encrypted choices are never offered, so the first page is
    // always the source choice.
    return new SourceChoiceScreen(_app->variant);
}

// Qt sends ParentChange only to the widget that is itself reparented; a move of an ancestor into
// another window is noticed at the next Show.
bool AppShell::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        _watchWindow();
    return QWidget::event(event);
}

void AppShell::_watchWindow() {
    QWidget* top = window();
    if (top == _watchedWindow)
        return;
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
    _watchedWindow = top;
    top->installEventFilter(this);
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close || watched != _watchedWindow)
        return QWidget::eventFilter(watched, event);
    // Only a recording is ours to finish: a video already being written is the
    // host's to wait for.
    if (!_closeWhenSaved && !sourceSays(*_controller, &CameraSource::isRecording) &&
        !seriesRuns(*_controller))
        return false;
    event->ignore();
    if (!_closeWhenSaved) {
        _closeWhenSaved = true;
        _continueClose();
    }
    return true;
}

void AppShell::_continueClose() {
    if (!_closeWhenSaved || _stopToCloseRunning || _controller->isDisposed())
        return;
    if (seriesRuns(*_controller)) {
        // Its last shot coming in is a change of the host, which brings us back
        // here; the video it makes is a save the window waits for.
        _controller->host()->stopSeries();
        return;
    }
    if (sourceSays(*_controller, &CameraSource::isRecording)) {
        // A command still running (a start, a pause, a save) or a stream being
        // lost ends with a change of the host, which brings us back here.
        if (sourceSays(*_controller, &CameraSource::isBusy) ||
            !sourceSays(*_controller, &CameraSource::isLive))
            return;
        _stopToCloseRunning = true;
        spawn(_stopRecordingToClose(), "stop recording to close");
        return;
    }
    if (sourceSays(*_controller, &CameraSource::isSavingVideo))
        return;
    _closeWhenSaved = false;
    // Posted: the close must not run inside the observer round or the stop
    // command that brought us here.
    if (QWidget* top = _watchedWindow)
        QMetaObject::invokeMethod(
            top, [top] { top->close(); }, Qt::QueuedConnection);
}

QCoro::Task<> AppShell::_stopRecordingToClose() {
    QPointer<AppShell> self(this);
    QPointer<LiveCaptureController> controller(_controller);
    co_await controller->stopRecord();
    if (!self)
        co_return;
    self->_stopToCloseRunning = false;
    // A stop that left the recording running (it failed, or another command
    // took the source first) gives the window back to the user instead of
    // trying again and again.
    if (controller && sourceSays(*controller, &CameraSource::isRecording) &&
        !sourceSays(*controller, &CameraSource::isBusy)) {
        self->_closeWhenSaved = false;
        co_return;
    }
    self->_continueClose();
}

void AppShell::resizeEvent(QResizeEvent*) {
    _layoutChrome();
}

void AppShell::_render() {
    LiveCaptureController& c = *_controller;
    const CameraSource* source = c.source();
    const bool live = source && source->isLive();
    const bool saving = source && source->isSavingVideo();
    const bool gallery = _galleryRouteOpen;

    const bool barHidden = c.mediaPreviewOpen() || c.setupFlowChromeHidden();
    _bar->setVisible(!barHidden);
    if (!barHidden) {
        CaptureTriadBarInputs in;
        in.active = live || gallery;
        in.galleryOpen = gallery;
        in.canCapturePhoto = gallery || (source && source->canCapturePhoto());
        in.supportsVideoRecording = gallery || (source && source->supportsVideoRecording());
        in.supportsPauseRecording = source && source->supportsPauseRecording();
        in.isRecording = source && source->isRecording();
        in.isRecordingPaused = source && source->isRecordingPaused();
        in.seriesRunning = seriesRuns(c);
        in.seriesStatus = c.host() && !gallery ? c.host()->seriesStatus() : QString();
        in.isBusy = source && source->isBusy();
        in.isSavingVideo = saving;
        in.videoMenuOpen = c.videoMenuOpen() && live && !gallery;
        in.photoMenuOpen = c.photoMenuOpen() && live && !gallery;
        QPointer<AppShell> self(this);
        in.onGallery = [self] {
            if (self)
                self->_openOrCloseGallery();
        };
        if (gallery)
            in.onPhotoMenu = [self] {
                if (self)
                    self->_closeGallery(true, false);
            };
        else if (live)
            in.onPhotoMenu = [self] {
                if (self)
                    self->_controller->togglePhotoMenu();
            };
        if (gallery)
            in.onVideoMenu = [self] {
                if (self)
                    self->_closeGallery(false, true);
            };
        else if (live)
            in.onVideoMenu = [self] {
                if (self)
                    self->_controller->toggleVideoMenu();
            };
        // The controller outlives every press (it is disposed with us, and its
        // commands check for a live host first).
        QPointer<LiveCaptureController> controller(_controller);
        auto command = [controller](QCoro::Task<> (LiveCaptureController::*op)(), const char* what) {
            return [controller, op, what] {
                if (controller)
                    spawn((controller->*op)(), what);
            };
        };
        if (live)
            in.onTakePhoto = command(&LiveCaptureController::takePhoto, "take photo");
        in.onRecord = command(&LiveCaptureController::startRecord, "start recording");
        in.onPause = command(&LiveCaptureController::pauseRecord, "pause recording");
        in.onStop = command(&LiveCaptureController::stopRecord, "stop recording");
        _bar->setInputs(in);
    }

    if (saving) {
        if (!_overlay)
            _overlay = new VideoSavingOverlay(this);
        _overlay->setProgress(source->videoSaveProgress());
        _overlay->show();
        _overlay->raise();
    } else if (_overlay) {
        _overlay->deleteLater();
        _overlay = nullptr;
    }
    _layoutChrome();
}

void AppShell::_layoutChrome() {
    _navigator->setGeometry(rect());
    if (_bar) {
        const QSize hint = _bar->sizeHint();
        const int bottom = qRound(ChromeStyle::captureBarBottomPaddingOf(this));
        _bar->setGeometry((width() - hint.width()) / 2, height() - bottom - hint.height(), hint.width(),
                          hint.height());
        _bar->raise();
    }
    if (_overlay) {
        _overlay->setGeometry(rect());
        _overlay->raise();
    }
}

void AppShell::_openOrCloseGallery() {
    if (!_navigator)
        return;
    if (_galleryRouteOpen) {
        if (!sourceSays(*_controller, &CameraSource::isSavingVideo))
            _closeGallery();
        return;
    }
    if (sourceSays(*_controller, &CameraSource::isSavingVideo) ||
        sourceSays(*_controller, &CameraSource::isRecording) || seriesRuns(*_controller))
        return;
    if (!_app->galleryPage)
        return;
    const bool videoMenuWasOpen = _controller->videoMenuOpen();
    QWidget* page = _app->galleryPage(!videoMenuWasOpen);
    if (!page)
        return;
    _controller->setGalleryOpen(true);
    _galleryRouteOpen = true;
    _galleryPage = page;
    QPointer<AppShell> self(this);
    QPointer<LiveCaptureController> controller(_controller);
    _navigator->push(
        page,
        {.name = QStringLiteral("/gallery"), .opaque = false, .fade = true, .onRemoved = [self, controller] {
             if (controller && !controller->isDisposed())
                 controller->setGalleryOpen(false);
             if (self)
                 self->_galleryRemoved();
         }});
    _render();
}

void AppShell::_galleryRemoved() {
    _galleryPage = nullptr;
    // The flag is already clear when _closeGallery finished the job itself; a late callback then
    // has nothing left to do.
    if (!_galleryRouteOpen)
        return;
    _galleryRouteOpen = false;
    if (!_controller->isDisposed())
        _render();
}

void AppShell::_closeGallery(bool openPhotoMenu, bool openVideoMenu) {
    if (!_galleryRouteOpen || !_navigator)
        return;
    if (_galleryPage && _navigator->top() == _galleryPage)
        _navigator->pop(); // its removal callback clears the flags and re-renders
    _controller->setGalleryOpen(false);
    if (_galleryRouteOpen) {
        _galleryRouteOpen = false;
        _render();
    }
    if (sourceSays(*_controller, &CameraSource::isLive)) {
        if (openPhotoMenu)
            _controller->setPhotoMenuOpen(true);
        else if (openVideoMenu)
            _controller->setVideoMenuOpen(true);
    }
}

} // namespace ivro
