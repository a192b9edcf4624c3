/*
 * Stands in for USB cameras without hardware: the platform lists cameras and creates controllers,
 * whose operations are coroutines. An operation logs its name, waits for the platform's delay,
 * then throws a preset error or changes state. State goes through _setValue, which signals real
 * changes. Pictures are drawn, and attached sinks get a frame on attaching and on resuming. Taking
 * pictures and recording need initialize() to have finished first.
 */
#include "fake_usb_camera.h"

#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstring>

#include <QCoro/QCoroTimer>

namespace ivro {

QImage fakeCameraPicture(QSize size) {
    if (size.isEmpty())
        size = QSize(640, 480);
    QImage image(size, QImage::Format_RGB32);
    for (int x = 0; x < size.width(); ++x) {
        // At width 640, x = 0 gives 0, x = 320 gives 127 and x = 639 gives 255. The lower bound of
        // 1 avoids dividing by zero for a one-pixel width.
        const int grey = 255 * x / std::max(1, size.width() - 1);
        for (int y = 0; y < size.height(); ++y)
            image.setPixel(x, y, qRgb(grey, grey, grey));
    }
    // Red in one corner only makes a mirrored or rotated picture recognisable. The temporary
    // painter ends with this statement, before the image is returned.
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height() / 2), Qt::red);
    return image;
}

FakeUsbCameraController::FakeUsbCameraController(UsbCameraDescription camera, FakeUsbCameraPlatform* platform)
    : _camera(std::move(camera)), _platform(platform) {}

QCoro::Task<> FakeUsbCameraController::_step(const char* operation) {
    // Logged before the wait, so the list shows the order in which operations began, including
    // those still pending.
    _calls << QString::fromLatin1(operation);
    co_await QCoro::sleepFor(_platform->operationDelay);
}

void FakeUsbCameraController::_setValue(const UsbCameraValue& value) {
    if (value == _value)
        return;
    _value = value;
    // After disposal the value is still stored, but nobody is notified.
    if (!_disposed)
        emit valueChanged();
}

QString FakeUsbCameraController::_nextFile(const QString& stem, const QString& extension) {
    const QString path = _platform->newFilePath(stem, extension);
    _files << path;
    return path;
}

QCoro::Task<> FakeUsbCameraController::initialize() {
    // Held in the coroutine frame, this keeps the controller alive if its other owners let go
    // during a wait.
    auto self = shared_from_this();
    co_await _step("initialize");
    // The hold is checked again after each release, as it may have been set anew by the time this
    // resumes.
    while (_platform->holdInitialize)
        co_await awaitSignal(_platform, &FakeUsbCameraPlatform::initializeReleased);
    // dispose() can run during either wait, so this is checked afterwards and comes before the
    // preset error.
    if (_disposed)
        throw IvroError(QStringLiteral("The camera was closed"));
    if (initializeError)
        throw IvroError(*initializeError);
    UsbCameraValue v = _value;
    v.isInitialized = true;
    v.previewSize = _platform->previewSize;
    // A 640 by 480 preview gives about 1.33; an empty size gives 0 instead of a division by zero.
    v.aspectRatio = v.previewSize.isEmpty() ? 0.0 : double(v.previewSize.width()) / v.previewSize.height();
    _setValue(v);
}

QCoro::Task<> FakeUsbCameraController::pausePreview() {
    auto self = shared_from_this();
    co_await _step("pausePreview");
    if (pauseError)
        throw IvroError(*pauseError);
    _previewPaused = true;
}

QCoro::Task<> FakeUsbCameraController::resumePreview() {
    auto self = shared_from_this();
    co_await _step("resumePreview");
    if (resumeError)
        throw IvroError(*resumeError);
    _previewPaused = false;
    // Has to follow the clearing of the flag, since a paused controller delivers nothing.
    deliverFrame();
}

QCoro::Task<QString> FakeUsbCameraController::takePicture() {
    auto self = shared_from_this();
    co_await _step("takePicture");
    if (pictureError)
        throw IvroError(*pictureError);
    if (!_value.isInitialized || _disposed)
        throw IvroError(QStringLiteral("The camera is not open"));
    const QImage image = fakeCameraPicture(_value.previewSize);
    // The path is listed before the image is saved, so a failed write leaves it in the list too.
    const QString path = _nextFile(QStringLiteral("picture"), QStringLiteral(".jpg"));
    if (!image.save(path, "JPG", 90))
        throw IvroError(QStringLiteral("Cannot write %1").arg(path));
    co_return path;
}

