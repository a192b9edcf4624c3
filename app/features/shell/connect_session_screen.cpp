/*
 * Runs one camera session as a page that switches between connection instructions and the live
 * picture. Changes in the source and in the shell's controller arrive through observers and end in
 * _render(), which picks the page and derives its controls from current state. Capture, recording
 * and disconnecting are coroutines that hold their own copy of the source and check a guarded page
 * pointer after waiting, because the page can go away meanwhile. The controller is looked up from
 * the widget's ancestors, so it can be absent or change when the page is reparented.
 */
#include "features/shell/connect_session_screen.h"

#include "core/camera/camera_source_capabilities.h"
#include "core/support/tasks.h"
#include "features/camera/captured_photo_preview.h"
#include "features/camera/live_view_tools_bar.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/camera/recording_status_badge.h"
#include "features/chrome/chrome_back_button.h"
#include "features/chrome/chrome_chip.h"
#include "features/chrome/chrome_halo_button.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/chrome_top_left_slot.h"
#include "features/shell/app_shell.h"
#include "features/shell/page_stack.h"
#include "features/shell/video_quality_toggle.h"

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace ivro {

namespace {
const char* yes(bool value) {
    return value ? "true" : "false";
}

// The pixel size of a saved photo, or none when it cannot be read.
std::optional<QSizeF> readPhotoPixelSize(const QString& path) {
    // Asks the reader for the size without decoding the picture. An unreadable file or a format
    // that does not report a size gives none, and takePhoto() then uses a substitute size.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return QSizeF(size);
}

constexpr double kDimmedWhileRecording = 0.45;
} // namespace

ConnectSessionScreen::ConnectSessionScreen(ConnectSessionOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("connectSession"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Missing shared settings get defaults here, so later users such as the quality toggle receive
    // a real object.
    if (!_options.recordingQuality)
        _options.recordingQuality = std::make_shared<RecordingQualitySetting>();
    if (!_options.wifiSettings)
        _options.wifiSettings = std::make_shared<DesktopWifiSettingsOpener>();
    _transform = new LiveViewTransform(this);
    _source = _options.source.source;
    Q_ASSERT(_source);
    // Taken before the observer is added, so the first notification is compared with the real
    // starting state and not mistaken for a change to live.
    _wasLive = _source->isLive();
    // The callback captures the page directly, without a guard, so the destructor has to remove
    // this observer.
    _sourceObserver = _source->addObserver([this] { _onSourceChanged(); });
    // Sources without a button of their own never emit it.
    connect(_source.get(), &CameraSource::hardwareShutterPressed, this,
            &ConnectSessionScreen::_onHardwareShutter);
    // Must come before the first _render(), which shows or hides the instructions without checking
    // that they exist.
    _buildInstructions();
    _render();
    // The list may change (and be announced) before this returns: the page is ready for it.
    if (CameraChoice* cameras = _source->cameraChoice())
        spawn(cameras->refreshCameras(), "refresh cameras");
}

ConnectSessionScreen::~ConnectSessionScreen() {
    _closing = true;
    // Done by hand because QObject would drop the connection only after this class's own members
    // are destroyed.
    disconnect(_source.get(), nullptr, this, nullptr);
    // The controller may have been disposed before the page; it is then left alone. Otherwise the
    // page takes back its observer, its claim on the setup chrome and its attachment, so that
    // nothing calls into a destroyed page.
    if (_captureController && !_captureController->isDisposed()) {
        _captureController->removeObserver(_controllerObserver);
        _captureController->setSetupFlowChromeHidden(false);
        _captureController->detach(this);
    }
    _source->removeObserver(_sourceObserver);
    // The widgets that follow the source go with this page; the source may live
    // on in its own coroutines until they end.
    _source->dispose();
}

bool ConnectSessionScreen::event(QEvent* event) {
    // The controller is found through the enclosing shell, so a new parent can mean a different
    // controller or none.
    if (event->type() == QEvent::ParentChange)
        _findController();
    return QWidget::event(event);
}

void ConnectSessionScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _findController();
    // The flag limits the automatic connection to one per page: hiding and showing the page again
    // does not start a second one.
    if (_options.source.connectsOnItsOwn && !_connectScheduled) {
        _connectScheduled = true;
        // After the first frame of the page: the instructions show before any
        // device work starts.
        QPointer<ConnectSessionScreen> self(this);
        // By the time the timer fires the page may be gone or no longer shown, or the source may
        // already be running, so each is checked again before connecting.
        QTimer::singleShot(0, this, [self] {
            if (self && self->_stillShown() && !self->_source->isRunning())
                spawn(self->_connect(), "connect session");
        });
    }
    _render();
}

// --- the controller ----------------------------------------------------------

void ConnectSessionScreen::_findController() {
    // Moves the page from its old controller to the one found now. The old one is released
    // completely before the new one is attached, and finding the same controller again changes
    // nothing, so calling this on every show and every parent change does not add a second
    // observer.
    LiveCaptureController* found = AppShell::controllerOf(this);
    if (found != _captureController) {
        if (_captureController && !_captureController->isDisposed()) {
            _captureController->removeObserver(_controllerObserver);
            _captureController->setSetupFlowChromeHidden(false);
            _captureController->detach(this);
        }
        _captureController = found;
        if (found) {
            found->attach(this);
            QPointer<ConnectSessionScreen> self(this);
            _controllerObserver = found->addObserver([self] {
                if (self)
                    self->_onControllerChanged();
            });
        }
    }
    // Runs even when the controller is unchanged, so the setup chrome matches the source's present
    // state.
    _syncSetupFlowChrome();
}

// Menu and gallery state belong to the controller, and several overlays depend on them, so a
// change there redraws the page.
void ConnectSessionScreen::_onControllerChanged() {
    if (_stillShown())
        _render();
}

void ConnectSessionScreen::_syncSetupFlowChrome() {
    if (_captureController && !_captureController->isDisposed())
        _captureController->setSetupFlowChromeHidden(showPasswordRejoinUi());
}

bool ConnectSessionScreen::_galleryOpen() const {
    return _captureController && _captureController->galleryOpen();
}

// True only for a page with another one beneath it. With a stack of A and this page the result is
// true; alone, or as the bottom page under another, it is false.
bool ConnectSessionScreen::_canPop() const {
    const PageStack* stack = PageStack::of(this);
    if (!stack || !stack->contains(this) || stack->depth() < 2)
        return false;
    return stack->pageAt(0) != this;
}

// A pending rejoin keeps the password instructions up even after the source stops asking for a
// password, until the source goes live.
bool ConnectSessionScreen::showPasswordRejoinUi() const {
    return _source->needsPasswordSetup() || (_rejoinPending && !_source->isLive());
}

bool ConnectSessionScreen::showVideoQualityToggle() const {
    return _options.method == ConnectionMethod::wifi && _showLive() && !_galleryOpen() &&
           _captureController && _captureController->videoMenuOpen();
}

// _renderLive() dereferences both the path and the size on the strength of this check, so both
// have to stay part of the condition.
bool ConnectSessionScreen::showCapturedPhotoPreview() const {
    return _capturedPhotoPath && _capturedPhotoSize && _source->isLive() && !_galleryOpen() &&
           !(_captureController && _captureController->videoMenuOpen());
}

// --- the source --------------------------------------------------------------

void ConnectSessionScreen::_onSourceChanged() {
    // Compares the new live state with the remembered one, so the clean-up and the queued photo
    // happen on the change and not on every notification.
    const bool live = _source->isLive();
    if (_wasLive && !live) {
        // The picture is gone: what was done to it goes too. A pending photo stays.
        _transform->reset();
        _toolsOpen = false;
        _capturedPhotoPath.reset();
        _capturedPhotoSize.reset();
        _photoPreviewShrunk = false;
    }
    // Worked out before _wasLive is overwritten; the other way round, a change to live would never
    // be seen.
    const bool becameLive = !_wasLive && live;
    _wasLive = live;
    if (becameLive && _rejoinPending)
        _rejoinPending = false;
    if (_captureController && !_captureController->isDisposed())
        _captureController->hostChanged();
    _syncSetupFlowChrome();
    if (_stillShown())
        _render();
    // Runs after the render, so the live page is in place first. takePhoto() checks readiness
    // again and puts the request back in the queue if the source is live but still busy.
    if (becameLive && _photoQueued && _stillShown())
        spawn(takePhoto(), "take queued photo");
}

// Uses the same path as the on-screen button, so a press during a capture is queued in the same
// way.
void ConnectSessionScreen::_onHardwareShutter() {
    if (!_stillShown())
        return;
    qDebug().noquote() << "[ConnectSession] Hardware shutter → takePhoto";
    spawn(takePhoto(), "hardware shutter photo");
}

// The local copy of the source keeps it alive while start() is awaited, even if the page is
// destroyed. Nothing of the page is touched afterwards.
QCoro::Task<> ConnectSessionScreen::_connect() {
    QPointer<ConnectSessionScreen> self(this);
    auto source = _source;
    // The address has to be applied before start(). Without a configure function or an address the
    // source starts as it is.
    if (_options.source.configure && _options.source.hostAddress)
        _options.source.configure(*_options.source.hostAddress);
    co_await source->start();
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
                                   yes(_photoInFlight));
    // The queue is a flag, not a count: three presses during one capture lead to one further
    // photo, two in total.
    if (_photoInFlight) {
        _photoQueued = true;
        qDebug().noquote() << "[ConnectSession] takePhoto queued (in flight)";
        co_return;
    }
    // A request made before the source is ready is remembered, and _onSourceChanged() serves it
    // when the source next goes live.
    if (busy || !canCapture) {
        _photoQueued = true;
        qDebug().noquote() << "[ConnectSession] takePhoto deferred (not ready)";
        co_return;
    }
    // Set before the first wait, so a second call arriving during the capture sees it and queues
    // instead of starting a parallel capture.
    _photoInFlight = true;
    _photoQueued = false;
    // An open video menu would hide the photo preview, so it is closed before the capture.
    if (_captureController && !_captureController->isDisposed())
        _captureController->setVideoMenuOpen(false);

    // Whatever way the capture ends, the flag drops and a photo asked for
    // meanwhile is served.
    auto finish = [self] {
        if (!self)
            return;
        // The flag has to drop before the follow-up is started: takePhoto() would otherwise find a
        // capture in flight and merely queue itself again.
        self->_photoInFlight = false;
        if (self->_photoQueued && self->_stillShown()) {
            self->_photoQueued = false;
            spawn(self->takePhoto(), "take queued photo");
        }
    };
    std::optional<QString> path;
    try {
        path = co_await source->capturePhoto(_transform->photoBakeOrNull());
    } catch (...) {
        // The flag is released before the exception goes on; left set, it would turn each later
        // photo into a queued one.
        finish();
        throw;
    }
    // The page may have been destroyed during the wait, so this check comes before any member is
    // used. finish() copes with a missing page, and still clears the flag if the page exists but
    // is no longer shown.
    if (!self || !self->_stillShown()) {
        qDebug().noquote() << "[ConnectSession] takePhoto aborted (unmounted) path=" + path.value_or("null");
        finish();
        co_return;
    }
    // No path means that the capture failed. The source's own message is preferred, with a general
    // one if it is blank.
    if (!path) {
        QString message = source->statusMessage();
        if (message.trimmed().isEmpty())
            message = QStringLiteral("Photo failed — no frame available");
        qDebug().noquote() << "[ConnectSession] takePhoto failed: " + message;
        showChromeSnackBar(this, message);
    } else {
        qDebug().noquote() << "[ConnectSession] takePhoto saved: " + *path;
        std::optional<QSizeF> size = readPhotoPixelSize(*path);
        if (!size) {
            // The photo is saved but its size is unknown, so the preview gets a 4:3 box a third of
            // the window wide: a 1200 pixel window gives 400 by 300.
            const double w = (window() ? window()->width() : width()) / 3.0;
            size = QSizeF(w, 0.75 * w);
        }
        _capturedPhotoPath = path;
        _capturedPhotoSize = size;
        // Each new photo starts at the full preview size, even if the previous one had been tapped
        // smaller.
        _photoPreviewShrunk = false;
        _render();
        showChromeSnackBar(this, QStringLiteral("Photo saved"));
    }
    finish();
}

