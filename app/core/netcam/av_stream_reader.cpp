/*
 * Runs a network video stream on its own thread: _run() opens the input, by URL or over a byte
 * feed, then loops over packets, handing each video packet first to the recording, then as a JPEG
 * if asked, then to the decoder. Blocking FFmpeg calls are cut short through _interrupted(), which
 * watches the stop flag and a deadline that _run() keeps moving. The recording calls meet the loop
 * under `_recordLock`, where `_open` tells whether a recording can start and `_remuxer` is the one
 * in progress. Both stop() and finishCopyRecording() do their waiting on a background job.
 */
#include "core/netcam/av_stream_reader.h"

#include "core/netcam/av_byte_feed.h"
#include "core/netcam/av_error.h"
#include "core/netcam/av_packet_remuxer.h"
#include "core/support/background_job.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace ivro {

namespace {

// Deadlines are set and checked on this clock, so a change of the system time neither ends a read
// nor prolongs it.
std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// RAII owners in the reverse order of their making.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct IoFree {
    void operator()(AVIOContext* io) const {
        // Freed through the context because FFmpeg may have swapped the buffer it was given for
        // another; avio_context_free leaves the buffer alone.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct ParametersFree {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};

// The camera's refusals in the words the HTTP cameras' statuses use.
QString openFailure(int code, bool withCredentials) {
    switch (code) {
    case AVERROR_HTTP_UNAUTHORIZED:
        return withCredentials ? QStringLiteral("the camera refused the user name or password (401)")
                               : QStringLiteral("the camera asks for a user name and password (401)");
    case AVERROR_HTTP_FORBIDDEN:
        return QStringLiteral("the camera refused access (403)");
    case AVERROR_HTTP_NOT_FOUND:
        return QStringLiteral("nothing at that address (404)");
    default:
        return avErrorText(code);
    }
}

} // namespace

// A private copy of what a recording needs, so startCopyRecording() never touches the input
// context the reader thread is using.
struct AvStreamReader::OpenStream {
    std::unique_ptr<AVCodecParameters, ParametersFree> codec;
    AVRational timeBase{1, 90000};
};

// Called by FFmpeg inside every blocking call: a stop, or a call past its
// deadline, ends it.
int avInterrupt(void* opaque) {
    const auto* reader = static_cast<const AvStreamReader*>(opaque);
    return reader->_interrupted() ? 1 : 0;
}

// Translates the feed's results for FFmpeg: 0 becomes AVERROR_EOF, and an interrupted wait becomes
// AVERROR_EXIT, the code _run() reports as a timeout. Installed only when a feed is set, so `feed`
// is not null here.
int avFeedRead(void* opaque, std::uint8_t* into, int size) {
    auto* reader = static_cast<AvStreamReader*>(opaque);
    const int read = reader->_options.feed->read(into, size, [reader] { return reader->_interrupted(); });
    if (read < 0)
        return AVERROR_EXIT;
    return read == 0 ? AVERROR_EOF : read;
}

AvStreamReader::AvStreamReader(AvStreamOptions options) : _options(std::move(options)) {
    // Queued connections need the type registered to carry `opened` from the reader thread to the
    // receiver's.
    qRegisterMetaType<AvStreamInfo>();
}

// The thread works on this object's members, so it must have ended before they are destroyed.
// After stop() the handle has been moved away and there is nothing to join.
AvStreamReader::~AvStreamReader() {
    _stopRequested.store(true);
    if (_thread.joinable())
        _thread.join();
}

// A deadline of 0 means none is set.
bool AvStreamReader::_interrupted() const {
    const std::int64_t deadline = _deadline.load();
    return _stopRequested.load() || (deadline != 0 && steadyNanos() > deadline);
}

// A thread whose _run() has returned still counts as joinable, so starting again after a failure
// takes a stop() first. That stop() must have completed, because the flag cleared here is the one
// the ending thread watches.
void AvStreamReader::start() {
    if (_thread.joinable())
        return;
    _stopRequested.store(false);
    _pictureWanted.store(true);
    _thread = std::thread([this] { _run(); });
}

QCoro::Task<> AvStreamReader::stop() {
    // Keeps the object alive until the thread, which uses it, has been joined, even if the caller
    // lets go of it meanwhile.
    auto self = shared_from_this();
    _stopRequested.store(true);
    if (!_thread.joinable())
        co_return;
    // Moving the handle out makes isRunning() false at once. A second stop() therefore returns
    // immediately, even while the first is still waiting.
    auto ending = std::make_shared<std::thread>(std::move(_thread));
    // The interrupt callback ends the blocking read within a few milliseconds.
    auto join = [ending] {
        ending->join();
        return true;
    };
    co_await runInBackground(std::move(join));
}

void AvStreamReader::_run() {
    auto deadlineIn = [this](std::chrono::milliseconds limit) {
        _deadline.store(steadyNanos() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count());
    };
    // An ending that stop() asked for is not a failure and stays silent.
    auto fail = [this](const QString& reason) {
        if (!_stopRequested.load())
            emit failed(reason);
    };

    // A fed stream is read through a context of our own over the feed.
    std::unique_ptr<AVIOContext, IoFree> io;
    if (_options.feed) {
        constexpr int kIoBuffer = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
        // Read-only and without a seek callback: the feed's bytes can be taken only once, in
        // order. `io` is declared before the input, so it is destroyed after the input that reads
        // through it.
        io.reset(avio_alloc_context(buffer, kIoBuffer, 0, this, &avFeedRead, nullptr, nullptr));
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (io) {
        raw->pb = io.get();
        // Tells FFmpeg that `pb` is not its own, so closing the input leaves it to `io`.
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    raw->interrupt_callback = AVIOInterruptCB{&avInterrupt, this};
    // The packets read while finding the stream's parameters are kept and shown
    // (no "nobuffer"): they hold the stream's first keyframe, and dropping them
    // would start the picture a keyframe or two later. They are read back at
    // once, so the picture is as late as without them once it runs.
    raw->probesize = 32 * 1024;
    // Counted in microseconds, so half a second of stream; `probesize` is in bytes.
    raw->max_analyze_duration = 500 * 1000;
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "rtsp_transport", _options.rtspOverTcp ? "tcp" : "udp", 0);
    av_dict_set(&settings, "flags", "low_delay", 0);
    // UDP reordering would hold pictures back; a lost one is better than a late one.
    av_dict_set(&settings, "reorder_queue_size", "0", 0);
    // Set once for both connecting and finding the stream's parameters, which share this one
    // limit.
    deadlineIn(_options.openTimeout);
    int result = avformat_open_input(&raw, io ? nullptr : _options.url.constData(), nullptr, &settings);
    // FFmpeg leaves the options nobody used in the dictionary, such as the RTSP ones for an HTTP
    // address, so it is freed on success and failure alike.
    av_dict_free(&settings);
    if (result < 0) {
        // avformat_open_input frees the context on failure.
        fail(QStringLiteral("Connect failed: ") + openFailure(result, _options.withCredentials) + '.');
        return;
    }
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    if ((result = avformat_find_stream_info(input.get(), nullptr)) < 0) {
        fail(QStringLiteral("Connect failed: ") + avErrorText(result) + '.');
        return;
    }
    const AVCodec* decoder = nullptr;
    const int streamIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || !decoder) {
        fail(QStringLiteral("Connect failed: the address sends no video we can show."));
        return;
    }
    AVStream* stream = input->streams[streamIndex];
    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
    // Brings over the size and codec headers found while probing; the decoder needs them before it
    // is opened.
    avcodec_parameters_to_context(codec.get(), stream->codecpar);
    codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Slice threads add no delay; frame threads would hold pictures back.
    codec->thread_type = FF_THREAD_SLICE;
    codec->thread_count = 0;
    if ((result = avcodec_open2(codec.get(), decoder, nullptr)) < 0) {
        fail(QStringLiteral("Connect failed: cannot decode %1 — %2.")
                 .arg(QString::fromLatin1(decoder->name), avErrorText(result)));
        return;
    }
    {
        // Filled in before `opened` is emitted, so whoever receives that signal can start a
        // recording right away.
        std::lock_guard lock(_recordLock);
        _open = std::make_unique<OpenStream>();
        _open->codec.reset(avcodec_parameters_alloc());
        avcodec_parameters_copy(_open->codec.get(), stream->codecpar);
        _open->timeBase = stream->time_base;
    }
    AvStreamInfo info;
    info.codec = QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id));
    info.width = stream->codecpar->width;
    info.height = stream->codecpar->height;
    info.copiesForRecording = AvPacketRemuxer::canCopy(*stream->codecpar);
    info.packetsAreJpeg = stream->codecpar->codec_id == AV_CODEC_ID_MJPEG;
    emit opened(info);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<SwsContext, ScalerFree> scaler;
    bool seenKeyframe = false;
    int width = 0, height = 0;
    QString ending;
    while (!_stopRequested.load()) {
        // Renewed for each packet, so the limit applies to one av_read_frame call and not to the
        // whole session.
        deadlineIn(_options.readTimeout);
        result = av_read_frame(input.get(), packet.get());
        if (result < 0) {
            // Later checks override earlier ones: a feed closed with a reason replaces the plain
            // end of stream, and an interrupted call is reported as a timeout, 5000 ms reading as
            // "no data for 5 s". A stop() is interrupted the same way, but fail() then emits
            // nothing.
            ending = result == AVERROR_EOF ? QStringLiteral("Stream closed by server.")
                                           : QStringLiteral("Stream error: ") + avErrorText(result) + '.';
            if (_options.feed && !_options.feed->closeReason().isEmpty())
                ending = QStringLiteral("Stream error: ") + _options.feed->closeReason() + '.';
            if (result == AVERROR_EXIT)
                ending = QStringLiteral("Stream error: no data for %1 s.")
                             .arg(_options.readTimeout.count() / 1000.0);
            break;
        }
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        // A stream joined in the middle shows nothing until its first keyframe:
        // the pictures before it would be grey smears.
        if (!seenKeyframe && !(packet->flags & AV_PKT_FLAG_KEY)) {
            av_packet_unref(packet.get());
            continue;
        }
        seenKeyframe = true;
        {
            // Recorded before decoding, so a packet the decoder rejects still reaches the file. A
            // write failure is not lost: the remuxer keeps it and finish() returns it.
            std::lock_guard lock(_recordLock);
            if (_remuxer)
                _remuxer->write(*packet);
        }
        // QByteArray copies the bytes here, which lets the signal outlive the packet released
        // below.
        if (info.packetsAreJpeg && _publishJpeg.load())
            emit jpegPacket(QByteArray(reinterpret_cast<const char*>(packet->data), packet->size));
        result = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (result < 0 && result != AVERROR(EAGAIN))
            continue; // a broken packet; the next keyframe repairs the picture
        // A packet can yield no picture or several; taking them all leaves the decoder ready for
        // the next one.
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            if (frame->width != width || frame->height != height) {
                // The first picture only sets the size, since `opened` has already announced the
                // stream's; a later change from 1280x720 to 640x480 is signalled.
                const bool first = width == 0;
                width = frame->width;
                height = frame->height;
                scaler.reset();
                if (!first)
                    emit sizeChanged(width, height);
            }
            // Takes the request and clears it in one step, before the signal goes out, so a
            // pictureTaken() arriving during the conversion is not lost. Unwanted pictures are
            // still decoded, because later ones may be built on them.
            if (_pictureWanted.exchange(false)) {
                // The old context is released, not lent: sws_getCachedContext either returns it
                // again or frees it and makes a new one, for instance when the pixel format
                // changes.
                scaler.reset(sws_getCachedContext(scaler.release(), width, height,
                                                  AVPixelFormat(frame->format), width, height,
                                                  AV_PIX_FMT_RGB32, SWS_POINT, nullptr, nullptr, nullptr));
                QImage image(width, height, QImage::Format_RGB32);
                uint8_t* planes[1] = {image.bits()};
                const int strides[1] = {int(image.bytesPerLine())};
                if (scaler && !image.isNull()) {
                    sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides);
                    emit picture(std::move(image));
                } else {
                    // No picture went out, so nobody will call pictureTaken(); the request is put
                    // back for the next frame.
                    _pictureWanted.store(true);
                }
            }
            av_frame_unref(frame.get());
        }
    }
    {
        // From here no new recording can start, but `_remuxer` stays, so one in progress can still
        // be finished after the stream has ended.
        std::lock_guard lock(_recordLock);
        _open.reset();
    }
    fail(ending);
}

