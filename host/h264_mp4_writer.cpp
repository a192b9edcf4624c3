#include "h264_mp4_writer.h"

#include "core/media/jpeg_i420_converter.h"

#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ivro {

namespace {

// A hardware encoder that failed to open where libx264 then opened is not tried
// again in this process: on a machine without the device every attempt costs
// time and a page of log lines. Encoder threads of several services share it.
std::mutex unusableHardwareMutex;
std::set<std::string> unusableHardware;

bool hasFailedBefore(const AVCodec* codec) {
    std::lock_guard lock(unusableHardwareMutex);
    return unusableHardware.count(codec->name) > 0;
}

void rememberFailure(const AVCodec* codec) {
    std::lock_guard lock(unusableHardwareMutex);
    unusableHardware.insert(codec->name);
}

bool isX264(const AVCodec* codec) {
    return std::strncmp(codec->name, "libx264", 7) == 0;
}

// The software pixel layout we fill for this encoder: planar 4:2:0 when it takes
// it, else NV12 (what most GPU encoders want); none for encoders that only take
// frames already on the GPU. An encoder that lists nothing gets planar 4:2:0.
AVPixelFormat inputFormatFor(const AVCodec* codec) {
    if (!codec->pix_fmts)
        return AV_PIX_FMT_YUV420P;
    AVPixelFormat found = AV_PIX_FMT_NONE;
    for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == AV_PIX_FMT_YUV420P)
            return AV_PIX_FMT_YUV420P;
        if (*format == AV_PIX_FMT_NV12)
            found = AV_PIX_FMT_NV12;
    }
    return found;
}

// Hardware (or hybrid) H.264 encoders first, in libavcodec's order, then libx264.
std::vector<const AVCodec*> encoderCandidates() {
    std::vector<const AVCodec*> candidates;
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator)) {
        if (codec->id != AV_CODEC_ID_H264 || !av_codec_is_encoder(codec) || isX264(codec))
            continue;
        if (inputFormatFor(codec) == AV_PIX_FMT_NONE || hasFailedBefore(codec))
            continue;
        candidates.push_back(codec);
    }
    if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264"))
        candidates.push_back(x264);
    return candidates;
}

} // namespace

void H264Mp4Writer::FormatContextDeleter::operator()(AVFormatContext* context) const {
    // The output context is the file's own.
    context->pb = nullptr;
    avformat_free_context(context);
}

void H264Mp4Writer::CodecContextDeleter::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}

void H264Mp4Writer::FrameDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

void H264Mp4Writer::PacketDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

namespace {

using CodecContextPtr = std::unique_ptr<AVCodecContext, H264Mp4Writer::CodecContextDeleter>;

int openEncoder(const AVCodec* codec, const H264Mp4Writer::Settings& settings, bool globalHeader,
                CodecContextPtr& opened) {
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return AVERROR(ENOMEM);
    context->width = settings.width;
    context->height = settings.height;
    // Frames are stamped with the time they were taken, not their count: the
    // nominal rate only sets up the rate control.
    context->time_base = AVRational{1, H264Mp4Writer::kTicksPerSecond};
    context->framerate = AVRational{settings.fps, 1};
    context->pix_fmt = inputFormatFor(codec);
    // Encoders other than libx264 pick their own thread count (libx264's is set below).
    context->thread_count = 0;
    context->bit_rate = settings.bitRate;
    // Keyframes come once a second by time (see _send); the encoder's own are
    // left to scene cuts.
    context->gop_size = 600;
    // Recordings are Main profile; left alone, libx264 would pick High.
    context->profile = FF_PROFILE_H264_MAIN;
    context->sample_aspect_ratio = AVRational{1, 1};
    context->field_order = AV_FIELD_PROGRESSIVE;
    // What libyuv's RGB to YUV conversion produces: BT.601 matrix, limited range.
    context->colorspace = AVCOL_SPC_SMPTE170M;
    context->color_range = AVCOL_RANGE_MPEG;
    if (globalHeader)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    // Other encoders read the profile from the context; their own "profile" options
    // differ in name and values.
    if (isX264(codec)) {
        av_dict_set(&options, "profile", "main", 0);
        // veryfast keeps Main's CABAC and B-frames; ultrafast would drop to
        // Constrained Baseline.
        av_dict_set(&options, "preset", "veryfast", 0);
        // Every frame x264 holds costs several padded copies of it: a 5-frame
        // look-ahead and no separate look-ahead buffer keep a 720p recording's
        // encoder near 80 MB instead of 115 (measured in bench_recorder) for
        // 0.04 dB of picture quality.
        av_dict_set(&options, "x264-params", "rc-lookahead=5:sync-lookahead=0", 0);
        // One frame thread per core, at most four: each thread holds frames of its
        // own, and more than four bring latency and memory, not speed, at these sizes.
        context->thread_count = std::clamp(QThread::idealThreadCount(), 1, 4);
    }
    const int error = avcodec_open2(context.get(), codec, &options);
    av_dict_free(&options);
    if (error < 0)
        return error;
    opened = std::move(context);
    return 0;
}

} // namespace