// One command serves both starting and resuming: a paused recording resumes, an idle source
// starts, and a busy or already recording source is left alone. No page member is used after the
// wait, so no guard is needed.
QCoro::Task<> ConnectSessionScreen::startRecord() {
    auto source = _source;
    if (source->isBusy())
        co_return;
    if (source->isRecordingPaused())
        co_await source->resumeRecording();
    else if (!source->isRecording())
        co_await source->startRecording();
}

QCoro::Task<> ConnectSessionScreen::pauseRecord() {
    auto source = _source;
    // Each state in which pausing makes no sense ends the call quietly, so callers need not check
    // first.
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
    // The recording is stopped whether or not the page survives; only the message needs the page.
    if (!self || !self->_stillShown())
        co_return;
    // Without a path no video was saved, so the source's status message is shown instead.
    showChromeSnackBar(this, path ? QStringLiteral("Video saved") : source->statusMessage());
}

// Clears the view changes, closes the tools and lifts a freeze. Unfreezing is started but not
// awaited, so the render below may still see the frozen state.
void ConnectSessionScreen::resetLiveView() {
    _transform->reset();
    _toolsOpen = false;
    if (_source->isFrozen())
        spawn(_source->setFrozen(false), "unfreeze");
    if (_stillShown())
        _render();
}

