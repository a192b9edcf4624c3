#include "capture_method.h"

#include "core/camera/molink_wifi_camera_source.h"
#include "core/media/rgba_mp4_encoder.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/shared_qobject.h"

namespace ivro::capture {

namespace {

// The MoLink camera as the program's Wi-Fi choice opens it: discovery first, the
// camera's fixed address when nothing answers. Recordings go through the host's
// encoder service the tool lends the app module.
QCoro::Task<PreparedSource> prepare(CaptureContext context) {
    MoLinkWifiCameraSource::Options options;
    options.environment.paths = context.paths;
    const MediaCapturePaths paths = context.paths;
    BinaryMessenger* messenger = context.host.messenger;
    options.environment.makeRecorder = [paths, messenger] {
        WifiJpegVideoRecorder::Options recorder;
        recorder.paths = paths;
        return WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(messenger), recorder);
    };
    auto source = makeShared<MoLinkWifiCameraSource>(std::move(options));
    source->configure(QString::fromLatin1(MoLinkConfig::defaultCameraIp));
    co_return PreparedSource{source, {}};
}

} // namespace

CaptureMethod moLinkCaptureMethod() {
    return CaptureMethod{QStringLiteral("wifi"), &prepare, {}, {}};
}

} // namespace ivro::capture
