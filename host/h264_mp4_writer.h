#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "mp4_output_file.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace ivro {

// Writes RGBA frames as an H.264 (Main profile) video stream into an MP4 file.
// Frames carry their own time stamps in kTicksPerSecond units, so the file plays
// at the pace the frames were taken (variable frame rate); the nominal rate only
// guides the encoder's rate control.
//
// While recording the file is a fragmented MP4: its header up front and then one
// self-contained fragment per keyframe, a keyframe about every second. Whatever
// ends the writing (a full disk, the folder removed, a crash, the process killed)
// the file plays up to its last complete fragment. A clean finish rewrites it as
// a plain MP4 with its index in front when the disk has room for that.
//
// Error codes are FFmpeg's (negative AVERROR values); 0 is success. Not thread
// safe: one thread at a time (the encoder service's thread).
class H264Mp4Writer {
public:
    // Fine enough that a 30 or 60 frames/s stream keeps its own timing; MP4's usual
    // video time scale.
    static constexpr int kTicksPerSecond = 90000;

    struct Settings {
        int width = 0;
        int height = 0;
        int fps = 0;               // nominal, for rate control
        std::uint32_t bitRate = 0; // bit/s
        QString path;
        // At a clean finish, rewrite the file with its index in front when there is
        // room (else it stays fragmented).
        bool fastStartAtFinish = true;
        // In the container's metadata: when the recording began (ISO 8601, UTC)
        // and the device it came from (the comment); nothing when empty.
        QString creationTime;
        QString device;
    };

    struct WriteResult {
        int error = 0;
        // The encoder took the frame (its time stamp is used up) even if writing
        // the packets it gave back failed afterwards.
        bool taken = false;
        // The file can no longer be written (`error` says why): it has been cut
        // back to its last complete fragment and the writer is spent.
        bool outputFailed = false;
    };

    // Opens an encoder and creates the file. Hardware H.264 encoders that
    // libavcodec offers are tried first; libx264 (preset veryfast) is the fallback.
    // On failure gives null and sets `error`; a file may have been created.
    static std::unique_ptr<H264Mp4Writer> open(const Settings& settings, int* error);

    ~H264Mp4Writer(); // releases everything; does not finalize

    // Encodes one frame of width × height × 4 bytes (R, G, B, A; rows top to
    // bottom, no padding) shown at `pts` ticks. Time stamps must go up from frame
    // to frame; the caller keeps them so.
    WriteResult writeFrame(const std::uint8_t* rgba, std::int64_t pts);
    // The same for a planar 4:2:0 frame in video range (Y, then Cb and Cr at half
    // size, no padding; i420FrameSize bytes). An encoder that takes that layout
    // reads the bytes where they are (the frame is held until it is done with
    // them); others get a converted copy.
    WriteResult writeI420Frame(const QByteArray& i420, std::int64_t pts);

    // Drains the encoder, writes the last fragment and closes the file. The last
    // frame is shown until `endPts` when that is later than its own time stamp,
    // else for as long as the frame before it. Call once; the writer is spent
    // afterwards, whatever the result. `outputFailed`, when given, tells a failure
    // of the file (cut back to its last complete fragment) from the encoder's.
    int finalize(std::optional<std::int64_t> endPts = std::nullopt, bool* outputFailed = nullptr);
    // The file holds at least one complete fragment (frames a player shows).
    bool fileHoldsFrames() const { return _file.completeFragments() > 0; }
    // The file was rewritten with its index in front at the finish.
    bool rewroteFastStart() const { return _rewroteFastStart; }

    // The libavcodec encoder in use (for diagnostics and the benchmark).
    QString encoderName() const;

    // Owners of the libav* objects.
    struct FormatContextDeleter {
        void operator()(AVFormatContext* context) const;
    };
    struct CodecContextDeleter {
        void operator()(AVCodecContext* context) const;
    };
    struct FrameDeleter {
        void operator()(AVFrame* frame) const;
    };
    struct PacketDeleter {
        void operator()(AVPacket* packet) const;
    };

private:
    H264Mp4Writer() = default;
    WriteResult _send(AVFrame* frame, std::int64_t pts);
    WriteResult _failOutput(int code, bool taken);
    int _drainPackets();
    int _writeHeld();
    std::int64_t _durationOf(std::int64_t pts) const;
    std::int64_t _lastFrameDuration() const;

    // Declared in creation order, so they are released in reverse.
    Mp4OutputFile _file;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> _format;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> _codec;
    std::unique_ptr<AVFrame, FrameDeleter> _frame;   // converted frames
    std::unique_ptr<AVFrame, FrameDeleter> _wrapped; // I420 frames passed on as they are
    std::unique_ptr<AVPacket, PacketDeleter> _packet;
    // The newest packet, written when the next one comes or at the end: the last
    // packet in decoding order carries the length of the last frame shown, which
    // only the end knows.
    std::unique_ptr<AVPacket, PacketDeleter> _held;
    AVStream* _stream = nullptr; // owned by _format
    // Time stamps of the frames sent and not yet long out of the encoder, in
    // order: a packet's duration is the gap to the next frame's time stamp.
    std::deque<std::int64_t> _sentPts;
    std::optional<std::int64_t> _endPts;
    // Time stamp of the last keyframe asked for: one a second keeps fragments,
    // and so what a crash can cost, about a second long.
    std::optional<std::int64_t> _lastKeyPts;
    bool _finalized = false;
    bool _fastStartAtFinish = true;
    bool _rewroteFastStart = false;
};

} // namespace ivro
