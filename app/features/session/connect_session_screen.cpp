/*
 * Runs one camera session on screen: it owns the instructions, the live page and the series panel
 * and decides which of them shows. Changes of the source arrive in _onSourceChanged, which handles
 * the moments the picture comes or goes and then calls _render to bring the children up to date.
 * Capture commands and connection steps are coroutines that can outlive the screen, so they hold
 * the source by a shared pointer and check a guarded pointer to the screen after waiting. Photo
 * requests pass through a queue that lets one capture run at a time.
 */
#include "features/session/connect_session_screen.h"

#include "core/camera/camera_source_capabilities.h"
#include "core/media/photo_format.h"
#include "core/support/tasks.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/page_navigator.h"
#include "features/session/capture_series_panel.h"
#include "features/session/live_session_page.h"
#include "features/session/session_measure_device.h"
#include "features/session/session_photo_facts.h"

#include <QDebug>
#include <QPainter>
#include <QTimer>

namespace ivro {

namespace {
const char* yes(bool value) {
    return value ? "true" : "false";
}

} // namespace

ConnectSessionScreen::ConnectSessionScreen(ConnectSessionOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("connectSession"));
    // Tells Qt not to clear the background first, so paintEvent has to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Services left out by the caller get defaults here, so later code can use them without a null
    // check.
    if (!_options.recordingQuality)
        _options.recordingQuality = std::make_shared<RecordingQualitySetting>();
    if (!_options.wifiSettings)
        _options.wifiSettings = std::make_shared<DesktopWifiSettingsOpener>();
    _transform = new LiveViewTransform(this);
    _calibrations = std::make_shared<CalibrationStore>(_options.configFolder);
    _calibrations->load();
    _source = _options.source.source;
    Q_ASSERT(_source);
    // Read before the observer is added, so a source that is already live does not count as one
    // that has just become live.
    _wasLive = _source->isLive();
    _sourceObserver = _source->addObserver([this] { _onSourceChanged(); });
    // Sources without a button of their own never emit it.
    connect(_source.get(), &CameraSource::hardwareShutterPressed, this,
            &ConnectSessionScreen::_onHardwareShutter);

    QPointer<ConnectSessionScreen> self(this);
    ConnectInstructionsOptions instructions;
    instructions.method = _options.method;
    instructions.variant = _options.variant;
    instructions.source = _source;
    instructions.wifiSettings = _options.wifiSettings;
    instructions.passwordPanel = _options.passwordPanel;
    instructions.onBack = [self] {
        if (self)
            self->_onBack();
    };
    instructions.onConnect = [self] {
        if (self)
            spawn(self->_connect(), "connect camera");
    };
    instructions.onRejoined = [self] {
        if (self)
            self->_onRejoined();
    };
    // The instructions and the series panel must both exist before _render, which uses them
    // without a check.
    _instructions = new ConnectInstructionsPage(std::move(instructions), this);
    _buildSeriesPanel();
    _render();
    // The list may change (and be announced) before this returns: the page is ready for it.
    if (CameraChoice* cameras = _source->cameraChoice())
        spawn(cameras->refreshCameras(), "refresh cameras");
}

ConnectSessionScreen::~ConnectSessionScreen() {
    _closing = true;
    // The signals, the link and the observer come off before dispose, so that nothing the source
    // announces while closing reaches a half-destroyed screen.
    disconnect(_source.get(), nullptr, this, nullptr);
    _leaveLink();
    _source->removeObserver(_sourceObserver);
    // The widgets that follow the source go with this page; the source may live
    // on in its own coroutines until they end.
    _source->dispose();
}

bool ConnectSessionScreen::event(QEvent* event) {
    // The link is looked up from the screen's place in the widget tree, so a new parent can mean a
    // different link or none.
    if (event->type() == QEvent::ParentChange)
        _findLink();
    return QWidget::event(event);
}

void ConnectSessionScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _findLink();
    // Set once and not cleared here, so hiding and showing the page again does not start a second
    // automatic connection.
    if (_options.source.connectsOnItsOwn && !_connectScheduled) {
        _connectScheduled = true;
        // After the first frame of the page: the instructions show before any
        // device work starts.
        QPointer<ConnectSessionScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            // Checked again when the timer fires, since the page may have been left or the source
            // started in between.
            if (self && self->_stillShown() && !self->_source->isRunning())
                spawn(self->_connect(), "connect session");
        });
    }
    _render();
}

// --- the shell's capture link --------------------------------------------------

void ConnectSessionScreen::_findLink() {
    LiveCaptureLink* found = LiveCaptureLink::of(this);
    // Finding the same link again changes nothing, so this may run at each show and each change of
    // parent. A different one is swapped in only after the old one has been left; the result may
    // also be null.
    if (found != _link) {
        _leaveLink();
        _link = found;
        if (found) {
            found->attach(this);
            QPointer<ConnectSessionScreen> self(this);
            _linkObserver = found->addObserver([self] {
                if (self && self->_stillShown())
                    self->_render();
            });
        }
    }
    _syncSetupFlowChrome();
}

