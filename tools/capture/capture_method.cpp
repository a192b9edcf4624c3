#include "capture_method.h"

#include "core/media/rgba_mp4_encoder.h"
#include "core/media/wifi_jpeg_video_recorder.h"

#include <cstdio>

namespace ivro::capture {

QList<CaptureMethod> captureMethods() {
    // A new source joins here with its own CaptureMethod.
    return {usbCaptureMethod(), moLinkCaptureMethod(), ivroScopeCaptureMethod(), encryptedCaptureMethod(),
            scopeWifiCaptureMethod()};
}

WifiSourceEnvironment wifiSourceEnvironment(const CaptureContext& context) {
    WifiSourceEnvironment environment;
    environment.paths = context.paths;
    environment.makeRecorder = [paths = context.paths, messenger = context.host.messenger] {
        WifiJpegVideoRecorder::Options options;
        options.paths = paths;
        return WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(messenger), options);
    };
    return environment;
}

void printLine(const QString& line) {
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

void printError(const QString& line) {
    std::fputs(qPrintable(line + '\n'), stderr);
    std::fflush(stderr);
}

} // namespace ivro::capture
