/*
 * Copies compressed packets into an MP4 through FFmpeg's muxer, changing their timestamps but not
 * their video data. A successful open() has to come first, since write() drops packets until the
 * header is out. From then on write() moves packets from the input's clock to the file's, and
 * remembers the last output time and step, from which the start of the next stretch and
 * writtenMicros() are worked out. The first write failure sticks, and finish() reports it.
 */
#include "core/netcam/av_packet_remuxer.h"

#include "core/netcam/av_error.h"

#include <QDateTime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace ivro {

AvPacketRemuxer::AvPacketRemuxer() : _inTimeBase(new AVRational{1, 90000}) {}

// Covers a failed open() and a recording dropped without finish(). After finish() `_output` is
// null, so nothing is closed twice.
AvPacketRemuxer::~AvPacketRemuxer() {
    if (_output) {
        if (_headerWritten)
            av_write_trailer(_output);
        avio_closep(&_output->pb);
        avformat_free_context(_output);
    }
    delete _inTimeBase;
}

bool AvPacketRemuxer::canCopy(const AVCodecParameters& codec) {
    return codec.codec_id == AV_CODEC_ID_H264 || codec.codec_id == AV_CODEC_ID_HEVC;
}

QString AvPacketRemuxer::open(const QString& path, const AVCodecParameters& codec, AVRational timeBase,
                              const RecordingFacts& facts) {
    *_inTimeBase = timeBase;
    const QByteArray file = path.toUtf8();
    int result = avformat_alloc_output_context2(&_output, nullptr, "mp4", file.constData());
    if (result < 0 || !_output)
        return QStringLiteral("Could not make an MP4: ") + avErrorText(result);
    if (facts.created) {
        const qint64 ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(facts.created->time_since_epoch()).count();
        const QByteArray when =
            QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
        av_dict_set(&_output->metadata, "creation_time", when.constData(), 0);
    }
    if (!facts.device.isEmpty())
        av_dict_set(&_output->metadata, "comment", facts.device.toUtf8().constData(), 0);
    AVStream* stream = avformat_new_stream(_output, nullptr);
    if (!stream)
        return QStringLiteral("Could not make an MP4 stream.");
    if ((result = avcodec_parameters_copy(stream->codecpar, &codec)) < 0)
        return QStringLiteral("Could not copy the stream's parameters: ") + avErrorText(result);
    // The camera's tag means nothing in MP4; HEVC as hvc1 plays on every platform.
    stream->codecpar->codec_tag = codec.codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
    stream->time_base = timeBase;
    if ((result = avio_open(&_output->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return QStringLiteral("Could not open the video file: ") + avErrorText(result);
    // FFmpeg may replace the requested time base while writing the header, so write() rescales to
    // the stream's own value instead of assuming `timeBase`.
    if ((result = avformat_write_header(_output, nullptr)) < 0)
        return QStringLiteral("Could not start the video file: ") + avErrorText(result);
    _headerWritten = true;
    return {};
}

QString AvPacketRemuxer::write(const AVPacket& packet) {
    if (!_failure.isEmpty() || !_headerWritten || _paused)
        return _failure;
    const bool key = packet.flags & AV_PKT_FLAG_KEY;
    if (_waitForKeyframe && !key)
        return {};
    std::int64_t input = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    // With neither timestamp, the packet goes one step after the previous one, or at 0 when there
    // is none.
    if (input == AV_NOPTS_VALUE)
        input = _previousInput ? *_previousInput + std::max<std::int64_t>(_lastStep, 1) : 0;
    if (_waitForKeyframe) {
        _waitForKeyframe = false;
        _stretchInputStart = input;
        // One packet's step after the last one written: a pause leaves no gap.
        _stretchOutputStart = _lastOutput < 0 ? 0 : _lastOutput + std::max<std::int64_t>(_lastStep, 1);
        // Forgotten so that the length of the pause is not taken for a packet step below.
        _previousInput.reset();
    }
    // A stretch that began at input 500000 and output 12000 puts input 503000 at 15000.
    std::int64_t output = _stretchOutputStart + (input - *_stretchInputStart);
    // A camera whose clock jumps back must not make the file's time run back.
    if (output <= _lastOutput)
        output = _lastOutput + 1;
    if (_previousInput && input > *_previousInput)
        _lastStep = input - *_previousInput;
    _previousInput = input;

    // The new timestamps go on a clone: the caller's packet is const, and the stream reader still
    // decodes it afterwards.
    AVPacket* copy = av_packet_clone(&packet);
    if (!copy)
        return _failure = QStringLiteral("Out of memory while recording.");
    copy->stream_index = 0;
    copy->dts = output;
    // Reordered pictures are shown later than they are decoded, so that distance is kept: dts 3000
    // and pts 9000 with output 12000 give pts 18000.
    copy->pts = packet.pts != AV_NOPTS_VALUE && packet.dts != AV_NOPTS_VALUE
                    ? output + (packet.pts - packet.dts)
                    : output;
    copy->pos = -1;
    av_packet_rescale_ts(copy, *_inTimeBase, _output->streams[0]->time_base);
    const int result = av_write_frame(_output, copy);
    av_packet_free(&copy);
    if (result < 0)
        return _failure = QStringLiteral("Could not write the video: ") + avErrorText(result);
    _lastOutput = output;
    ++_written;
    return {};
}

void AvPacketRemuxer::pause() {
    _paused = true;
}

// Without the check, a resume() that follows no pause would drop packets until the next keyframe.
void AvPacketRemuxer::resume() {
    if (!_paused)
        return;
    _paused = false;
    _waitForKeyframe = true;
}

std::int64_t AvPacketRemuxer::writtenMicros() const {
    if (_lastOutput < 0)
        return 0;
    // The last packet counts as lasting one step: at a 1/90000 time base, 87000 plus 3000 gives
    // 1000000 microseconds.
    return av_rescale_q(_lastOutput + std::max<std::int64_t>(_lastStep, 0), *_inTimeBase,
                        AVRational{1, 1000000});
}

// The trailer is attempted even after a failed write, but the earlier failure is the one returned.
QString AvPacketRemuxer::finish() {
    if (!_output)
        return _failure.isEmpty() ? QStringLiteral("No video file was open.") : _failure;
    QString failure = _failure;
    if (_headerWritten) {
        const int result = av_write_trailer(_output);
        if (result < 0 && failure.isEmpty())
            failure = QStringLiteral("Could not finish the video: ") + avErrorText(result);
    }
    _headerWritten = false;
    avio_closep(&_output->pb);
    avformat_free_context(_output);
    _output = nullptr;
    return failure;
}

} // namespace ivro