void ConnectSessionScreen::_leaveLink() {
    // The link can be disposed before this screen goes, and is then left alone.
    if (!_link || _link->isDisposed())
        return;
    _link->removeObserver(_linkObserver);
    // The chrome may still be hidden for the password flow; without this it would stay hidden
    // after the screen has left.
    _link->setSetupFlowChromeHidden(false);
    _link->detach(this);
}

void ConnectSessionScreen::_syncSetupFlowChrome() {
    if (_link && !_link->isDisposed())
        _link->setSetupFlowChromeHidden(_showPasswordRejoinUi());
}

bool ConnectSessionScreen::_galleryOpen() const {
    return _link && _link->galleryOpen();
}

bool ConnectSessionScreen::_videoMenuOpen() const {
    return _link && _link->videoMenuOpen();
}

// True when there is a page below to return to. With a stack of home and this screen it is true;
// when this screen is the bottom page it is false, however many pages lie on top.
bool ConnectSessionScreen::_canPop() const {
    const PageNavigator* stack = PageNavigator::of(this);
    if (!stack || !stack->contains(this) || stack->depth() < 2)
        return false;
    return stack->pageAt(0) != this;
}

bool ConnectSessionScreen::_showPasswordRejoinUi() const {
    // The second half covers the time after the user has rejoined the network, when the source may
    // no longer ask for a password but has no picture yet.
    return _source->needsPasswordSetup() || (_rejoinPending && !_source->isLive());
}

// --- the source --------------------------------------------------------------

void ConnectSessionScreen::_onSourceChanged() {
    // Comparing with _wasLive finds the moment of change, so the one-time work below runs once per
    // change, however many notifications come in while the state stays the same.
    const bool live = _source->isLive();
    if (_wasLive && !live) {
        // The picture is gone: what was done to it goes too. A pending photo stays.
        _transform->reset();
        if (_live)
            _live->forgetPicture();
    }
    const bool becameLive = !_wasLive && live;
    _wasLive = live;
    if (becameLive && _live)
        _live->setMeasureDevice(_measureDevice());
    if (becameLive && _rejoinPending)
        _rejoinPending = false;
    if (_link && !_link->isDisposed())
        _link->hostChanged();
    _syncSetupFlowChrome();
    if (_stillShown())
        _render();
    // Gives a photo that takePhoto deferred its chance once the source is idle and able to
    // capture.
    if (_stillShown() && _photos.servesOnChange(!_source->isBusy() && _source->canCapturePhoto()))
        spawn(takePhoto(), "take queued photo");
}

void ConnectSessionScreen::_onHardwareShutter() {
    if (!_stillShown())
        return;
    qDebug().noquote() << "[ConnectSession] Hardware shutter → takePhoto";
    spawn(takePhoto(), "hardware shutter photo");
}

QCoro::Task<> ConnectSessionScreen::_connect() {
    // The local copy keeps the source alive until start has finished, even if the screen is
    // destroyed meanwhile.
    auto source = _source;
    // The address is applied before each start, so reconnecting goes through the same setup as the
    // first connection.
    if (_options.source.configure && _options.source.hostAddress)
        _options.source.configure(*_options.source.hostAddress);
    co_await source->start();
}

MeasureDevice ConnectSessionScreen::_measureDevice() const {
    return sessionMeasureDevice(_options.method, _options.source);
}

// --- capture commands ---------------------------------------------------------

