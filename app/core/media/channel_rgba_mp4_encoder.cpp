/*
 * Turns each encoder step into one message to the host: named arguments go out in a map over the
 * method channel, and the returned task completes when the channel call does. The facts must be
 * set before setup, since that is the only call that sends them. Setup in turn has to come before
 * the first frame, because it stores the format that decides under which key appendVideoFrame
 * sends the bytes.
 */
#include "core/media/channel_rgba_mp4_encoder.h"

#include "core/platform/host_services.h"

namespace ivro {

namespace {

// The channel is copied into the call, so the encoder object may go meanwhile.
QCoro::Task<> call(MethodChannel channel, QString method, EncodableValue arguments) {
    co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

} // namespace

ChannelRgbaMp4Encoder::ChannelRgbaMp4Encoder(BinaryMessenger* messenger)
    : _channel(QString::fromLatin1(kRgbaH264ChannelName), messenger) {}

QCoro::Task<> ChannelRgbaMp4Encoder::setup(int width, int height, int fps, int videoBitrate, QString filepath,
                                           VideoFrameFormat format) {
    EncodableMap arguments{{"width", width},
                           {"height", height},
                           {"fps", fps},
                           {"videoBitrate", videoBitrate},
                           {"filepath", std::move(filepath)}};
    // RGBA adds no key, so a map without "frameFormat" stands for RGBA frames.
    if (format == VideoFrameFormat::I420)
        arguments.insert("frameFormat", QStringLiteral("i420"));
    // Optional, so an older host still takes the call.
    if (_facts.created)
        arguments.insert(
            "creationTimeUs",
            std::int64_t(std::chrono::duration_cast<Micros>(_facts.created->time_since_epoch()).count()));
    if (!_facts.device.isEmpty())
        arguments.insert("device", _facts.device);
    // Stored before the host has answered, so frames appended from here on use the new key even if
    // this call later fails.
    _format = format;
    return call(_channel, QStringLiteral("setup"), std::move(arguments));
}

QCoro::Task<> ChannelRgbaMp4Encoder::appendVideoFrame(QByteArray frame, std::optional<Micros> time) {
    EncodableMap arguments{{_format == VideoFrameFormat::I420 ? "rawI420" : "rawRgba", std::move(frame)}};
    // Optional, so a host that knows only frame counts still takes the call.
    if (time)
        arguments.insert("timeUs", std::int64_t(time->count()));
    return call(_channel, QStringLiteral("appendVideoFrame"), std::move(arguments));
}

QCoro::Task<> ChannelRgbaMp4Encoder::finish(std::optional<Micros> endTime) {
    // The test is for presence, not value: an end of zero is still sent, as "endTimeUs" 0.
    if (!endTime)
        return call(_channel, QStringLiteral("finish"), EncodableValue());
    return call(_channel, QStringLiteral("finish"),
                EncodableMap{{"endTimeUs", std::int64_t(endTime->count())}});
}

} // namespace ivro
