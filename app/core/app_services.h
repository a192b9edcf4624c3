#pragma once

#include "core/camera/wifi_jpeg_camera_source.h"
#include "core/media/photo_format_setting.h"
#include "core/media/recording_quality_setting.h"
#include "core/media/rgba_mp4_encoder.h"
#include "core/media_capture_paths.h"
#include "core/platform/app_settings.h"
#include "core/platform/host_services.h"
#include "core/support/clock.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace ivro {

// What the program's parts share below the screens: made once at start (by the
// app's entry point; ivro_capture makes its own) and handed down to whatever
// needs it. Nothing here is process-wide, so a test makes one with its own
// folders, clock and encoder.
struct AppServices {
    // The command-line arguments after the program path.
    QStringList arguments;
    // What the host lent the app: the encoder channel's messenger.
    HostServices host;
    MediaCapturePaths paths;
    const Clock* clock = &Clock::system();
    // The user's choices kept across runs (in memory only unless useSettings is given a file).
    std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>();
    // The user's video quality choice: starts from `settings`, and every change goes back there.
    std::shared_ptr<RecordingQualitySetting> recordingQuality = std::make_shared<RecordingQualitySetting>();
    // The user's photo format and JPEG quality: start from `settings`, and every change goes back there.
    std::shared_ptr<PhotoFormatSetting> photoFormat = std::make_shared<PhotoFormatSetting>();
    // The encoder a recording writes through; the host's channel when empty.
    std::function<std::shared_ptr<RgbaMp4Encoder>()> makeEncoder;

    // Takes `settings` (ignored when null) and starts the video quality and the
    // photo format from them; later changes of either are stored there.
    void useSettings(std::shared_ptr<AppSettings> settings);

    std::shared_ptr<RgbaMp4Encoder> encoder() const;
    // A recorder into the capture folders, sized by the quality setting.
    std::shared_ptr<WifiJpegVideoRecorder> makeRecorder() const;
    // What a Wi-Fi source is built with.
    WifiSourceEnvironment wifiSourceEnvironment() const;
};

} // namespace ivro
