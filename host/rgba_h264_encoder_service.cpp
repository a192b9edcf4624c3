#include "rgba_h264_encoder_service.h"

#include "core/media/jpeg_i420_converter.h"
#include "core/media/rgba_mp4_encoder.h"
#include "core/platform/host_services.h"
#include "h264_mp4_writer.h"

#include <QDateTime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <cerrno>

#include <algorithm>

namespace ivro {

namespace {

// An integer argument: the low 32 bits of a 32- or 64-bit value; anything else,
// or no value, counts as 0.
std::uint32_t integerArgument(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = arguments.find(key);
    if (!value || !value->isInteger())
        return 0;
    return std::uint32_t(std::uint64_t(value->toInt64()));
}

// An optional 64-bit integer: none when missing or not an integer.
std::optional<std::int64_t> optionalIntegerArgument(const EncodableValue& arguments, const QString& key) {
    if (!arguments.isMap())
        return std::nullopt;
    const EncodableValue* value = arguments.toMap().find(key);
    if (!value || !value->isInteger())
        return std::nullopt;
    return value->toInt64();
}

std::int64_t ticksOfMicros(std::int64_t micros) {
    return av_rescale(micros, H264Mp4Writer::kTicksPerSecond, 1000000);
}

QString textArgument(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = arguments.find(key);
    return value ? value->toString() : QString();
}

// What a code means to someone who can do something about it: the disk, the
// folder, the file; the encoder's own codes only say that it failed.
QString causeOf(RgbaH264EncoderService::ResultCode code) {
    switch (int(code)) {
    case AVERROR(ENOSPC):
        return QStringLiteral("the disk is full");
    case AVERROR(EDQUOT):
        return QStringLiteral("the disk quota is used up");
    case AVERROR(EFBIG):
        return QStringLiteral("the file is too large for the disk");
    case AVERROR(ENOENT):
        return QStringLiteral("the folder is missing");
    case Mp4OutputFile::kFolderRemoved:
        return QStringLiteral("the folder was removed");
    case Mp4OutputFile::kFileRemoved:
        return QStringLiteral("the video file was removed");
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return QStringLiteral("no permission to write in the folder");
    case AVERROR(EROFS):
        return QStringLiteral("the disk is read-only");
    case AVERROR(EIO):
        return QStringLiteral("the disk reported an error");
    case AVERROR(ENOMEM):
        return QStringLiteral("out of memory");
    case Mp4OutputFile::kInUse:
        return QStringLiteral("another recording is writing the file");
    case AVERROR_ENCODER_NOT_FOUND:
        return QStringLiteral("no H.264 encoder is available");
    case int(RgbaH264EncoderService::kInvalidArgument):
        return QStringLiteral("invalid settings or frame size");
    case int(RgbaH264EncoderService::kUnexpected):
        return QStringLiteral("no video is open");
    default:
        return QStringLiteral("the encoder failed");
    }
}

// The channel's form: a fixed message, what happened in words, then the code as
// "0x" and eight upper-case hexadecimal digits.
MethodResult replyFor(RgbaH264EncoderService::ResultCode code, const char* errorCode, const char* prefix) {
    if (code == RgbaH264EncoderService::kOk)
        return MethodResult::success();
    return MethodResult::error(QString::fromLatin1(errorCode),
                               QString::fromLatin1(prefix) + causeOf(code) +
                                   QString::asprintf(" 0x%08X", unsigned(code)));
}

RgbaH264EncoderService::ResultCode fromLibraryCode(int code) {
    return RgbaH264EncoderService::ResultCode(code);
}

} // namespace

RgbaH264EncoderService::RgbaH264EncoderService(BinaryMessenger* messenger) : _messenger(messenger) {
    _thread.setObjectName(QStringLiteral("ivro-encoder"));
    _thread.start();
    if (_messenger) {
        _messenger->setMethodCallHandler(
            QString::fromLatin1(kRgbaH264ChannelName),
            [this](const MethodCall& call) { return handleMethodCall(call); }, &_thread);
    }
}

RgbaH264EncoderService::~RgbaH264EncoderService() {
    // Calls not yet started are answered "channel_closed"; the one in progress (at
    // most one frame) runs to its end before the thread stops.
    if (_messenger)
        _messenger->setMethodCallHandler(QString::fromLatin1(kRgbaH264ChannelName), nullptr);
    _thread.quit();
    _thread.wait();
    // The thread is joined, so the state is ours now.
    if (_writing)
        finish();
    clearState();
}

MethodResult RgbaH264EncoderService::writeFailedReply(ResultCode code) const {
    const MethodResult reply = replyFor(code, kWriteFailedCode, "Could not write the video: ");
    // Whether the file (cut back to its last complete fragment) has a frame to show.
    return MethodResult::error(reply.errorCode(), reply.errorMessage(),
                               EncodableMap{{kWriteFailedFramesKeptKey, _outputKeptFrames}});
}

MethodResult RgbaH264EncoderService::handleMethodCall(const MethodCall& call) {
    const QString& method = call.method();
    const EncodableValue& arguments = call.arguments();
    _outputFailed = false;
    if (method == QLatin1String("setup")) {
        if (!arguments.isMap())
            return MethodResult::error("bad_args", "setup requires a map");
        const EncodableMap& map = arguments.toMap();
        const QString format = textArgument(map, "frameFormat");
        if (!format.isEmpty() && format != QLatin1String("rgba") && format != QLatin1String("i420"))
            return MethodResult::error("bad_args", "unknown frameFormat");
        FileFacts facts;
        if (const auto created = optionalIntegerArgument(arguments, "creationTimeUs"))
            facts.creationTime =
                QDateTime::fromMSecsSinceEpoch(*created / 1000, Qt::UTC).toString(Qt::ISODateWithMs);
        facts.device = textArgument(map, "device");
        const ResultCode code = setup(int(integerArgument(map, "width")), int(integerArgument(map, "height")),
                                      int(integerArgument(map, "fps")), integerArgument(map, "videoBitrate"),
                                      textArgument(map, "filepath"), format == QLatin1String("i420"), facts);
        return replyFor(code, "setup_failed", "Could not start the video: ");
    }
    if (method == QLatin1String("appendVideoFrame")) {
        if (!arguments.isMap())
            return MethodResult::error("bad_args", "appendVideoFrame requires a map");
        // The frame goes under the name of the format the encoding was set up with.
        const char* key = _i420 ? "rawI420" : "rawRgba";
        const EncodableValue* frame = arguments.toMap().find(QString::fromLatin1(key));
        if (!frame || !frame->isBytes())
            return MethodResult::error("bad_args", QString::fromLatin1(key) + QStringLiteral(" missing"));
        const ResultCode code =
            appendVideoFrame(frame->toBytes(), optionalIntegerArgument(arguments, "timeUs"));
        if (_outputFailed)
            return writeFailedReply(code);
        return replyFor(code, "append_failed", "Could not add the frame: ");
    }
    if (method == QLatin1String("finish")) {
        const ResultCode code = finish(optionalIntegerArgument(arguments, "endTimeUs"));
        if (_outputFailed)
            return writeFailedReply(code);
        return replyFor(code, "finish_failed", "Could not finish the video: ");
    }
    return MethodResult::notImplemented();
}

RgbaH264EncoderService::ResultCode RgbaH264EncoderService::setup(int width, int height, int fps,
                                                                 std::uint32_t videoBitrate,
                                                                 const QString& filepath, bool i420,
                                                                 const FileFacts& facts) {
    if (_writing && _writer)
        _writer->finalize();
    clearState();

    if (width < 2 || height < 2 || fps < 1 || filepath.isEmpty())
        return kInvalidArgument;

    int error = 0;
    H264Mp4Writer::Settings settings{width, height, fps, videoBitrate, filepath};
    settings.creationTime = facts.creationTime;
    settings.device = facts.device;
    _writer = H264Mp4Writer::open(settings, &error);
    if (!_writer)
        return fromLibraryCode(error);
    _width = width;
    _height = height;
    _fps = fps;
    _i420 = i420;
    _lastPts = -1;
    _framesTaken = 0;
    _timed = false;
    _writing = true;
    return kOk;
}

RgbaH264EncoderService::ResultCode
RgbaH264EncoderService::appendVideoFrame(const QByteArray& frame, std::optional<std::int64_t> timeUs) {
    if (!_writing || !_writer)
        return kUnexpected;
    // A wrong-sized frame is refused before anything is written; the encoding
    // stays open and the next frame gets this frame's time stamp.
    const qsizetype expected = _i420 ? i420FrameSize(_width, _height) : qsizetype(_width) * _height * 4;
    if (frame.size() != expected)
        return kInvalidArgument;
    std::int64_t pts = timeUs ? ticksOfMicros(std::max<std::int64_t>(0, *timeUs))
                              : av_rescale(_framesTaken, H264Mp4Writer::kTicksPerSecond, _fps);
    // Time never goes backwards: two frames of the same time are shown one tick apart.
    if (pts <= _lastPts)
        pts = _lastPts + 1;
    const auto result =
        _i420 ? _writer->writeI420Frame(frame, pts)
              : _writer->writeFrame(reinterpret_cast<const std::uint8_t*>(frame.constData()), pts);
    if (result.outputFailed) {
        // The file holds what was complete; nothing more can go into it.
        const bool kept = _writer->fileHoldsFrames();
        clearState();
        _outputFailed = true;
        _outputKeptFrames = kept;
        return fromLibraryCode(result.error);
    }
    // The time stamp is used up once the encoder holds the frame, even if writing
    // the packets failed: reusing it would make the next frame's go backwards.
    if (result.taken) {
        _lastPts = pts;
        ++_framesTaken;
        _timed = _timed || timeUs.has_value();
    }
    return result.error < 0 ? fromLibraryCode(result.error) : kOk;
}

RgbaH264EncoderService::ResultCode RgbaH264EncoderService::finish(std::optional<std::int64_t> endTimeUs) {
    if (!_writing || !_writer) {
        clearState();
        return kOk;
    }
    // Without an end time, frames counted at the nominal rate end where the next
    // one would begin; timed ones keep the last gap between frames.
    std::optional<std::int64_t> endPts;
    if (endTimeUs)
        endPts = ticksOfMicros(*endTimeUs);
    else if (!_timed)
        endPts = av_rescale(_framesTaken, H264Mp4Writer::kTicksPerSecond, _fps);
    bool outputFailed = false;
    const int error = _writer->finalize(endPts, &outputFailed);
    const bool kept = _writer->fileHoldsFrames();
    clearState();
    _outputFailed = outputFailed;
    _outputKeptFrames = kept;
    // A file whose finalizing failed is left on disk as it is.
    return error < 0 ? fromLibraryCode(error) : kOk;
}

void RgbaH264EncoderService::clearState() {
    _outputFailed = false;
    _writer.reset();
    _width = 0;
    _height = 0;
    _fps = 0;
    _i420 = false;
    _lastPts = -1;
    _framesTaken = 0;
    _timed = false;
    _writing = false;
}

} // namespace ivro