// --- back ----------------------------------------------------------------------

void ConnectSessionScreen::_onBack() {
    // _render() makes the page stack refuse back requests in these states; this check covers calls
    // that come straight to the page.
    if (_source->isSavingVideo() || _source->isRecording())
        return;
    // Leaving the page comes first. A page that cannot be popped goes back from the live picture
    // to its instructions instead, and does nothing if those already show.
    if (_canPop()) {
        PageStack::of(this)->pop();
        return;
    }
    if (_showLive())
        _leaveLive();
}

// USB stops and stays disconnected. Other methods stop and then connect again, so the page goes on
// looking for the camera.
void ConnectSessionScreen::_leaveLive() {
    if (_options.method == ConnectionMethod::usb)
        spawn(_disconnect(), "disconnect");
    else
        spawn(_leaveLiveKeepTrying(), "leave live");
}

// A video being written is not interrupted: the call returns without stopping the source. A
// running recording is ended and awaited before the source itself is stopped.
QCoro::Task<> ConnectSessionScreen::_disconnect() {
    QPointer<ConnectSessionScreen> self(this);
    auto source = _source;
    if (source->isSavingVideo())
        co_return;
    if (source->isRecording())
        co_await source->stopRecording();
    co_await source->stop();
    if (self && self->_stillShown()) {
        self->_toolsOpen = false;
        self->_render();
    }
}

