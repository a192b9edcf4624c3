/*
 * Decodes the newest offered JPEG, one at a time, and emits the resulting images. offer()
 * overwrites the single pending slot and starts _run() only when idle; _loop() then empties the
 * slot until nothing waits or dispose() was called. QCoro tasks start at once, so _busy is set
 * before offer() returns.
 */
#include "core/media/wifi_jpeg_preview_decoder.h"

#include "core/media/jpeg_preview_codec.h"
#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"

#include <exception>

namespace ivro {

std::shared_ptr<WifiJpegPreviewDecoder> WifiJpegPreviewDecoder::create(DecodeFunction decode) {
    return makeShared<WifiJpegPreviewDecoder>(Passkey{}, std::move(decode));
}

WifiJpegPreviewDecoder::WifiJpegPreviewDecoder(Passkey, DecodeFunction decode)
    : _decode(decode ? std::move(decode)
                     : [images = std::make_shared<JpegPreviewImagePool>()](QByteArray bytes) {
                           return decodeJpegPreviewCodec(std::move(bytes), images);
                       }) {}

void WifiJpegPreviewDecoder::offer(QByteArray bytes) {
    if (_disposed)
        return;
    _pending = std::move(bytes);
    if (!_busy)
        spawn(_run(), "preview decode");
}

void WifiJpegPreviewDecoder::clearPending() {
    _pending.reset();
}

void WifiJpegPreviewDecoder::dispose() {
    _disposed = true;
    clearPending();
}

QCoro::Task<> WifiJpegPreviewDecoder::_run() {
    // Keeps the decoder alive while a decode is in flight.
    auto self = shared_from_this();
    co_await _loop();
    _busy = false;
    // Catches a frame offered after the loop's last check, while _busy still kept offer() from
    // starting a run.
    if (_pending && !_disposed)
        spawn(_run(), "preview decode");
}

QCoro::Task<> WifiJpegPreviewDecoder::_loop() {
    _busy = true;
    while (_pending && !_disposed) {
        QByteArray bytes = std::move(*_pending);
        // A moved-from optional still holds a value; without the reset the loop would go round
        // again with no new frame.
        _pending.reset();

        QImage image;
        try {
            auto decode = _decode(std::move(bytes));
            image = co_await std::move(decode);
        } catch (...) {
            // A frame that does not decode is dropped without a word; the next one
            // is decoded normally.
            continue;
        }
        // dispose() may have come during the await; the loop condition then ends the loop.
        if (_disposed)
            continue;
        emit imageDecoded(image, image.width(), image.height());
    }
}

} // namespace ivro
