/*
 * Lists the cameras Qt Multimedia knows and drives one of them for preview, pictures and
 * recordings. initialize builds the capture pipeline, and the other operations work on its parts.
 * Operations that wait for the backend connect a Waker to its signals before asking for anything,
 * suspend until a condition holds or a time-out passes, and then look again at the state, since
 * the camera may have stopped or dispose may have run meanwhile. They hold a shared pointer to the
 * controller, so it outlives the wait. Frames take a separate path, through a private sink to the
 * attached previews.
 */
#include "core/platform/qt_usb_camera.h"

#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"
#include "core/support/waker.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QDir>
#include <QFileInfo>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <optional>

namespace ivro {

namespace {

// A device that reports neither face, including one with an unspecified position, counts as
// external.
UsbCameraLensDirection lensDirectionOf(QCameraDevice::Position position) {
    switch (position) {
    case QCameraDevice::FrontFace:
        return UsbCameraLensDirection::front;
    case QCameraDevice::BackFace:
        return UsbCameraLensDirection::back;
    default:
        return UsbCameraLensDirection::external;
    }
}

// This name is the key between listing and opening: availableCameras puts it in the description
// and initialize compares it with each device, so both must build it here.
QString deviceNameOf(const QCameraDevice& device) {
    return usbCameraDeviceName(device.description(), QString::fromUtf8(device.id()));
}

// MP4 with H.264 where the backend can write it, with AAC sound when it has an
// AAC encoder, else with the first sound codec it offers for that pair; without
// H.264 in MP4, whatever the backend prefers. (QMediaFormat::isSupported wants an
// audio codec named, so the lists are asked instead.)
QMediaFormat recordingFormat() {
    QMediaFormat format(QMediaFormat::MPEG4);
    // The codec list depends on the file format set above, so the format has to be chosen before
    // the question is asked.
    if (!format.supportedVideoCodecs(QMediaFormat::Encode).contains(QMediaFormat::VideoCodec::H264))
        return QMediaFormat();
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    const QList<QMediaFormat::AudioCodec> audio = format.supportedAudioCodecs(QMediaFormat::Encode);
    if (audio.contains(QMediaFormat::AudioCodec::AAC))
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    else if (!audio.isEmpty())
        format.setAudioCodec(audio.first());
    return format;
}

// Operations are gated by two flags: _value.isInitialized, set at the end of initialize and
// cleared when the camera goes inactive, and _disposed, which is never reset, so a closed
// controller cannot be opened again.
class QtUsbCameraController final : public UsbCameraController {
public:
    QtUsbCameraController(UsbCameraDescription camera, QtUsbCameraTimeouts timeouts)
        : _camera(std::move(camera)), _timeouts(timeouts) {}

    UsbCameraValue value() const override { return _value; }

    QCoro::Task<> initialize() override {
        auto self = shared_from_this();
        _ensureNotDisposed();
        QCameraDevice device;
        // The devices are read afresh here, so a camera unplugged since it was listed leaves
        // device null and ends in the error below.
        for (const QCameraDevice& candidate : QMediaDevices::videoInputs()) {
            if (deviceNameOf(candidate) == _camera.name)
                device = candidate;
        }
        if (device.isNull())
            throw IvroError(QStringLiteral("Camera not found: %1").arg(_camera.name));

        _pipeline = std::make_unique<Pipeline>();
        Pipeline& p = *_pipeline;
        p.camera = std::make_unique<QCamera>(device);
        const QList<QCameraFormat> formats = device.videoFormats();
        QList<UsbCameraFormatOption> options;
        for (const QCameraFormat& f : formats)
            options.push_back({f.resolution(), f.minFrameRate(), f.maxFrameRate()});
        // The options are built in the order of formats, so the index fits both lists. With no
        // formats it is -1, and the camera and recorder keep their own defaults.
        const int chosen = chooseUsbCameraFormat(options);
        if (chosen >= 0)
            p.camera->setCameraFormat(formats[chosen]);

        connect(p.camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
            UsbCameraValue v = _value;
            v.errorDescription = text.isEmpty() ? QStringLiteral("camera error") : text;
            _setValue(v);
        });
        // Going inactive before initialize has finished is left to the wait below to judge.
        // Afterwards it clears isInitialized, so that pictures, new recordings and preview changes
        // are refused.
        connect(p.camera.get(), &QCamera::activeChanged, this, [this](bool active) {
            if (active || !_value.isInitialized)
                return;
            UsbCameraValue v = _value;
            v.isInitialized = false;
            _setValue(v);
        });

