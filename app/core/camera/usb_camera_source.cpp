/*
 * Opens, watches, photographs and closes one camera through a platform controller. start() needs a
 * selection made by refreshCameras() or selectCamera(), and publishes the controller in
 * _controller only once it has initialized. Stopping, disposing, reopening and losing the camera
 * all go through _disposeController(), which empties that field before its first wait. A loss is
 * noticed in two ways, by a timer that lists the cameras again and by the controller's own change
 * signal, and both lead to _handleLostCamera(). Other calls can run during a co_await, so start()
 * and the presence check look at the shared state again afterwards.
 */
#include "core/camera/usb_camera_source.h"

#include "core/media/live_view_photo_bake.h"
#include "core/platform/qt_usb_camera.h"
#include "core/support/atomic_file.h"
#include "core/support/background_files.h"
#include "core/support/tasks.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QVideoFrame>
#include <QVideoSink>

namespace ivro {

namespace {

// Two presence checks in a row without the camera: unplugged.
constexpr qint64 kPresenceMissesForLoss = 2;

} // namespace

// Strips trailing technical parts for display only; matching and remembering use the raw name.
// "Scope (0x1a2b)" becomes "Scope". Both patterns are anchored at the end and the hex one runs
// first, so "Scope (usb#1) (0x1a)" loses both parts, while "Scope (0x1a) (usb#1)" loses just the
// last.
QString usbCameraDisplayName(const QString& name) {
    static const QRegularExpression hexSuffix(QStringLiteral("\\s*\\(0x[0-9a-fA-F]+\\)$"));
    static const QRegularExpression devicePathSuffix(QStringLiteral("\\s*\\([^)]*usb#[^)]*\\)$"),
                                                     QRegularExpression::CaseInsensitiveOption);
    QString display = name;
    display.remove(hexSuffix);
    display.remove(devicePathSuffix);
    return display.trimmed();
}

bool usbCameraIsPresent(const QList<UsbCameraDescription>& cameras, const UsbCameraDescription& camera) {
    return std::any_of(cameras.begin(), cameras.end(),
                       [&](const UsbCameraDescription& c) { return c.name == camera.name; });
}

UsbCameraSource::UsbCameraSource() : UsbCameraSource(Options{}) {}

// options.clock must not be null and must outlive the source, which keeps only a reference to it.
// The presence timer is set up here but runs only while a camera is open.
UsbCameraSource::UsbCameraSource(Options options)
    : _platform(options.platform ? std::move(options.platform) : std::make_shared<QtUsbCameraPlatform>()),
      _paths(std::move(options.paths)), _timings(options.timings), _clock(*options.clock),
      _settings(std::move(options.settings)),
      _recordingClock(
          *options.clock, [this] { _emit(); }, options.timings.recordingTickInterval),
      _videoSink(std::make_unique<QVideoSink>()) {
    _presenceTimer.setInterval(_timings.presenceCheckInterval);
    connect(&_presenceTimer, &QTimer::timeout, this, [this] {
        // The last owner may have let go with the timer's event already queued.
        if (weak_from_this().expired())
            return;
        // A timer slot cannot await, so the check is spawned; it begins with shared_from_this(),
        // which needs a living owner.
        spawn(_checkCameraStillPresent(), "USB presence check");
    });
}

UsbCameraSource::~UsbCameraSource() = default;

// Stricter than isRunning(): a controller that is held but no longer initialized is running, not
// live.
bool UsbCameraSource::isLive() const {
    return _controller && _controller->value().isInitialized;
}

std::optional<UsbCameraDescription>
UsbCameraSource::_preferredCamera(const QList<UsbCameraDescription>& cameras) const {
    if (cameras.isEmpty())
        return std::nullopt;
    // The remembered camera wins even if it faces the user. If its name is not listed, the choice
    // falls through: with a front camera A and then a back camera B, B is taken; with A alone, A.
    if (const auto remembered = _settings ? _settings->lastUsbCamera() : std::nullopt) {
        for (const UsbCameraDescription& camera : cameras) {
            if (camera.name == *remembered)
                return camera;
        }
    }
    for (const UsbCameraDescription& camera : cameras) {
        if (camera.lensDirection != UsbCameraLensDirection::front)
            return camera;
    }
    return cameras.first();
}

QCoro::Task<> UsbCameraSource::refreshCameras() {
    auto self = shared_from_this();
    _busy = true;
    _statusMessage = QStringLiteral("Enumerating cameras...");
    _emit();
    try {
        const QList<UsbCameraDescription> list = co_await _platform->availableCameras();
        // List and selection change only after the listing succeeded; a failure leaves both as
        // they were.
        _cameras = list;
        _selected = _preferredCamera(list);
        _statusMessage = list.isEmpty()
                             ? QStringLiteral("No cameras found. Plug in a USB scope and tap Refresh.")
                             : QStringLiteral("%1 camera(s) found.").arg(list.size());
    } catch (...) {
        _statusMessage = QStringLiteral("Failed to list cameras: ") + currentExceptionText();
    }
    _busy = false;
    _emit();
}

void UsbCameraSource::selectCamera(const UsbCameraDescription& camera) {
    if (isLive())
        return;
    _selected = camera;
    _emit();
}

QCoro::Task<> UsbCameraSource::start() {
    auto self = shared_from_this();
    if (!_selected)
        co_return;
    // An already open camera is closed first, which also drops a recording in progress.
    co_await _disposeController();
    // The source may have been disposed, or a new listing may have cleared the selection, during
    // the wait.
    if (isDisposed() || !_selected)
        co_return;

    _busy = true;
    _statusMessage = QStringLiteral("Starting preview...");
    _emit();

    // A copy, because _selected can change while the camera initializes.
    const UsbCameraDescription camera = *_selected;
    std::shared_ptr<UsbCameraController> controller;
    std::optional<QString> failure;
    bool overtaken = false;
    try {
        controller = _platform->createController(camera);
        co_await controller->initialize();
        // dispose() during initialization found _controller still empty and had nothing to close,
        // so this coroutine must close the camera itself.
        if (isDisposed()) {
            overtaken = true;
        } else {
            _controllerSubscription = connect(controller.get(), &UsbCameraController::valueChanged, this,
                                              [this] { _onControllerChanged(); });
            _controller = controller;
            // No picture of an earlier camera may show before this one's first frame.
            _videoSink->setVideoFrame(QVideoFrame());
            controller->attachVideoSink(_videoSink.get());
            emit previewChanged();
            _startPresenceWatch();
            // Remembered only after a successful opening, so a camera that fails to open is never
            // preselected for that.
            if (_settings)
                _settings->setLastUsbCamera(camera.name);
            // A default QSize is -1 by -1; the clamp shows it as 0x0.
            const QSize size = controller->value().previewSize;
            _statusMessage = QStringLiteral("Streaming: %1 — %2x%3")
                                 .arg(camera.name)
                                 .arg(std::max(0, size.width()))
                                 .arg(std::max(0, size.height()));
        }
    } catch (...) {
        // Only the text is kept here: C++ allows no co_await inside a catch block, so the closing
        // follows below.
        failure = currentExceptionText();
    }

    if (overtaken || failure) {
        // Whatever was opened is closed again: after dispose nobody else will.
        if (controller) {
            try {
                co_await controller->dispose();
            } catch (...) {
                qDebug().noquote() << "USB camera close failed: " + currentExceptionText();
            }
        }
        if (failure)
            _statusMessage = QStringLiteral("Failed to start camera: ") + *failure;
    }
    _busy = false;
    _emit();
}

QCoro::Task<> UsbCameraSource::stop() {
    auto self = shared_from_this();
    co_await _disposeController();
    // _disposeController() returns early when there is no controller, so the flag is cleared here
    // too.
    _frozen = false;
    _statusMessage = QStringLiteral("Preview stopped.");
    _emit();
}

void UsbCameraSource::dispose() {
    if (isDisposed())
        return;
    // Silent from here on: the base's flag is what _emit reads.
    CameraSource::dispose();
    _stopRecordingClock();
    _recordingClock.disable();
    _presenceTimer.stop();
    // The spawned task holds a shared pointer to the source, keeping it alive until the camera is
    // closed.
    spawn(_disposeController(), "closing the USB camera");
}

// Each closing step has its own try block, so a camera that refuses to stop recording or to resume
// is still closed.
QCoro::Task<> UsbCameraSource::_disposeController() {
    auto self = shared_from_this();
    _stopPresenceWatch();
    // Taken out before any wait: a second call meanwhile finds nothing and returns, so a
    // controller is closed once. Disconnecting next keeps changes during the closing from being
    // taken for a loss.
    const std::shared_ptr<UsbCameraController> controller = std::exchange(_controller, nullptr);
    disconnect(_controllerSubscription);
    if (!controller)
        co_return;
    // Sent after _controller is emptied, so listeners that ask for previewVideoSink() now get
    // null.
    if (!isDisposed())
        emit previewChanged();
    if (_recording) {
        // Cut off by a stop or a loss: the recording is dropped, not saved.
        QString recorded;
        try {
            recorded = co_await controller->stopVideoRecording();
        } catch (...) {
        }
        // If stopping threw, the path is still empty and nothing is removed.
        _removeTemporary(recorded);
        _recording = false;
        _stopRecordingClock();
    }
    if (_frozen) {
        try {
            co_await controller->resumePreview();
        } catch (...) {
        }
        _frozen = false;
    }
    try {
        co_await controller->dispose();
    } catch (...) {
        qDebug().noquote() << "USB camera close failed: " + currentExceptionText();
    }
}

void UsbCameraSource::_startPresenceWatch() {
    _presenceTimer.stop();
    // Misses counted for an earlier camera must not count against this one.
    _presenceMisses = 0;
    _presenceTimer.start();
}

void UsbCameraSource::_stopPresenceWatch() {
    _presenceTimer.stop();
    _presenceMisses = 0;
}

QCoro::Task<> UsbCameraSource::_checkCameraStillPresent() {
    auto self = shared_from_this();
    // A listing slower than the timer's interval makes later ticks return here instead of piling
    // up.
    if (_presenceCheckInFlight || isDisposed() || _handlingLoss || !isLive() || !_selected)
        co_return;
    _presenceCheckInFlight = true;
    // Compared with _controller after the wait, so a listing begun for one camera is not applied
    // to its successor.
    const std::shared_ptr<UsbCameraController> watched = _controller;
    try {
        const QList<UsbCameraDescription> list = co_await _platform->availableCameras();
        const bool stillWatching =
            !isDisposed() && !_handlingLoss && _controller == watched && isLive() && _selected.has_value();
        if (stillWatching) {
            if (usbCameraIsPresent(list, *_selected)) {
                // Only misses in a row count: miss, found, miss leaves the count at 1. A listing
                // that throws changes nothing, so miss, error, miss reaches 2 and reports the
                // loss.
                _presenceMisses = 0;
            } else if (++_presenceMisses >= kPresenceMissesForLoss) {
                // Spawned rather than awaited, so the in-flight flag is cleared without waiting
                // for the closing and the new listing.
                spawn(_handleLostCamera(std::nullopt), "USB camera loss");
            }
        }
    } catch (...) {
        qDebug().noquote() << "USB presence check failed: " + currentExceptionText();
    }
    _presenceCheckInFlight = false;
}

void UsbCameraSource::_onControllerChanged() {
    if (!_controller || isDisposed() || _handlingLoss)
        return;
    const UsbCameraValue value = _controller->value();
    // Either sign is enough: an error text, or a controller that is no longer initialized.
    if (!value.errorDescription.isEmpty() || !value.isInitialized) {
        spawn(_handleLostCamera(value.errorDescription), "USB camera loss");
        return;
    }
    // A new preview size reshapes the preview box.
    _emit();
}

QCoro::Task<> UsbCameraSource::_handleLostCamera(std::optional<QString> error) {
    auto self = shared_from_this();
    if (isDisposed() || _handlingLoss)
        co_return;
    // The timer and the controller may both report the same unplugging; the flag lets only the
    // first through.
    _handlingLoss = true;
    _statusMessage = error && !error->isEmpty()
                         ? QStringLiteral("Camera disconnected: ") + *error
                         : QStringLiteral("Camera disconnected. Select a camera and tap Connect.");
    _emit();
    co_await _disposeController();
    try {
        const QList<UsbCameraDescription> list = co_await _platform->availableCameras();
        _cameras = list;
        // Only selects: reopening is left to the user. An empty list clears the selection, and
        // start() then does nothing.
        _selected = _preferredCamera(list);
    } catch (...) {
        // The selector keeps the old list; the user can refresh by hand.
    }
    _handlingLoss = false;
    _emit();
}

QCoro::Task<std::optional<QString>>
UsbCameraSource::capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot, PhotoOutput output) {
    auto self = shared_from_this();
    const std::shared_ptr<UsbCameraController> controller = _controller;
    if (!controller || !controller->value().isInitialized)
        co_return std::nullopt;
    _busy = true;
    _emit();
    std::optional<QString> saved;
    QString picture;
    QString target;
    try {
        co_await _paths.directory(QString::fromLatin1(MediaCapturePaths::kPhotos));
        picture = co_await controller->takePicture();
        // The name is reserved after the picture is taken, so a failed shot reserves none.
        target = co_await _paths.newCaptureFile(QString::fromLatin1(MediaCapturePaths::kPhotos),
                                                photoFormatExtension(output.format));
        // An unchanged JPEG is copied as it is, without encoding it again. A transform or another
        // format needs rendering, even when there is no snapshot.
        if ((snapshot && !snapshot->isIdentity()) || output.format != PhotoFormat::jpeg) {
            const QByteArray original = co_await readFileInBackground(picture);
            auto render = renderPhoto(snapshot, original, output);
            const QByteArray baked = co_await std::move(render);
            co_await writeFileInBackground(target, baked);
        } else {
            co_await copyFileInBackground(picture, target);
        }
        // Set only once the file is complete; while it is empty, the cleanup below deletes the
        // target.
        saved = target;
        _statusMessage = QStringLiteral("Photo saved: ") + target;
    } catch (...) {
        _statusMessage = QStringLiteral("Photo failed: ") + currentExceptionText();
    }
    // A failed photo leaves no file behind, not even its reserved name.
    if (!saved && !target.isEmpty())
        QFile::remove(target);
    _removeTemporary(picture);
    _busy = false;
    _emit();
    co_return saved;
}

