#pragma once

#include "core/media/photo_metadata.h"
#include "core/support/clock.h"
#include "features/chrome/app_variant.h"
#include "features/session/connect_session_screen.h"

#include <optional>

namespace ivro {

// What a photo of this session says about itself, as the press finds it: the
// time on `clock`, this program and its version, the way the device is reached
// and which one it is (the USB camera's name, a Wi-Fi or network camera's
// address), and how the view was changed. The scale is added once the photo's
// size is known.
PhotoFacts sessionPhotoFacts(const ConnectSessionOptions& options,
                             const std::optional<LiveViewTransformSnapshot>& bakedWith);

// How the session's device is named in its videos: "Wi-Fi camera 192.168.10.123".
QString sessionRecordingDevice(const ConnectSessionOptions& options);

// "USB camera", "Wi-Fi camera", …: how the method reads in a photo's metadata.
QString photoSourceMethodName(ConnectionMethod method);

} // namespace ivro