        p.session.setCamera(p.camera.get());
        p.session.setImageCapture(&p.imageCapture);
        p.imageCapture.setQuality(QImageCapture::VeryHighQuality);
        p.session.setRecorder(&p.recorder);
        p.recorder.setMediaFormat(recordingFormat());
        p.recorder.setQuality(QMediaRecorder::HighQuality);
        if (chosen >= 0)
            p.recorder.setVideoResolution(formats[chosen].resolution());
        // Sound is optional: without a microphone the session gets no audio input and the camera
        // still opens.
        const QAudioDevice microphone = QMediaDevices::defaultAudioInput();
        if (!microphone.isNull()) {
            p.audioInput = std::make_unique<QAudioInput>(microphone);
            p.session.setAudioInput(p.audioInput.get());
        }
        connect(&p.sink, &QVideoSink::videoFrameChanged, this, &QtUsbCameraController::_forwardFrame);
        p.session.setVideoSink(&p.sink);

        Waker wake;
        QCamera* camera = p.camera.get();
        // Both signals are watched before start, so that a camera that becomes active or fails at
        // once is not missed. Errors are watched too, since a camera that cannot open may never
        // become active and would otherwise use up the whole time-out.
        wake.watch(camera, &QCamera::activeChanged);
        wake.watch(camera, &QCamera::errorOccurred);
        camera->start();
        // g++ 12 destroys a lambda made inside a co_await expression twice: the
        // waits are built first and awaited after.
        auto startWait = waitUntil(wake, _timeouts.initialize, [this, camera] {
            return _disposed || camera->isActive() || camera->error() != QCamera::NoError;
        });
        const bool started = co_await std::move(startWait);
        // The wait also ends on disposal and on a camera error, so these are told apart first;
        // only then does a false result mean that time ran out.
        _ensureNotDisposed();
        if (camera->error() != QCamera::NoError)
            throw IvroError(camera->errorString());
        if (!started)
            throw IvroError(QStringLiteral("The camera did not start in time"));

        UsbCameraValue v = _value;
        v.isInitialized = true;
        v.previewSize = camera->cameraFormat().resolution();
        // The size the camera reports wins, and the chosen format fills in when that is empty. A
        // size of 1920x1080 gives an aspect ratio of about 1.78; with no size at all the ratio is
        // 0, which avoids a division by zero.
        if (v.previewSize.isEmpty() && chosen >= 0)
            v.previewSize = formats[chosen].resolution();
        v.aspectRatio =
            v.previewSize.isEmpty() ? 0.0 : double(v.previewSize.width()) / v.previewSize.height();
        _setValue(v);
    }

    QCoro::Task<> pausePreview() override {
        _ensureInitialized();
        _previewPaused = true;
        co_return;
    }

    QCoro::Task<> resumePreview() override {
        _ensureInitialized();
        _previewPaused = false;
        co_return;
    }

