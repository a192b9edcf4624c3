#pragma once

#include "core/media/rgba_mp4_encoder.h"
#include "core/platform/method_channel.h"

namespace ivro {

// RgbaMp4Encoder over the host's channel "ivro_view/rgba_h264". The open encoding
// is the host's; this side only remembers the frame format it set up. Calls in progress finish even if
// this object goes first.
class ChannelRgbaMp4Encoder : public RgbaMp4Encoder {
public:
    explicit ChannelRgbaMp4Encoder(BinaryMessenger* messenger);

    // Sends "setup" with the map {"width", "height", "fps", "videoBitrate",
    // "filepath"}, plus "frameFormat": "i420" for I420 frames (a host that predates
    // it refuses their size instead of misreading them), and the facts last set:
    // "creationTimeUs" (64-bit microseconds since the epoch) and "device".
    QCoro::Task<> setup(int width, int height, int fps, int videoBitrate, QString filepath,
                        VideoFrameFormat format = VideoFrameFormat::Rgba) override;
    void setRecordingFacts(RecordingFacts facts) override { _facts = std::move(facts); }
    // Sends "appendVideoFrame" with {"rawRgba": frame} (or {"rawI420": frame}, as set
    // up) and, with a time, "timeUs" (64-bit microseconds); the bytes are shared,
    // not copied.
    QCoro::Task<> appendVideoFrame(QByteArray frame, std::optional<Micros> time = std::nullopt) override;
    // Sends "finish" without an argument, or with {"endTimeUs"} when given an end.
    QCoro::Task<> finish(std::optional<Micros> endTime = std::nullopt) override;

    const MethodChannel& channel() const { return _channel; }

private:
    MethodChannel _channel;
    VideoFrameFormat _format = VideoFrameFormat::Rgba;
    RecordingFacts _facts;
};

} // namespace ivro
