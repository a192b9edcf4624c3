#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ivro {

class BinaryMessenger;

// Encodes RGBA frames (width × height × 4 bytes: R, G, B, A; rows top to bottom,
// no padding) into an H.264 MP4 file. The encoding itself lives in the host; at
// most one is open per process, and a new setup finalizes the previous one.
//
// Every operation completes when the host has replied and fails (throws) with the
// host's error: MethodChannelError carrying its code and message, e.g.
// ("append_failed", "WriteSample failed 0x80070057"). Callers wait for each reply
// before the next call, so frames arrive in order. UI thread only.
class RgbaMp4Encoder {
public:
    virtual ~RgbaMp4Encoder();

    virtual QCoro::Task<> setup(int width, int height, int fps, int videoBitrate, QString filepath) = 0;
    virtual QCoro::Task<> appendVideoFrame(QByteArray rgba) = 0;
    virtual QCoro::Task<> finish() = 0;

    // The encoder behind the host's channel "ivro_view/rgba_h264" on `messenger`.
    static std::shared_ptr<RgbaMp4Encoder> platform(BinaryMessenger* messenger);
};

} // namespace ivro