    // Waits for the capture to be ready, takes the shot, then waits until its file is saved; each
    // wait has the full picture time-out. The file is placed in the controller's temporary folder,
    // which is removed with the controller, so a caller that wants to keep the picture must copy
    // it before letting go.
    QCoro::Task<QString> takePicture() override {
        auto self = shared_from_this();
        _ensureInitialized();
        QImageCapture& imageCapture = _pipeline->imageCapture;
        Waker wake;
        wake.watch(&imageCapture, &QImageCapture::readyForCaptureChanged);
        auto readyWait = waitUntil(wake, _timeouts.picture, [this, &imageCapture] {
            return _disposed || imageCapture.isReadyForCapture();
        });
        const bool ready = co_await std::move(readyWait);
        if (!ready)
            throw IvroError(QStringLiteral("The camera is not ready to take a picture"));
        // The wait may have ended through disposal, or the camera may have stopped during it, so
        // the state is checked again before the capture.
        _ensureInitialized();

        int id = -1;
        std::optional<QString> saved;
        std::optional<QString> failed;
        // The wake object is the context of both connections, so they end with this call and
        // cannot reach its locals later. Comparing the shot number keeps out signals of another
        // picture taken on the same capture object.
        connect(&imageCapture, &QImageCapture::imageSaved, &wake, [&](int shot, const QString& file) {
            if (shot == id) {
                saved = file;
                emit wake.woken();
            }
        });
        connect(&imageCapture, &QImageCapture::errorOccurred, &wake,
                [&](int shot, QImageCapture::Error, const QString& text) {
                    if (shot == id) {
                        failed = text;
                        emit wake.woken();
                    }
                });
        id = imageCapture.captureToFile(_nextFile(QStringLiteral("picture"), QStringLiteral(".jpg")));
        // A negative id means the capture was refused outright, so there is no shot to wait for.
        if (id < 0)
            throw IvroError(imageCapture.errorString());
        auto savedWait = waitUntil(wake, _timeouts.picture, [&] { return saved || failed || _disposed; });
        const bool done = co_await std::move(savedWait);
        if (failed)
            throw IvroError(*failed);
        _ensureNotDisposed();
        if (!done)
            throw IvroError(QStringLiteral("The camera took too long to take a picture"));
        co_return *saved;
    }

    QCoro::Task<> startVideoRecording() override {
        auto self = shared_from_this();
        _ensureInitialized();
        QMediaRecorder& recorder = _pipeline->recorder;
        // One recorder serves the whole controller, and setting a new output location under a
        // running recording must not happen, so the state is checked first.
        if (recorder.recorderState() != QMediaRecorder::StoppedState)
            throw IvroError(QStringLiteral("A recording is already running"));
        const QMediaFormat format = recorder.mediaFormat();
        const QString extension =
            format.fileFormat() == QMediaFormat::MPEG4 ? QStringLiteral(".mp4") : QString();
        recorder.setOutputLocation(QUrl::fromLocalFile(_nextFile(QStringLiteral("video"), extension)));

        Waker wake;
        std::optional<QString> failed;
        wake.watch(&recorder, &QMediaRecorder::recorderStateChanged);
        connect(&recorder, &QMediaRecorder::errorOccurred, &wake,
                [&](QMediaRecorder::Error, const QString& text) {
                    failed = text;
                    emit wake.woken();
                });
        recorder.record();
        auto startWait = waitUntil(wake, _timeouts.recordingStart, [&] {
            return failed || _disposed || recorder.recorderState() == QMediaRecorder::RecordingState;
        });
        const bool started = co_await std::move(startWait);
        // The wait is also over when the recorder failed or the controller was closed, so those
        // are reported before the time-out is considered.
        if (failed)
            throw IvroError(*failed);
        _ensureNotDisposed();
        if (!started) {
            // Stopped so that a recorder that gets going late does not carry on after the caller
            // has been told it failed.
            recorder.stop();
            throw IvroError(QStringLiteral("The recording did not start in time"));
        }
    }

    QCoro::Task<QString> stopVideoRecording() override {
        auto self = shared_from_this();
        _ensureNotDisposed();
        // The recorder's state is asked rather than isInitialized, so a recording still running
        // after the camera went inactive can be finished.
        if (!_pipeline || _pipeline->recorder.recorderState() == QMediaRecorder::StoppedState)
            throw IvroError(QStringLiteral("Not recording"));
        QMediaRecorder& recorder = _pipeline->recorder;
        Waker wake;
        std::optional<QString> failed;
        wake.watch(&recorder, &QMediaRecorder::recorderStateChanged);
        connect(&recorder, &QMediaRecorder::errorOccurred, &wake,
                [&](QMediaRecorder::Error, const QString& text) {
                    failed = text;
                    emit wake.woken();
                });
        recorder.stop();
        // Disposal does not end this wait: dispose stops the recorder itself, so the stopped state
        // is still what counts, and a recording being finished at that moment still gives its
        // file.
        auto stopWait = waitUntil(wake, _timeouts.recordingStop, [&] {
            return failed || recorder.recorderState() == QMediaRecorder::StoppedState;
        });
        const bool stopped = co_await std::move(stopWait);
        if (failed)
            throw IvroError(*failed);
        if (!stopped)
            throw IvroError(QStringLiteral("The recording was not finished in time"));
        // The path is read back from the recorder, since the requested name has no extension when
        // the format is not MP4 and the recorder may settle on another one.
        const QString file = recorder.actualLocation().toLocalFile();
        if (file.isEmpty() || !QFileInfo::exists(file))
            throw IvroError(QStringLiteral("The recording was not written"));
        co_return _keep(file);
    }

