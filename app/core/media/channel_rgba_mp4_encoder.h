#pragma once

#include "core/media/rgba_mp4_encoder.h"
#include "core/platform/method_channel.h"

namespace ivro {

// RgbaMp4Encoder over the host's channel "ivro_view/rgba_h264". It keeps no state
// of its own: the open encoding is the host's. Calls in progress finish even if
// this object goes first.
class ChannelRgbaMp4Encoder : public RgbaMp4Encoder {
public:
    explicit ChannelRgbaMp4Encoder(BinaryMessenger* messenger);

    // Sends "setup" with the map {"width", "height", "fps", "videoBitrate", "filepath"}.
    QCoro::Task<> setup(int width, int height, int fps, int videoBitrate, QString filepath) override;
    // Sends "appendVideoFrame" with {"rawRgba": frame} and, with a time, "timeUs"
    // (64-bit microseconds); the bytes are shared, not copied.
    QCoro::Task<> appendVideoFrame(QByteArray rgba, std::optional<Micros> time = std::nullopt) override;
    // Sends "finish" without an argument, or with {"endTimeUs"} when given an end.
    QCoro::Task<> finish(std::optional<Micros> endTime = std::nullopt) override;

    const MethodChannel& channel() const { return _channel; }

private:
    MethodChannel _channel;
};

} // namespace ivro
