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

QCoro::Task<> ChannelRgbaMp4Encoder::setup(int width, int height, int fps, int videoBitrate,
                                           QString filepath) {
    return call(_channel, QStringLiteral("setup"),
                EncodableMap{{"width", width},
                             {"height", height},
                             {"fps", fps},
                             {"videoBitrate", videoBitrate},
                             {"filepath", std::move(filepath)}});
}

QCoro::Task<> ChannelRgbaMp4Encoder::appendVideoFrame(QByteArray rgba) {
    return call(_channel, QStringLiteral("appendVideoFrame"), EncodableMap{{"rawRgba", std::move(rgba)}});
}

QCoro::Task<> ChannelRgbaMp4Encoder::finish() {
    return call(_channel, QStringLiteral("finish"), EncodableValue());
}

} // namespace ivro