QCoro::Task<> UsbCameraSource::setFrozen(bool frozen) {
    auto self = shared_from_this();
    const std::shared_ptr<UsbCameraController> controller = _controller;
    if (!controller || !controller->value().isInitialized || frozen == _frozen)
        co_return;
    try {
        if (frozen)
            co_await controller->pausePreview();
        else
            co_await controller->resumePreview();
        // Changed only after the controller agreed, so a failed freeze or unfreeze keeps the old
        // state and can be tried again.
        _frozen = frozen;
    } catch (...) {
        _statusMessage = (frozen ? QStringLiteral("Freeze failed: ") : QStringLiteral("Unfreeze failed: ")) +
                         currentExceptionText();
    }
    _emit();
}

void UsbCameraSource::_removeTemporary(const QString& path) {
    if (!path.isEmpty())
        QFile::remove(path);
}

std::optional<double> UsbCameraSource::previewAspectRatio() const {
    // A ratio of zero or less cannot shape a preview, so it is reported as unknown.
    if (!isLive() || _controller->value().aspectRatio <= 0)
        return std::nullopt;
    return _controller->value().aspectRatio;
}

QString UsbCameraSource::previewEmptyText() const {
    // While open, the text shows only until the camera's first frame.
    return _busy || isLive() ? QStringLiteral("Loading...") : QStringLiteral("No preview");
}

// The source owns the sink and hands out the same one for every camera; callers must not delete it
// or use it after the source is gone.
QVideoSink* UsbCameraSource::previewVideoSink() const {
    return isLive() ? _videoSink.get() : nullptr;
}

} // namespace ivro
