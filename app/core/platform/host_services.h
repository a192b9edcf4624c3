#pragma once

namespace ivro {

class BinaryMessenger;

// What the host program lends the app module. The host owns all of it and keeps it
// alive until the window is gone.
struct HostServices {
    // Carries the encoder channel "ivro_view/rgba_h264" to the host's service.
    BinaryMessenger* messenger = nullptr;
};

} // namespace ivro
