#include "core/camera/usb_camera_source.h"

#include "core/support/background_files.h"
#include "core/support/errors.h"
#include "core/support/tasks.h"

#include <QFile>

namespace ivro {

// Recording: the platform's camera records into a temporary file of its own,
// copied into the capture's reserved name when it stops.

void UsbCameraSource::_startRecordingClock() {
    _recordingClock.start(_clock.now());
}

void UsbCameraSource::_stopRecordingClock() {
    _recordingClock.clear();
}

QCoro::Task<> UsbCameraSource::startRecording() {
    auto self = shared_from_this();
    const std::shared_ptr<UsbCameraController> controller = _controller;
    if (!controller || !controller->value().isInitialized || _recording)
        co_return;
    _busy = true;
    _emit();
    try {
        co_await controller->startVideoRecording();
        _recording = true;
        _startRecordingClock();
        _statusMessage = QStringLiteral("Recording... tap Stop record when finished.");
    } catch (...) {
        _statusMessage = QStringLiteral("Recording error: ") + currentExceptionText();
    }
    _busy = false;
    _emit();
}

QCoro::Task<std::optional<QString>> UsbCameraSource::stopRecording() {
    auto self = shared_from_this();
    const std::shared_ptr<UsbCameraController> controller = _controller;
    if (!controller || !_recording)
        co_return std::nullopt;
    _busy = true;
    _emit();

    QString recorded;
    std::optional<QString> failure;
    try {
        recorded = co_await controller->stopVideoRecording();
    } catch (...) {
        failure = currentExceptionText();
    }
    if (failure) {
        // The camera may still be recording: the flag and the badge stay, and the
        // user may try Stop again.
        _statusMessage = QStringLiteral("Recording error: ") + *failure;
        _busy = false;
        _emit();
        co_return std::nullopt;
    }

    // The camera has stopped: from here the recording is over whatever happens to
    // its file (another Stop would only be refused). While the file is copied the
    // flag stays, which shows as saving.
    QString target;
    try {
        co_await _paths.directory(QString::fromLatin1(MediaCapturePaths::kVideos));
        target = co_await _paths.newCaptureFile(QString::fromLatin1(MediaCapturePaths::kVideos),
                                                QStringLiteral(".mp4"));
        co_await copyFileInBackground(recorded, target);
        _removeTemporary(recorded);
    } catch (...) {
        failure = currentExceptionText();
    }
    if (failure) {
        // The recorded file is left where the camera wrote it, never deleted: the
        // user is told where it is.
        if (!target.isEmpty())
            QFile::remove(target);
        _recording = false;
        _stopRecordingClock();
        _statusMessage =
            QStringLiteral("Recording error: %1 (the recording is kept at %2)").arg(*failure, recorded);
        _busy = false;
        _emit();
        co_return std::nullopt;
    }

    // The gallery shows a still taken right after the recording; without one the
    // video is still saved.
    QString still;
    try {
        still = co_await controller->takePicture();
        const QByteArray bytes = co_await readFileInBackground(still);
        co_await _paths.writeVideoThumbnail(bytes, target);
    } catch (...) {
        qDebug().noquote() << "USB video thumbnail failed: " + currentExceptionText();
    }
    _removeTemporary(still);

    _recording = false;
    _stopRecordingClock();
    _statusMessage = QStringLiteral("Video saved: ") + target;
    _busy = false;
    _emit();
    co_return target;
}

} // namespace ivro