    // Calling it again does nothing. The pipeline is stopped but not destroyed, because suspended
    // operations still hold references to its parts.
    QCoro::Task<> dispose() override {
        if (_disposed)
            co_return;
        // Set before anything is stopped, so that the signals raised by stopping find the
        // controller closed: _setValue still stores the change but no longer emits valueChanged.
        _disposed = true;
        if (_pipeline) {
            if (_pipeline->recorder.recorderState() != QMediaRecorder::StoppedState)
                _pipeline->recorder.stop();
            _pipeline->camera->stop();
        }
        _previews.clear();
        // Waiters look at _disposed when woken; nothing wakes them otherwise.
        co_return;
    }

    void attachVideoSink(QVideoSink* sink) override {
        // Sinks are held weakly, so entries of destroyed ones are dropped here. A sink already
        // attached is ignored, and a new one gets the last frame at once instead of waiting for
        // the next.
        _previews.removeAll(nullptr);
        if (!sink || _previews.contains(sink))
            return;
        _previews.append(sink);
        if (_lastFrame.isValid())
            sink->setVideoFrame(_lastFrame);
    }

private:
    void _ensureNotDisposed() const {
        if (_disposed)
            throw IvroError(QStringLiteral("The camera was closed"));
    }
    void _ensureInitialized() const {
        _ensureNotDisposed();
        if (!_value.isInitialized)
            throw IvroError(QStringLiteral("The camera is not open"));
    }

    // Emits only on a real change, and stores the value first so that listeners reading value()
    // see the new one.
    void _setValue(const UsbCameraValue& value) {
        if (value == _value)
            return;
        _value = value;
        if (!_disposed)
            emit valueChanged();
    }

    // Frames reach the preview widgets through us so that a paused preview can
    // hold its picture while capture and recording carry on.
    void _forwardFrame(const QVideoFrame& frame) {
        // Returning before _lastFrame is stored matters: a sink attached during a pause then gets
        // the same held picture as the others.
        if (_previewPaused || _disposed)
            return;
        _lastFrame = frame;
        for (const QPointer<QVideoSink>& preview : std::as_const(_previews)) {
            if (preview)
                preview->setVideoFrame(frame);
        }
    }

    // A finished recording is the caller's: it moves out of our temporary folder,
    // which goes with the controller, so a recording that could not be filed is
    // not lost with it. Where the move fails the file stays where it is.
    QString _keep(const QString& file) const {
        if (!_files)
            return file;
        const QFileInfo info(file);
        const QDir parent = QFileInfo(_files->path()).dir();
        // For video-2.mp4 the first try is usb-recording-video-2-1.mp4 beside the temporary
        // folder, then the same with -2, up to -999. QFile::rename does not overwrite, so a name
        // taken between the check and the move just leads to the next number.
        for (int n = 1; n < 1000; ++n) {
            const QString kept = parent.filePath(QStringLiteral("usb-recording-%1-%2.%3")
                                                     .arg(info.completeBaseName())
                                                     .arg(n)
                                                     .arg(info.suffix()));
            if (!QFileInfo::exists(kept) && QFile::rename(file, kept))
                return kept;
        }
        return file;
    }

