#pragma once

#include "core/media/rgba_mp4_encoder.h"
#include "core/media_capture_paths.h"
#include "core/support/clock.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ivro {

// What a session's series of photos (time-lapse, burst) need besides the source.
struct CaptureSeriesServices {
    MediaCapturePaths paths;
    const Clock* clock = &Clock::system();
    // The encoder a series' video is made with; none: no video.
    std::function<std::shared_ptr<RgbaMp4Encoder>()> makeEncoder;
    // The source a series' video names in its metadata ("Wi-Fi camera 192.168.10.123").
    QString device;
};

// Takes one photo through the session's photo path (the view baked in, what was
// measured stamped): its path, or none when it failed (the source says why).
using ShootPhoto = std::function<QCoro::Task<std::optional<QString>>()>;

// Gives the photo at `path` its place in a series: "<base>_0001.jpg" beside it
// for number 1, the extension kept. Gives the new path, or `path` itself when the
// name is taken or the rename fails.
QString nameSeriesPhoto(const QString& path, const QString& base, int number);

} // namespace ivro
