#pragma once

#include "core/platform/binary_messenger.h"

#include <QByteArray>
#include <QPointer>
#include <QThread>

#include <cstdint>
#include <memory>
#include <optional>

namespace ivro {

class H264Mp4Writer;

// Answers the channel "ivro_view/rgba_h264": turns the app's RGBA frames into an
// H.264 MP4 file, one encoding open at a time.
//
// Threads: created and destroyed on the UI thread (the messenger's). The encoding
// state lives on the service's own encoder thread, where the messenger delivers
// the calls one at a time and in order, so a 1080p encode never stalls the UI.
// Destruction finalizes an open encoding; it waits for the call in progress.
class RgbaH264EncoderService {
public:
    // Result codes in the form the channel reports them ("0x%08X"): FFmpeg errors
    // as their 32-bit value, and these two from our own checks.
    using ResultCode = std::uint32_t;
    static constexpr ResultCode kOk = 0;
    static constexpr ResultCode kInvalidArgument = 0x80070057;
    static constexpr ResultCode kUnexpected = 0x8000FFFF;

    explicit RgbaH264EncoderService(BinaryMessenger* messenger);
    ~RgbaH264EncoderService();

    RgbaH264EncoderService(const RgbaH264EncoderService&) = delete;
    RgbaH264EncoderService& operator=(const RgbaH264EncoderService&) = delete;

private:
    MethodResult handleMethodCall(const MethodCall& call);
    MethodResult writeFailedReply(ResultCode code) const;
    // `i420`: the frames come as planar 4:2:0 ("frameFormat": "i420"), else RGBA.
    // `facts`: the container's creation time and device, as H264Mp4Writer::Settings takes them.
    struct FileFacts {
        QString creationTime;
        QString device;
    };
    ResultCode setup(int width, int height, int fps, std::uint32_t videoBitrate, const QString& filepath,
                     bool i420 = false, const FileFacts& facts = {});
    // `timeUs`: when the frame was taken, in microseconds on the recording's
    // clock; without it the frame comes one nominal frame after the previous one.
    ResultCode appendVideoFrame(const QByteArray& frame, std::optional<std::int64_t> timeUs);
    // `endTimeUs`: where the recording ends on the same clock, so the last frame
    // lasts until then.
    ResultCode finish(std::optional<std::int64_t> endTimeUs = std::nullopt);
    void clearState();

    QPointer<BinaryMessenger> _messenger;
    QThread _thread;

    // Encoding state: touched only on _thread while it runs (and on the UI thread
    // once it has been joined).
    std::unique_ptr<H264Mp4Writer> _writer;
    int _width = 0;
    int _height = 0;
    int _fps = 0;
    bool _i420 = false;
    // Time stamps in H264Mp4Writer ticks. Frames given without a time are shown
    // one after the other at the nominal rate: frame k at k / fps seconds.
    std::int64_t _lastPts = -1; // of the last frame the encoder took; -1 before the first
    std::int64_t _framesTaken = 0;
    bool _timed = false; // some frame came with its time
    bool _writing = false;
    // The last call failed because the file can no longer be written: the
    // encoding has been closed with what was complete ("write_failed").
    bool _outputFailed = false;
    bool _outputKeptFrames = false;
};

} // namespace ivro
