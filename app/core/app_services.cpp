#include "core/app_services.h"

#include "core/media/wifi_jpeg_video_recorder.h"

namespace ivro {

void AppServices::useSettings(std::shared_ptr<AppSettings> chosen) {
    if (!chosen)
        return;
    settings = std::move(chosen);
    // A stored height that is not offered any more leaves the default.
    if (const auto height = settings->recordingMaxHeight())
        recordingQuality->setMaxHeight(*height);
    recordingQuality->addObserver([settings = settings, quality = recordingQuality.get()] {
        settings->setRecordingMaxHeight(quality->maxHeight());
    });
    // Likewise a stored format or quality that is not offered.
    if (const auto key = settings->photoFormat())
        if (const auto format = photoFormatFromKey(*key))
            photoFormat->setFormat(*format);
    if (const auto quality = settings->photoJpegQuality())
        photoFormat->setJpegQuality(*quality);
    photoFormat->addObserver([settings = settings, photo = photoFormat.get()] {
        settings->setPhotoFormat(photoFormatKey(photo->output().format));
        settings->setPhotoJpegQuality(photo->output().jpegQuality);
    });
}

std::shared_ptr<RgbaMp4Encoder> AppServices::encoder() const {
    // A set makeEncoder takes precedence; the host's messenger is used only without one.
    return makeEncoder ? makeEncoder() : RgbaMp4Encoder::platform(host.messenger);
}

std::shared_ptr<WifiJpegVideoRecorder> AppServices::makeRecorder() const {
    WifiJpegVideoRecorder::Options options;
    // Set before create(), which receives the finished options.
    options.paths = paths;
    options.clock = clock;
    options.quality = recordingQuality;
    return WifiJpegVideoRecorder::create(encoder(), options);
}

WifiSourceEnvironment AppServices::wifiSourceEnvironment() const {
    WifiSourceEnvironment environment;
    environment.paths = paths;
    environment.clock = clock;
    // By value: a source may outlive the object it was configured from.
    environment.makeRecorder = [services = *this] { return services.makeRecorder(); };
    return environment;
}

} // namespace ivro
