#pragma once

#include "core/media/rgba_mp4_encoder.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;
struct AVRational;

namespace ivro {

// Writes a camera's own compressed video (H.264, H.265) into an MP4 as it comes,
// without decoding it: no quality lost and almost no work. The file begins at a
// keyframe, and so does every stretch after a pause; timestamps are rebased so
// that the file starts at zero and a pause leaves no gap.
//
// Not thread-aware: its owner serializes the calls (the stream reader writes
// packets on its thread; start, pause and finish come through the same lock).
class AvPacketRemuxer {
public:
    AvPacketRemuxer();
    ~AvPacketRemuxer();
    AvPacketRemuxer(const AvPacketRemuxer&) = delete;
    AvPacketRemuxer& operator=(const AvPacketRemuxer&) = delete;

    // Whether a stream of this codec can be written by copying.
    static bool canCopy(const AVCodecParameters& codec);

    // Opens `path` for a stream with these parameters and time base; the file
    // says when it was made (the container's creation time) and by what device
    // (its comment). Empty on success, else why not.
    QString open(const QString& path, const AVCodecParameters& codec, AVRational timeBase,
                 const RecordingFacts& facts = {});
    // A packet of the stream; ignored while paused and until a keyframe.
    // Empty, or the first write failure (kept; later packets are dropped).
    QString write(const AVPacket& packet);
    void pause();
    // Goes on from the next keyframe.
    void resume();
    bool isPaused() const { return _paused; }
    // Writes the index and closes the file. Empty on success.
    QString finish();

    std::int64_t packetsWritten() const { return _written; }
    // The stream time the file holds, in microseconds.
    std::int64_t writtenMicros() const;

private:
    AVFormatContext* _output = nullptr;
    AVRational* _inTimeBase;
    bool _headerWritten = false;
    bool _paused = false;
    bool _waitForKeyframe = true;
    QString _failure;
    std::int64_t _written = 0;
    // Input time of the first packet of the current stretch, and where that
    // stretch begins in the file.
    std::optional<std::int64_t> _stretchInputStart;
    std::int64_t _stretchOutputStart = 0;
    // The last output timestamp (input time base) and the step between packets.
    std::int64_t _lastOutput = -1;
    std::int64_t _lastStep = 0;
    std::optional<std::int64_t> _previousInput;
};

} // namespace ivro