    // Makes the temporary folder on first use. Pictures and videos share one counter, so a picture
    // followed by a video gives picture-1.jpg and video-2.mp4, and no name comes twice from one
    // controller.
    QString _nextFile(const QString& stem, const QString& extension) {
        if (!_files) {
            // Recordings can be large: keep them in the cache folder rather than a
            // memory-backed /tmp when there is one.
            const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
            if (!cache.isEmpty() && QDir().mkpath(cache))
                _files = std::make_unique<QTemporaryDir>(cache + QStringLiteral("/usb-camera-XXXXXX"));
            // Covers both a missing cache folder and one in which no folder could be made; the
            // system's temporary location is tried next.
            if (!_files || !_files->isValid())
                _files = std::make_unique<QTemporaryDir>();
            if (!_files->isValid())
                throw IvroError(
                    QStringLiteral("No folder for the camera's files: %1").arg(_files->errorString()));
        }
        return _files->filePath(QStringLiteral("%1-%2%3").arg(stem).arg(++_fileCounter).arg(extension));
    }

    UsbCameraDescription _camera;
    QtUsbCameraTimeouts _timeouts;
    UsbCameraValue _value;
    bool _disposed = false;
    bool _previewPaused = false;
    int _fileCounter = 0;
    std::unique_ptr<QTemporaryDir> _files;
    QVideoFrame _lastFrame;
    QList<QPointer<QVideoSink>> _previews;
    // Made when the camera is opened: a controller that never opens touches
    // nothing of the media backend.
    struct Pipeline {
        std::unique_ptr<QCamera> camera;
        std::unique_ptr<QAudioInput> audioInput;
        QImageCapture imageCapture;
        QMediaRecorder recorder;
        QVideoSink sink;
        // Declared last so that it lets go of the parts above before they go.
        QMediaCaptureSession session;
    };
    // Declared last so that it is destroyed first: its signals lead to handlers that use the
    // members above, and the recorder must be gone before its folder is removed.
    std::unique_ptr<Pipeline> _pipeline;
};

} // namespace

QtUsbCameraPlatform::QtUsbCameraPlatform(QtUsbCameraTimeouts timeouts) : _timeouts(timeouts) {}

QCoro::Task<QList<UsbCameraDescription>> QtUsbCameraPlatform::availableCameras() {
    QList<UsbCameraDescription> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        cameras.push_back({deviceNameOf(device), lensDirectionOf(device.position())});
    co_return cameras;
}

std::shared_ptr<UsbCameraController>
QtUsbCameraPlatform::createController(const UsbCameraDescription& camera) {
    // The controller has to be owned by a shared pointer, because its operations call
    // shared_from_this.
    return makeShared<QtUsbCameraController>(camera, _timeouts);
}

// Adds the id so that two cameras of the same model stay distinct: "HD Cam" with id "video0" gives
// "HD Cam (video0)". A description that already contains the id is left alone, and an empty one
// gives the id by itself.
QString usbCameraDeviceName(const QString& description, const QString& id) {
    const QString name = description.trimmed();
    if (id.isEmpty() || name.contains(id))
        return name;
    if (name.isEmpty())
        return id;
    return QStringLiteral("%1 (%2)").arg(name, id);
}

// Prefers formats that reach about 30 fps, then the larger picture, then the higher rate. So
// 1920x1080 at 30 beats both 3840x2160 at 15, which is too slow, and 1280x720 at 60, which is
// smaller. An empty list gives -1.
int chooseUsbCameraFormat(const QList<UsbCameraFormatOption>& formats) {
    // Cameras report 30 fps as 29.97 or 30.0003; anything from 29 counts.
    constexpr float kAboutThirty = 29.0f;
    auto area = [](const UsbCameraFormatOption& f) {
        // Widened before multiplying, so that the product is not computed in int.
        return qint64(f.resolution.width()) * f.resolution.height();
    };
    auto better = [&](const UsbCameraFormatOption& a, const UsbCameraFormatOption& b) {
        const bool aFast = a.maxFrameRate >= kAboutThirty;
        const bool bFast = b.maxFrameRate >= kAboutThirty;
        if (aFast != bFast)
            return aFast;
        if (area(a) != area(b))
            return area(a) > area(b);
        return a.maxFrameRate > b.maxFrameRate;
    };
    int best = -1;
    for (int i = 0; i < formats.size(); ++i) {
        // The comparison is strict, so among equal formats the earliest one stays.
        if (best < 0 || better(formats[i], formats[best]))
            best = i;
    }
    return best;
}

} // namespace ivro