QCoro::Task<> ConnectSessionScreen::_leaveLiveKeepTrying() {
    QPointer<ConnectSessionScreen> self(this);
    co_await _disconnect();
    // The page may have closed while disconnecting, and a closed page must not start the source
    // again.
    if (self && self->_stillShown())
        co_await self->_connect();
}

QCoro::Task<> ConnectSessionScreen::_retryAfterPasswordRejoin() {
    QPointer<ConnectSessionScreen> self(this);
    auto source = _source;
    // A setup that can carry on after the user rejoins the network does so itself, without the
    // full stop and start below.
    if (WifiPasswordSetup* setup = source->passwordSetup(); setup && setup->resumesAfterManualRejoin()) {
        co_await setup->resumeAfterManualRejoin();
        co_return;
    }
    // A source that is still running has to finish stopping before _connect() configures and
    // starts it again.
    if (source->isRunning()) {
        co_await source->stop();
        if (!self || !self->_stillShown())
            co_return;
    }
    // Reached either without any wait or right after the check above, so the guarded pointer is
    // valid here.
    co_await self->_connect();
}

// --- page composition ------------------------------------------------------------

void ConnectSessionScreen::_render() {
    const bool live = _showLive();
    // Keyboard and system back requests are refused while a video is recorded or written.
    setProperty(PageStack::refusesBackProperty, _source->isRecording() || _source->isSavingVideo());
    // The live page is built the first time it is needed and afterwards only hidden and shown, so
    // sessions that never go live do not pay for it.
    if (live) {
        _syncPasswordSlot(false);
        if (!_livePage)
            _buildLive();
        _instructions->hide();
        _livePage->show();
        _renderLive();
    } else {
        if (_livePage)
            _livePage->hide();
        _instructions->show();
        _renderInstructions();
    }
    // The background colour depends on which page shows, so the page itself has to repaint as well
    // as its children.
    update();
}

void ConnectSessionScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The widget is marked as painting opaquely, which means Qt does not clear it first; the whole
    // rectangle has to be filled.
    painter.fillRect(rect(), _showLive() ? QColor(Qt::white) : ChromeStyle::appBackground(_options.variant));
}

void ConnectSessionScreen::resizeEvent(QResizeEvent*) {
    if (_livePage)
        _livePage->setGeometry(rect());
    _instructions->setGeometry(rect());
    _relayoutInstructions();
    // A hidden live page is resized but not laid out, because _renderLive() ends with a layout
    // when the page is shown again.
    if (_livePage && _livePage->isVisible())
        _layoutLive();
}

