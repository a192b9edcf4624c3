#pragma once

#include <memory>

namespace ivro {

class AppSettings;
class BinaryMessenger;

// The channel between the app's video recorder and the host's H.264 MP4 encoder
// service (methods "setup", "appendVideoFrame", "finish").
inline constexpr char kRgbaH264ChannelName[] = "ivro_view/rgba_h264";

// What the host program lends the app module. The host owns all of it and keeps it
// alive until the window is gone.
struct HostServices {
    // Carries the encoder channel "ivro_view/rgba_h264" to the host's service.
    BinaryMessenger* messenger = nullptr;
    // The user's choices kept across runs; the host reads the window's place from
    // them before the app starts. Kept in memory only when empty.
    std::shared_ptr<AppSettings> settings;
};

} // namespace ivro
