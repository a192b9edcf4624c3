#pragma once

#include "core/platform/binary_messenger.h"

#include <QByteArray>
#include <QPointer>
#include <QThread>

#include <cstdint>
#include <memory>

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
    ResultCode setup(int width, int height, int fps, std::uint32_t videoBitrate, const QString& filepath);
    ResultCode appendVideoFrame(const QByteArray& rgba);
    ResultCode finish();
    void clearState();

    QPointer<BinaryMessenger> _messenger;
    QThread _thread;

    // Encoding state: touched only on _thread while it runs (and on the UI thread
    // once it has been joined).
    std::unique_ptr<H264Mp4Writer> _writer;
    int _width = 0;
    int _height = 0;
    int _fps = 0;
    std::int64_t _nextPts = 0; // in frames: frame k is shown at k / fps seconds
    bool _writing = false;
};

} // namespace ivro