// Creates the live widgets under one parent, so they hide, show and are destroyed together. Their
// state and visibility are left to _renderLive(), their places to _layoutLive().
void ConnectSessionScreen::_buildLive() {
    _livePage = new QWidget(this);
    _livePage->setObjectName(QStringLiteral("livePage"));
    _livePage->setGeometry(rect());
    _layer = new LiveViewTransformLayer(_transform, _source.get(), _livePage);

    QPointer<ConnectSessionScreen> self(this);
    _liveBack = new ChromeBackButton([self] {
        if (self)
            self->_onBack();
    });
    _liveBack->setToolTip(QStringLiteral("Back"));
    _liveBackSlot = new ChromeTopLeftSlot(_liveBack, _livePage);

    _badge = new RecordingStatusBadge(_livePage);
    _qualityToggle = new VideoQualityToggle(_options.recordingQuality, _livePage);

    _toolsColumn = new QWidget(_livePage);
    _toolsColumn->setObjectName(QStringLiteral("liveToolsColumn"));
    _toolsScroll = new QScrollArea;
    _toolsScroll->setFrameShape(QFrame::NoFrame);
    _toolsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The wheel still scrolls; a bar would not fit the narrow column.
    _toolsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _toolsScroll->setAttribute(Qt::WA_TranslucentBackground);
    _toolsScroll->viewport()->setAutoFillBackground(false);
    _toolsScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    _toolsBar = new LiveViewToolsBar(_transform, _source.get());
    // The scroll area takes ownership of the tools bar. Automatic resizing is off because
    // _layoutLive() sets the bar's size from its own hint.
    _toolsScroll->setWidget(_toolsBar);
    _toolsScroll->setWidgetResizable(false);
    _toolsPanel = new ChromeChip(_toolsScroll, _toolsColumn);
    _toolsPanel->setMargins(QMarginsF(12, 12, 12, 4));
    _toolsPanel->setRadius(16);
    _toolsButton = new ChromeHaloButton(ChromeGlyph::expandMore, {}, QStringLiteral("Tools"), 48, 72, 24, 0,
                                        _toolsColumn);
    _toolsButton->setObjectName(QStringLiteral("liveToolsButton"));

    _photoPreview = new CapturedPhotoPreview(_livePage);
    _photoPreview->setOnTap([self] {
        if (!self)
            return;
        // The shrunk state lives in the page, so it survives re-renders and can be reset for a new
        // photo.
        self->_photoPreviewShrunk = !self->_photoPreviewShrunk;
        self->_render();
    });
    _photoPreview->hide();
}

// The limit depends on whether the back control takes up the corner above. The last argument
// equals the gap that _layoutLive() leaves below the tools column, so the two must change
// together.
double ConnectSessionScreen::toolsPanelMaxHeight() const {
    const double s = ChromeStyle::scaleOf(this);
    const bool showsBack = !_galleryOpen() && _canPop();
    return ChromeStyle::liveToolsPanelMaxHeight(showsBack, 0, s, height(), 24 * s);
}

void ConnectSessionScreen::_renderLive() {
    const bool recording = _source->isRecording();
    const bool saving = _source->isSavingVideo();
    const bool gallery = _galleryOpen();
    const bool videoMenuOpen = _captureController && _captureController->videoMenuOpen();

    _liveBackSlot->setVisible(!gallery && _canPop());
    _liveBack->setEnabled(!recording && !saving);
    QPointer<ConnectSessionScreen> self(this);
    // While recording or saving the button loses its action as well as being disabled, and gets it
    // back on the next render after that.
    _liveBack->setAction(recording || saving ? ChromeAction{} : ChromeAction([self] {
        if (self)
            self->_onBack();
    }));

    _badge->setVisible(recording && !saving && !gallery);
    _badge->setElapsed(_source->recordingElapsed());
    _badge->setPaused(_source->isRecordingPaused());

    _qualityToggle->setVisible(showVideoQualityToggle());
    _qualityToggle->setUsable(!recording && !saving);

    _toolsColumn->setVisible(!gallery);
    // An open video menu disables only the Tools button, so a panel that is already open still
    // takes clicks. Recording and saving make the whole column ignore the mouse.
    const bool toolsEnabled = !videoMenuOpen && !recording && !saving;
    _toolsColumn->setAttribute(Qt::WA_TransparentForMouseEvents, recording || saving);
    if (recording || saving) {
        // Renders repeat during a recording, so the effect is created only if there is none yet.
        if (!_toolsColumn->graphicsEffect()) {
            auto* dim = new QGraphicsOpacityEffect(_toolsColumn);
            dim->setOpacity(kDimmedWhileRecording);
            _toolsColumn->setGraphicsEffect(dim);
        }
    } else if (_toolsColumn->graphicsEffect()) {
        // Passing null also deletes the installed effect, which the widget owns.
        _toolsColumn->setGraphicsEffect(nullptr);
    }
    _toolsPanel->setVisible(_toolsOpen);
    _toolsButton->setToolTip(_toolsOpen ? QStringLiteral("Close tools") : QStringLiteral("Tools"));
    // Two quarter turns point the downward arrow up while the panel is closed, since the panel
    // opens above the button.
    _toolsButton->setGlyphQuarterTurns(_toolsOpen ? 0 : 2);
    _toolsButton->setAction(toolsEnabled ? ChromeAction([self] {
        if (!self)
            return;
        self->_toolsOpen = !self->_toolsOpen;
        self->_render();
    })
                                         : ChromeAction{});

    const bool showPreview = showCapturedPhotoPreview();
    if (showPreview) {
        _photoPreview->setPhoto(*_capturedPhotoPath, _capturedPhotoSize->toSize());
        _photoPreview->setShrunk(_photoPreviewShrunk);
    }
    _photoPreview->setVisible(showPreview);
    _layoutLive();
}

