#pragma once

#include "core/support/clock.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ivro {

class BinaryMessenger;

// The error code of a failure of the file itself (the disk is full, the file or
// its folder was removed): the host has closed the encoding, and the file holds
// every complete fragment written before, so it plays.
inline constexpr char kWriteFailedCode[] = "write_failed";
// Its details: a map whose boolean under this key says whether that file holds a
// frame at all (a disk that filled within the first second leaves none).
inline constexpr char kWriteFailedFramesKeptKey[] = "framesKept";

// What a recording's file says about itself, in its container's metadata.
struct RecordingFacts {
    std::optional<WallTime> created;
    QString device; // "Wi-Fi camera 192.168.10.123"
};

// The layout of the frames of one encoding.
enum class VideoFrameFormat {
    Rgba, // width × height × 4 bytes: R, G, B, A; rows top to bottom, no padding
    I420, // planar 4:2:0 in video range, as jpegToI420 makes it (i420FrameSize bytes)
};

// Encodes frames (RGBA, or I420 when the setup says so) into an H.264 MP4 file. The encoding itself lives in
// the host; at most one is open per process, and a new setup finalizes the previous one.
//
// Every operation completes when the host has replied and fails (throws) with the
// host's error: MethodChannelError carrying its code and message, e.g.
// ("append_failed", "Could not add the frame: invalid settings or frame size
// 0x80070057") or (kWriteFailedCode, "Could not write the video: the disk is full
// 0xFFFFFFE4"). Callers wait for each reply
// before the next call, so frames arrive in order. UI thread only.
class RgbaMp4Encoder {
public:
    virtual ~RgbaMp4Encoder();

    // `fps` is the nominal rate the encoder's rate control is set up with; every
    // frame of the encoding comes in `format`.
    virtual QCoro::Task<> setup(int width, int height, int fps, int videoBitrate, QString filepath,
                                VideoFrameFormat format = VideoFrameFormat::Rgba) = 0;
    // What the next setup's file says about itself. An encoder that cannot say
    // it ignores it.
    virtual void setRecordingFacts(RecordingFacts facts) { (void)facts; }
    // `time`: when the frame was taken on the recording's clock (from 0, paused
    // time left out); the file shows it then. Without it the frame follows the
    // previous one at the nominal rate.
    virtual QCoro::Task<> appendVideoFrame(QByteArray frame, std::optional<Micros> time = std::nullopt) = 0;
    // `endTime`: where the recording ends on that clock; the last frame lasts
    // until then.
    virtual QCoro::Task<> finish(std::optional<Micros> endTime = std::nullopt) = 0;

    // The encoder behind the host's channel "ivro_view/rgba_h264" on `messenger`.
    static std::shared_ptr<RgbaMp4Encoder> platform(BinaryMessenger* messenger);
};

} // namespace ivro
