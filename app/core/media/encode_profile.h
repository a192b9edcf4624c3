#pragma once

#include <array>

namespace ivro {

// How every Wi-Fi recording is encoded. The size follows the first frame and the
// maximum height the user chose; the rate and bit rate never change.
struct EncodeProfile {
    // The nominal rate the encoder's rate control is set up with. Frames keep the
    // time they were taken, so the file plays at the camera's own pace.
    static constexpr int framesPerSecond = 14;
    static constexpr int videoBitrate = 2'500'000; // bit/s
};

// The "Video quality" choices, in the order they are offered.
struct RecordingQuality {
    const char* label;
    int maxHeight;
};

inline constexpr std::array<RecordingQuality, 3> kRecordingQualities{{
    {"Lower", 480},
    {"Standard", 720},
    {"Higher", 1080},
}};

} // namespace ivro