void ConnectSessionScreen::_layoutLive() {
    const double s = ChromeStyle::scaleOf(this);
    const int w = width();
    const int h = height();
    _layer->setGeometry(0, 0, w, h);

    const QSize badge = _badge->sizeHint();
    _badge->setGeometry((w - badge.width()) / 2, qRound(24 * s), badge.width(), badge.height());

    _qualityToggle->adjustSize();
    const QSize toggle = _qualityToggle->sizeHint();
    _qualityToggle->setGeometry(w - qRound(16 * s) - toggle.width(), qRound(24 * s), toggle.width(),
                                toggle.height());

    const QSize preview = _photoPreview->sizeHint();
    // Shares the top-right corner with the quality toggle. They do not meet, because the toggle
    // needs the video menu open and the preview needs it closed.
    _photoPreview->setGeometry(w - qRound(16 * s) - preview.width(), qRound(24 * s), preview.width(),
                               preview.height());

    // The tools column: the panel (when open) over the Tools button, bottom-left,
    // never reaching up into the back control.
    const double columnWidth = 84 * s;
    const double button = 72 * s;
    const double gap = 8 * s;
    double panelHeight = 0;
    if (_toolsOpen) {
        const double maxHeight = toolsPanelMaxHeight();
        const double natural = _toolsBar->sizeHint().height();
        // With scale 1 and a limit of 400, the scroll area gets 372 and the panel 388. From a
        // limit of 532 upwards the bar keeps its natural height. A limit of 10 gives an area of 0
        // and a panel cut to 10.
        const double area = maxHeight < 532 * s ? std::max(maxHeight - 28 * s, 0.0) : natural;
        _toolsScroll->setFixedHeight(qRound(area));
        _toolsBar->setFixedSize(_toolsBar->sizeHint());
        _toolsScroll->setFixedWidth(_toolsBar->width());
        // Below its margins the panel is cut rather than reach into the back control.
        panelHeight = std::min(area + 16 * s, maxHeight);
        // The bar's 48 plus the 12 margin on each side.
        const double panelWidth = 48 * s + 24 * s;
        _toolsPanel->setGeometry(qRound((columnWidth - panelWidth) / 2), 0, qRound(panelWidth),
                                 qRound(panelHeight));
    }
    // At scale 1 a panel of 388 gives 388 + 8 + 72 = 468; closed, the column is just the 72 of the
    // button.
    const double columnHeight = (_toolsOpen ? panelHeight + gap : 0) + button;
    _toolsButton->setGeometry(qRound((columnWidth - _toolsButton->width()) / 2),
                              qRound(columnHeight - _toolsButton->height()), _toolsButton->width(),
                              _toolsButton->height());
    // Placed from the bottom edge, so opening the panel moves the column's top up while the button
    // stays put. At scale 1, a page 800 high and a column of 468 put the top at 308.
    _toolsColumn->setGeometry(qRound(20 * s), qRound(h - 24 * s - columnHeight), qRound(columnWidth),
                              qRound(columnHeight));
    _toolsColumn->raise();
    // Raised last, so the back control stays on top and clickable if the two ever overlap.
    _liveBackSlot->raise();
}

} // namespace ivro