QCoro::Task<> ConnectSessionScreen::takePhoto() {
    QPointer<ConnectSessionScreen> self(this);
    auto source = _source;
    const bool busy = source->isBusy();
    const bool canCapture = source->canCapturePhoto();
    const bool live = source->isLive();
    qDebug().noquote() << QStringLiteral("[ConnectSession] takePhoto (busy=%1, canCapture=%2, live=%3, "
                                         "recording=%4, inFlight=%5)")
                              .arg(yes(busy), yes(canCapture), yes(live), yes(source->isRecording()),
                                   yes(_photos.inFlight()));
    // The first two outcomes end this call and leave the photo to a later one. Start means this
    // call now holds the queue, so each way out below has to pass through _servePendingPhoto while
    // the screen exists.
    switch (_photos.request(!busy && canCapture)) {
    case PhotoRequestQueue::Outcome::queuedBehindRunning:
        qDebug().noquote() << "[ConnectSession] takePhoto queued (in flight)";
        co_return;
    case PhotoRequestQueue::Outcome::deferredUntilReady:
        qDebug().noquote() << "[ConnectSession] takePhoto deferred (not ready)";
        // Said, so a press that waits is not taken for one that was lost.
        showChromeSnackBar(this, source->isSavingVideo()
                                     ? QStringLiteral("The photo follows once the video is saved")
                                     : QStringLiteral("The photo follows once the camera is ready"));
        co_return;
    case PhotoRequestQueue::Outcome::start:
        break;
    }
    if (_link && !_link->isDisposed())
        _link->setVideoMenuOpen(false);

    // Whatever way the capture ends, the photo leaves the queue and one asked
    // for meanwhile is served.
    std::optional<QString> path;
    try {
        auto shooting = _shootPhoto();
        path = co_await std::move(shooting);
    } catch (...) {
        if (self)
            self->_servePendingPhoto();
        // Passed on after the queue is released, so the failure still reaches whoever runs this
        // coroutine.
        throw;
    }
    // The capture is over but the page is no longer on show, so there is no message and no
    // preview; the queue is still released.
    if (!self || !self->_stillShown()) {
        qDebug().noquote() << "[ConnectSession] takePhoto aborted (unmounted) path=" + path.value_or("null");
        if (self)
            self->_servePendingPhoto();
        co_return;
    }
    if (!path) {
        // No path means no photo was saved. The source's own message is preferred, with a general
        // one in case it is blank.
        QString message = source->statusMessage();
        if (message.trimmed().isEmpty())
            message = QStringLiteral("Photo failed — no frame available");
        qDebug().noquote() << "[ConnectSession] takePhoto failed: " + message;
        showChromeSnackBar(this, message);
    } else {
        qDebug().noquote() << "[ConnectSession] takePhoto saved: " + *path;
        std::optional<QSizeF> size;
        if (const std::optional<QSize> pixels = photoPixelSizeOfFile(*path))
            size = QSizeF(*pixels);
        // If the file's pixel size cannot be read, a 4:3 size a third as wide as the window is
        // used: 400 by 300 for a window of 1200.
        if (!size) {
            const double w = (window() ? window()->width() : width()) / 3.0;
            size = QSizeF(w, 0.75 * w);
        }
        if (_live)
            _live->showCapturedPhoto(*path, *size);
        _render();
        showChromeSnackBar(this, QStringLiteral("Photo saved"));
    }
    _servePendingPhoto();
}

void ConnectSessionScreen::_servePendingPhoto() {
    // Closes the capture that just ended; when another is due it starts as a fresh takePhoto,
    // which checks the source's state again.
    if (_photos.finish(_stillShown()))
        spawn(takePhoto(), "take queued photo");
}

QCoro::Task<> ConnectSessionScreen::startRecord() {
    auto source = _source;
    // The host has one encoder: a series' video and a recording never share it.
    if (source->isBusy() || _series->running() || _series->timeLapse()->makingVideo())
        co_return;
    // One command serves for both resuming and starting. A recording that is running and not
    // paused is left as it is.
    if (source->isRecordingPaused())
        co_await source->resumeRecording();
    else if (!source->isRecording()) {
        // Has to be set before startRecording, so the device details are in place when the
        // recording begins.
        source->setRecordingDevice(sessionRecordingDevice(_options));
        co_await source->startRecording();
    }
}

QCoro::Task<> ConnectSessionScreen::pauseRecord() {
    auto source = _source;
    if (source->isBusy() || !source->supportsPauseRecording() || !source->isRecording() ||
        source->isRecordingPaused())
        co_return;
    co_await source->pauseRecording();
}

QCoro::Task<> ConnectSessionScreen::stopRecord() {
    QPointer<ConnectSessionScreen> self(this);
    auto source = _source;
    if (source->isBusy() || !source->isRecording())
        co_return;
    const std::optional<QString> path = co_await source->stopRecording();
    if (!self || !self->_stillShown())
        co_return;
    // Without a path the source's status message is shown in place of the success text.
    showChromeSnackBar(this, path ? QStringLiteral("Video saved") : source->statusMessage());
}

void ConnectSessionScreen::resetLiveView() {
    _transform->reset();
    if (_live)
        _live->closeTools();
    if (_source->isFrozen())
        spawn(_source->setFrozen(false), "unfreeze");
    if (_stillShown())
        _render();
}

// --- back ----------------------------------------------------------------------

void ConnectSessionScreen::_onBack() {
    // The same three conditions set the refusesBack property in _render, so the on-screen control
    // and system back requests agree; change both together.
    if (_source->isSavingVideo() || _source->isRecording() || _series->running())
        return;
    if (_canPop()) {
        PageNavigator::of(this)->pop();
        return;
    }
    // With no page below, back leaves the live picture instead of the screen.
    if (_showLive())
        _leaveLive();
}