QCoro::Task<> FakeUsbCameraController::startVideoRecording() {
    auto self = shared_from_this();
    co_await _step("startVideoRecording");
    if (startRecordingError)
        throw IvroError(*startRecordingError);
    if (!_value.isInitialized || _disposed)
        throw IvroError(QStringLiteral("The camera is not open"));
    if (_recording)
        throw IvroError(QStringLiteral("A recording is already running"));
    _recording = true;
}

QCoro::Task<QString> FakeUsbCameraController::stopVideoRecording() {
    auto self = shared_from_this();
    co_await _step("stopVideoRecording");
    if (stopRecordingError)
        throw IvroError(*stopRecordingError);
    if (!_recording)
        throw IvroError(QStringLiteral("Not recording"));
    // Cleared before the file is written, so a failed write still ends the recording. The preset
    // error above leaves it running.
    _recording = false;
    const QString path = _nextFile(QStringLiteral("video"), QStringLiteral(".mp4"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("placeholder recording from %1\n").arg(_camera.name).toUtf8()) < 0)
        throw IvroError(QStringLiteral("Cannot write %1").arg(path));
    co_return path;
}

QCoro::Task<> FakeUsbCameraController::dispose() {
    auto self = shared_from_this();
    if (_disposed)
        co_return;
    // Set before the wait, so a second call returns at once and suspended operations find the flag
    // when they resume.
    _disposed = true;
    _recording = false;
    co_await _step("dispose");
}

void FakeUsbCameraController::attachVideoSink(QVideoSink* sink) {
    // Destroyed sinks leave null pointers behind; they are dropped here.
    _sinks.removeAll(nullptr);
    if (!sink || _sinks.contains(sink))
        return;
    _sinks.append(sink);
    // The frame goes to all attached sinks, not just the new one.
    deliverFrame();
}

void FakeUsbCameraController::deliverFrame() {
    if (_disposed || _previewPaused || !_value.isInitialized)
        return;
    const QImage picture = fakeCameraPicture(_value.previewSize).convertToFormat(QImage::Format_RGBX8888);
    QVideoFrame frame(QVideoFrameFormat(picture.size(), QVideoFrameFormat::Format_RGBX8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return;
    // Copied row by row because the two strides may differ: with 2560 bytes per image row and 2816
    // per frame row, 2560 are copied. The smaller one prevents overrunning either buffer.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y),
                    std::min<qsizetype>(frame.bytesPerLine(0), picture.bytesPerLine()));
    frame.unmap();
    for (const QPointer<QVideoSink>& sink : std::as_const(_sinks))
        if (sink)
            sink->setVideoFrame(frame);
}

void FakeUsbCameraController::reportError(const QString& description) {
    UsbCameraValue v = _value;
    v.errorDescription = description;
    // Reporting the same description twice in a row signals once, as the value is then unchanged.
    _setValue(v);
}

void FakeUsbCameraController::setInitialized(bool initialized) {
    UsbCameraValue v = _value;
    v.isInitialized = initialized;
    _setValue(v);
}

FakeUsbCameraPlatform::FakeUsbCameraPlatform(QList<UsbCameraDescription> cameras, QObject* parent)
    : QObject(parent), cameras(std::move(cameras)) {}

QCoro::Task<QList<UsbCameraDescription>> FakeUsbCameraPlatform::availableCameras() {
    ++listCount;
    // Two overlapping calls raise the peak to 2; two calls one after the other leave it at 1.
    mostListingsAtOnce = std::max(mostListingsAtOnce, ++_listingsRunning);
    // Whoever lists keeps us alive: the source holds its platform for as long as
    // any of its coroutines runs.
    co_await QCoro::sleepFor(operationDelay);
    // Lowered before the error is thrown, so a failed listing does not count as running forever.
    --_listingsRunning;
    if (listError)
        throw IvroError(*listError);
    if (!nextListings.isEmpty())
        co_return nextListings.takeFirst();
    // A copy on purpose: QCoro 0.8 moves from an lvalue handed to co_return, which
    // would empty the member.
    co_return QList<UsbCameraDescription>(cameras);
}

QString FakeUsbCameraPlatform::newFilePath(const QString& stem, const QString& extension) {
    // The counter is shared by all controllers and stems, giving picture-1.jpg and then
    // video-2.mp4, so names never collide.
    return QStringLiteral("%1/%2-%3%4").arg(_files.path(), stem).arg(++_fileCounter).arg(extension);
}

std::shared_ptr<UsbCameraController>
FakeUsbCameraPlatform::createController(const UsbCameraDescription& camera) {
    auto controller = makeShared<FakeUsbCameraController>(camera, this);
    // Copied before the signal, so its receivers see the preset; later changes on the platform do
    // not reach this controller.
    controller->initializeError = initializeError;
    _controllers << controller;
    emit controllerCreated();
    return controller;
}

} // namespace ivro
