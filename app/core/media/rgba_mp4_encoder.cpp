/*
 * Supplies the channel-backed implementation of the encoder interface, a fresh shared object on
 * each call.
 */
#include "core/media/rgba_mp4_encoder.h"

#include "core/media/channel_rgba_mp4_encoder.h"

namespace ivro {

RgbaMp4Encoder::~RgbaMp4Encoder() = default;

std::shared_ptr<RgbaMp4Encoder> RgbaMp4Encoder::platform(BinaryMessenger* messenger) {
    return std::make_shared<ChannelRgbaMp4Encoder>(messenger);
}

} // namespace ivro