void ConnectSessionScreen::_leaveLive() {
    // A USB session stops and waits on the instructions page for the user to connect again; the
    // other methods stop and then try to reconnect by themselves.
    if (_options.method == ConnectionMethod::usb)
        spawn(_disconnect(), "disconnect");
    else
        spawn(_leaveLiveKeepTrying(), "leave live");
}

QCoro::Task<> ConnectSessionScreen::_disconnect() {
    QPointer<ConnectSessionScreen> self(this);
    auto source = _source;
    if (source->isSavingVideo())
        co_return;
    // The recording is ended first, while the source is still running, and only then is the source
    // stopped.
    if (source->isRecording())
        co_await source->stopRecording();
    co_await source->stop();
    if (self && self->_stillShown()) {
        if (self->_live)
            self->_live->closeTools();
        self->_render();
    }
}

QCoro::Task<> ConnectSessionScreen::_leaveLiveKeepTrying() {
    QPointer<ConnectSessionScreen> self(this);
    co_await _disconnect();
    if (self && self->_stillShown())
        co_await self->_connect();
}

void ConnectSessionScreen::_onRejoined() {
    // Set before rendering, so the password page stays up through the reconnection;
    // _onSourceChanged clears it when the picture goes live.
    _rejoinPending = true;
    _render();
    spawn(_retryAfterPasswordRejoin(), "retry after rejoin");
}

QCoro::Task<> ConnectSessionScreen::_retryAfterPasswordRejoin() {
    QPointer<ConnectSessionScreen> self(this);
    auto source = _source;
    // A source that can resume by itself does so. Any other is stopped if it is still running and
    // then connected from the start.
    if (WifiPasswordSetup* setup = source->passwordSetup(); setup && setup->resumesAfterManualRejoin()) {
        co_await setup->resumeAfterManualRejoin();
        co_return;
    }
    if (source->isRunning()) {
        co_await source->stop();
        if (!self || !self->_stillShown())
            co_return;
    }
    co_await self->_connect();
}

// --- page composition ------------------------------------------------------------

void ConnectSessionScreen::_render() {
    // Keyboard and system back requests are refused while a video is recorded or
    // written, and while a series of photos is taken.
    setProperty(PageNavigator::refusesBackProperty,
                _source->isRecording() || _source->isSavingVideo() || _series->running());
    const bool showsBack = !_galleryOpen() && _canPop();
    if (_showLive()) {
        // Live means the password flow is over, so its panel is dropped before the page is hidden.
        _instructions->endPasswordFlow();
        // Built the first time it is needed and afterwards hidden rather than deleted, so a
        // reconnection finds the same page. The message from loading the calibrations is therefore
        // shown once, when the page is made.
        if (!_live) {
            QPointer<ConnectSessionScreen> self(this);
            _live = new LiveSessionPage(
                _transform, _source, _options.recordingQuality,
                [self] {
                    if (self)
                        self->_onBack();
                },
                this, _options.settings, LiveMeasureSetup{_calibrations, _options.clipboard},
                _options.photoFormat);
            _live->setGeometry(rect());
            _live->setMeasureDevice(_measureDevice());
            connect(_live, &LiveSessionPage::measureMessage, this,
                    [this](const QString& text) { showChromeSnackBar(this, text); });
            if (!_calibrations->loadMessage().isEmpty())
                showChromeSnackBar(this, _calibrations->loadMessage());
        }
        _instructions->hide();
        _live->show();
        LiveSessionView view;
        view.showsBack = showsBack;
        view.galleryOpen = _galleryOpen();
        view.videoMenuOpen = _videoMenuOpen();
        // The quality choice belongs to the video menu and appears for the wifi method alone, with
        // the gallery closed.
        view.showsQualityToggle =
            _options.method == ConnectionMethod::wifi && !view.galleryOpen && view.videoMenuOpen;
        _live->render(view);
        // The series controls make way for the gallery and the video menu, and stay visible but
        // unusable while a video is recorded or saved.
        _series->setShown(!view.galleryOpen && !view.videoMenuOpen,
                          !_source->isRecording() && !_source->isSavingVideo());
    } else {
        // A series that goes on through a lost picture keeps its Stop at hand.
        _series->setShown(_series->running(), false);
        if (_live)
            _live->hide();
        _instructions->show();
        _instructions->render(showsBack, _showPasswordRejoinUi());
    }
    // The background colour depends on whether the live page shows, so switching between the two
    // needs a repaint.
    update();
}

void ConnectSessionScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), _showLive() ? QColor(Qt::white) : ChromeStyle::appBackground(_options.variant));
}

void ConnectSessionScreen::resizeEvent(QResizeEvent*) {
    // Before the first live picture there is no live page yet; it takes the current rectangle when
    // it is created.
    if (_live)
        _live->setGeometry(rect());
    _instructions->setGeometry(rect());
    _series->place(rect());
}

} // namespace ivro