std::unique_ptr<H264Mp4Writer> H264Mp4Writer::open(const Settings& settings, int* error) {
    // libx264 reports its settings and statistics at info level for every file;
    // the host is libav's only user, so its global level is ours to set.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_WARNING); });
    const auto fail = [error](int code) {
        *error = code;
        return std::unique_ptr<H264Mp4Writer>();
    };
    std::unique_ptr<H264Mp4Writer> writer(new H264Mp4Writer);
    writer->_fastStartAtFinish = settings.fastStartAtFinish;
    // "file:" keeps a path that contains a colon from being read as a protocol.
    const QByteArray url = "file:" + settings.path.toUtf8();

    AVFormatContext* format = nullptr;
    int code = avformat_alloc_output_context2(&format, nullptr, "mp4", url.constData());
    if (code < 0)
        return fail(code);
    writer->_format.reset(format);
    if (!settings.creationTime.isEmpty())
        av_dict_set(&format->metadata, "creation_time", settings.creationTime.toUtf8().constData(), 0);
    if (!settings.device.isEmpty())
        av_dict_set(&format->metadata, "comment", settings.device.toUtf8().constData(), 0);

    const bool globalHeader = format->oformat->flags & AVFMT_GLOBALHEADER;
    CodecContextPtr codec;
    std::vector<const AVCodec*> failedHardware;
    code = AVERROR_ENCODER_NOT_FOUND;
    for (const AVCodec* candidate : encoderCandidates()) {
        // A hardware encoder that is not there says so loudly; that is expected
        // on most machines, and its code is still reported if nothing opens.
        const bool hardware = !isX264(candidate);
        if (hardware)
            av_log_set_level(AV_LOG_FATAL);
        code = openEncoder(candidate, settings, globalHeader, codec);
        if (hardware)
            av_log_set_level(AV_LOG_WARNING);
        if (code >= 0) {
            // Settings libx264 accepts were not the hardware encoders' problem.
            if (isX264(candidate)) {
                for (const AVCodec* failed : failedHardware)
                    rememberFailure(failed);
            }
            break;
        }
        if (!isX264(candidate))
            failedHardware.push_back(candidate);
    }
    if (code < 0)
        return fail(code);
    writer->_codec = std::move(codec);
    AVCodecContext* context = writer->_codec.get();

    writer->_stream = avformat_new_stream(format, nullptr);
    if (!writer->_stream)
        return fail(AVERROR(ENOMEM));
    writer->_stream->time_base = context->time_base;
    writer->_stream->avg_frame_rate = context->framerate;
    writer->_stream->sample_aspect_ratio = context->sample_aspect_ratio;
    code = avcodec_parameters_from_context(writer->_stream->codecpar, context);
    if (code < 0)
        return fail(code);

    code = writer->_file.open(settings.path);
    if (code < 0)
        return fail(code);
    format->pb = writer->_file.io();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* muxOptions = nullptr;
    // An index with no samples up front, then a fragment (its own index and its
    // frames) per keyframe, each written whole once the next keyframe comes.
    // Without an edit list the B-frames' decoding delay moves every frame a
    // frame or two later in this form; the rewrite at the finish takes it out.
    av_dict_set(&muxOptions, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
    // The muxer picks its own stream time base here; packets are rescaled to it.
    code = avformat_write_header(format, &muxOptions);
    av_dict_free(&muxOptions);
    if (code < 0)
        return fail(code);
    // The header is on disk before the first frame: a file with nothing after it
    // is still an MP4, if an empty one.
    if ((code = writer->_file.flush()) < 0)
        return fail(code);

    writer->_frame.reset(av_frame_alloc());
    writer->_wrapped.reset(av_frame_alloc());
    writer->_packet.reset(av_packet_alloc());
    writer->_held.reset(av_packet_alloc());
    if (!writer->_frame || !writer->_wrapped || !writer->_packet || !writer->_held)
        return fail(AVERROR(ENOMEM));
    writer->_frame->format = context->pix_fmt;
    writer->_frame->width = context->width;
    writer->_frame->height = context->height;
    code = av_frame_get_buffer(writer->_frame.get(), 0);
    if (code < 0)
        return fail(code);

    *error = 0;
    return writer;
}

H264Mp4Writer::~H264Mp4Writer() = default;

H264Mp4Writer::WriteResult H264Mp4Writer::writeFrame(const std::uint8_t* rgba, std::int64_t pts) {
    if (_finalized)
        return {AVERROR(EINVAL), false};
    AVFrame* frame = _frame.get();
    // The encoder may still hold the previous frame's buffers.
    int code = av_frame_make_writable(frame);
    if (code < 0)
        return {code, false};

    const int stride = frame->width * 4;
    // libyuv names formats by the 32-bit word, little-endian: its "ABGR" is our
    // R, G, B, A byte order.
    const int converted =
        frame->format == AV_PIX_FMT_NV12
            ? libyuv::ABGRToNV12(rgba, stride, frame->data[0], frame->linesize[0], frame->data[1],
                                 frame->linesize[1], frame->width, frame->height)
            : libyuv::ABGRToI420(rgba, stride, frame->data[0], frame->linesize[0], frame->data[1],
                                 frame->linesize[1], frame->data[2], frame->linesize[2], frame->width,
                                 frame->height);
    if (converted != 0)
        return {AVERROR(EINVAL), false};
    return _send(frame, pts);
}

H264Mp4Writer::WriteResult H264Mp4Writer::writeI420Frame(const QByteArray& i420, std::int64_t pts) {
    if (_finalized)
        return {AVERROR(EINVAL), false};
    const int width = _codec->width;
    const int height = _codec->height;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    if (i420.size() != i420FrameSize(width, height))
        return {AVERROR(EINVAL), false};
    const auto* y = reinterpret_cast<const std::uint8_t*>(i420.constData());
    const std::uint8_t* cb = y + qsizetype(width) * height;
    const std::uint8_t* cr = cb + qsizetype(chromaWidth) * chromaHeight;

    if (_codec->pix_fmt == AV_PIX_FMT_NV12) {
        AVFrame* frame = _frame.get();
        const int code = av_frame_make_writable(frame);
        if (code < 0)
            return {code, false};
        if (libyuv::I420ToNV12(y, width, cb, chromaWidth, cr, chromaWidth, frame->data[0], frame->linesize[0],
                               frame->data[1], frame->linesize[1], width, height) != 0)
            return {AVERROR(EINVAL), false};
        return _send(frame, pts);
    }

    // The encoder reads the caller's bytes; the buffer reference keeps them alive
    // for as long as it holds the frame, whatever the caller does meanwhile.
    auto* holder = new QByteArray(i420);
    AVBufferRef* buffer = av_buffer_create(
        const_cast<std::uint8_t*>(y), size_t(i420.size()),
        [](void* opaque, std::uint8_t*) { delete static_cast<QByteArray*>(opaque); }, holder,
        AV_BUFFER_FLAG_READONLY);
    if (!buffer) {
        delete holder;
        return {AVERROR(ENOMEM), false};
    }
    AVFrame* frame = _wrapped.get();
    frame->buf[0] = buffer;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->data[0] = const_cast<std::uint8_t*>(y);
    frame->data[1] = const_cast<std::uint8_t*>(cb);
    frame->data[2] = const_cast<std::uint8_t*>(cr);
    frame->linesize[0] = width;
    frame->linesize[1] = chromaWidth;
    frame->linesize[2] = chromaWidth;
    const WriteResult result = _send(frame, pts);
    av_frame_unref(frame);
    return result;
}

H264Mp4Writer::WriteResult H264Mp4Writer::_send(AVFrame* frame, std::int64_t pts) {
    frame->pts = pts;
    const bool key = !_lastKeyPts || pts - *_lastKeyPts >= kTicksPerSecond;
    frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int code = avcodec_send_frame(_codec.get(), frame);
    if (code < 0)
        return {code, false};
    if (key)
        _lastKeyPts = pts;
    _sentPts.push_back(pts);
    // The encoder holds back at most a few dozen frames (look-ahead, B-frames).
    constexpr std::size_t kKeptPts = 512;
    if (_sentPts.size() > kKeptPts)
        _sentPts.pop_front();
    const int drained = _drainPackets();
    if (const int output = _file.check(); output < 0)
        return _failOutput(output, true);
    return {drained, true};
}

H264Mp4Writer::WriteResult H264Mp4Writer::_failOutput(int code, bool taken) {
    _finalized = true;
    _file.cutToComplete();
    return {code, taken, true};
}

int H264Mp4Writer::finalize(std::optional<std::int64_t> endPts, bool* outputFailed) {
    if (outputFailed)
        *outputFailed = false;
    if (_finalized)
        return AVERROR(EINVAL);
    _finalized = true;
    _endPts = endPts;
    // x264 holds frames back for B-frames and look-ahead; a null frame flushes them.
    int result = avcodec_send_frame(_codec.get(), nullptr);
    if (result >= 0)
        result = _drainPackets();
    if (result >= 0 && _held->size > 0) {
        // The MP4 ends where the last decoded sample does: make that the end of
        // the last frame shown, whichever frame the encoder put last.
        _held->duration = av_rescale_q(_lastFrameDuration(), _codec->time_base, _stream->time_base);
        result = _writeHeld();
    }
    // The last fragment is written even after a failed drain, so what was
    // encoded plays.
    const int trailer = av_write_trailer(_format.get());
    if (result >= 0)
        result = trailer;
    _file.flush();
    if (const int output = _file.check(); output < 0) {
        _failOutput(output, false);
        if (outputFailed)
            *outputFailed = true;
        return output;
    }
    if (result < 0)
        return result;
    _rewroteFastStart = _fastStartAtFinish && _file.rewriteFastStart();
    return 0;
}

QString H264Mp4Writer::encoderName() const {
    return _codec ? QString::fromLatin1(_codec->codec->name) : QString();
}

int H264Mp4Writer::_drainPackets() {
    AVCodecContext* context = _codec.get();
    AVPacket* packet = _packet.get();
    for (;;) {
        int code = avcodec_receive_packet(context, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return 0;
        if (code < 0)
            return code;
        // The MP4's length is where the last frame ends, so every packet says how
        // long its frame is shown; encoders leave that unset.
        if (packet->duration <= 0 && packet->pts != AV_NOPTS_VALUE)
            packet->duration = _durationOf(packet->pts);
        av_packet_rescale_ts(packet, context->time_base, _stream->time_base);
        packet->stream_index = _stream->index;
        code = _writeHeld();
        av_packet_unref(_held.get());
        av_packet_move_ref(_held.get(), packet);
        if (code < 0)
            return code;
    }
}

int H264Mp4Writer::_writeHeld() {
    if (_held->size <= 0)
        return 0;
    // The muxer takes the packet's data and leaves it empty.
    return av_interleaved_write_frame(_format.get(), _held.get());
}

std::int64_t H264Mp4Writer::_durationOf(std::int64_t pts) const {
    const auto at = std::upper_bound(_sentPts.begin(), _sentPts.end(), pts);
    if (at != _sentPts.end())
        return *at - pts;
    return _lastFrameDuration();
}

// The last frame sent is shown until the recording's end, or as long as the one
// before it.
std::int64_t H264Mp4Writer::_lastFrameDuration() const {
    if (!_sentPts.empty() && _endPts && *_endPts > _sentPts.back())
        return *_endPts - _sentPts.back();
    if (_sentPts.size() >= 2)
        return std::max<std::int64_t>(1, _sentPts.back() - _sentPts[_sentPts.size() - 2]);
    return std::max<std::int64_t>(
        1, av_rescale(_codec->framerate.den, kTicksPerSecond, std::max(1, _codec->framerate.num)));
}

} // namespace ivro