// The lock is held throughout, so the stream cannot close between the check and the copy of its
// parameters, and the reader waits with its next packet. `_remuxer` is replaced only on success: a
// failed start leaves a running recording as it was.
QString AvStreamReader::startCopyRecording(const QString& path, const RecordingFacts& facts) {
    std::lock_guard lock(_recordLock);
    if (!_open)
        return QStringLiteral("The stream is not open.");
    if (!AvPacketRemuxer::canCopy(*_open->codec))
        return QStringLiteral("This stream's video cannot be copied.");
    auto remuxer = std::make_unique<AvPacketRemuxer>();
    const QString failure = remuxer->open(path, *_open->codec, _open->timeBase, facts);
    if (!failure.isEmpty())
        return failure;
    _remuxer = std::move(remuxer);
    return {};
}

void AvStreamReader::pauseCopyRecording() {
    std::lock_guard lock(_recordLock);
    if (_remuxer)
        _remuxer->pause();
}

void AvStreamReader::resumeCopyRecording() {
    std::lock_guard lock(_recordLock);
    if (_remuxer)
        _remuxer->resume();
}

QCoro::Task<AvStreamReader::CopyResult> AvStreamReader::finishCopyRecording() {
    auto self = shared_from_this();
    std::shared_ptr<AvPacketRemuxer> remuxer;
    {
        std::lock_guard lock(_recordLock);
        // Once moved out under the lock, the remuxer gets no more packets from the reader, so the
        // background job can use it without locking. A second call finds none and says so.
        remuxer = std::move(_remuxer);
    }
    if (!remuxer)
        co_return CopyResult{QStringLiteral("No recording was open."), 0, 0};
    // Writing the index of a long recording takes a moment: off the UI thread.
    auto finish = [remuxer] {
        CopyResult result;
        result.packets = remuxer->packetsWritten();
        result.micros = remuxer->writtenMicros();
        result.failure = remuxer->finish();
        return result;
    };
    const CopyResult result = co_await runInBackground(std::move(finish));
    co_return result;
}

} // namespace ivro
