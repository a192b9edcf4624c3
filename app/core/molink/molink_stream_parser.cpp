/*
 * Cuts a byte stream into JPEG frames and hands each one to a callback. The device overload gives
 * the socket a buffer of its own and runs the buffer overload, whose loop scans for the marker,
 * peeks at the header, checks the length and then consumes header, payload and trailer. A read
 * that comes back short ends the parse with a reason for the connection-lost callback; isRunning()
 * turning false between frames ends it silently.
 */
#include "core/molink/molink_stream_parser.h"

#include <memory>

namespace ivro {

qint32 readJpegSizeFromMoLinkHeader(const QByteArray& header) {
    if (header.size() < 8)
        return -1;
    const auto* p = reinterpret_cast<const uchar*>(header.constData()) + 4;
    // Bytes 10 27 00 00 (hex) at offsets 4 to 7 give 0x2710, so 10000. A last byte of 0x80 or more
    // gives a negative length.
    return qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}

MoLinkStreamParser::MoLinkStreamParser(QByteArray marker, QByteArray window,
                                       InvalidSizeCallback onInvalidSize,
                                       ConnectionLostCallback onConnectionLost,
                                       std::chrono::milliseconds idleTimeout)
    : _marker(std::move(marker)), _window(std::move(window)), _onInvalidSize(std::move(onInvalidSize)),
      _onConnectionLost(std::move(onConnectionLost)), _idleTimeout(idleTimeout) {
    // The scan writes into the window in place; it must not share its bytes.
    _window.detach();
}

QCoro::Task<> MoLinkStreamParser::parse(QIODevice* socket, IsRunning isRunning, FrameCallback onFrame) {
    auto buffer = std::make_unique<MoLinkSocketBuffer>(socket, _idleTimeout);
    try {
        co_await parse(*buffer, std::move(isRunning), std::move(onFrame));
    } catch (...) {
        // The buffer stops listening to the device on both ways out, before the exception travels
        // on.
        buffer->dispose();
        throw;
    }
    buffer->dispose();
}

QCoro::Task<> MoLinkStreamParser::parse(MoLinkSocketBuffer& buffer, IsRunning isRunning,
                                        FrameCallback onFrame) {
    const auto lost = [this](const char* reason) {
        if (_onConnectionLost)
            _onConnectionLost(QString::fromLatin1(reason));
    };
    while (isRunning()) {
        if (!co_await buffer.scanForSequence(_marker, _window, isRunning)) {
            lost(lostWhileScanning);
            co_return;
        }
        const std::optional<QByteArray> header =
            co_await buffer.peekExact(MoLinkConfig::frameHeaderLength, isRunning);
        if (!header || header->size() < MoLinkConfig::frameHeaderLength) {
            lost(lostInHeader);
            co_return;
        }
        const qint32 length = readJpegSizeFromMoLinkHeader(*header);
        if (length < MoLinkConfig::minJpegLength || length > MoLinkConfig::maxJpegLength) {
            // The marker was a stray one: the next scan starts right after it, so
            // a real marker among the bytes taken for its header is still found.
            if (_onInvalidSize)
                _onInvalidSize(length);
            continue;
        }
        // peekExact has already shown these bytes to be buffered, which skip() relies on.
        buffer.skip(MoLinkConfig::frameHeaderLength);
        std::optional<QByteArray> payload = co_await buffer.readExact(length, isRunning);
        if (!payload || payload->size() < length) {
            lost(lostInPayload);
            co_return;
        }
        // The trailer is read before delivery, so a frame cut off in its trailer is never passed
        // on.
        const std::optional<QByteArray> trailer =
            co_await buffer.readExact(MoLinkConfig::frameTrailerLength, isRunning);
        if (!trailer || trailer->size() < MoLinkConfig::frameTrailerLength) {
            lost(lostInTrailer);
            co_return;
        }
        // The camera inverts the middle byte of every JPEG longer than two bytes.
        if (length > 2) {
            // Length 5 inverts index 2, and so does length 4.
            char& middle = payload->data()[length / 2];
            middle = char(~uchar(middle));
        }
        onFrame(std::move(*payload));
    }
}

} // namespace ivro
