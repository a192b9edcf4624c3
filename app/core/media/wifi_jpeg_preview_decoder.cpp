#include "core/media/wifi_jpeg_preview_decoder.h"

#include "core/media/jpeg_preview_codec.h"
#include "core/support/tasks.h"

#include <exception>

namespace ivro {

std::shared_ptr<WifiJpegPreviewDecoder> WifiJpegPreviewDecoder::create(DecodeFunction decode) {
    return std::make_shared<WifiJpegPreviewDecoder>(Passkey{}, std::move(decode));
}

WifiJpegPreviewDecoder::WifiJpegPreviewDecoder(Passkey, DecodeFunction decode)
    : _decode(decode ? std::move(decode) : DecodeFunction(&decodeJpegPreviewCodec)) {}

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
    onImage = nullptr;
}

QCoro::Task<> WifiJpegPreviewDecoder::_run() {
    // Keeps the decoder alive while a decode is in flight.
    auto self = shared_from_this();
    std::exception_ptr callbackError;
    try {
        co_await _loop();
    } catch (...) {
        callbackError = std::current_exception();
    }
    _busy = false;
    if (_pending && !_disposed)
        spawn(_run(), "preview decode");
    // A consumer that throws is reported by whoever started the loop (spawn logs it).
    if (callbackError)
        std::rethrow_exception(callbackError);
}

QCoro::Task<> WifiJpegPreviewDecoder::_loop() {
    _busy = true;
    while (_pending && !_disposed) {
        QByteArray bytes = std::move(*_pending);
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
        if (_disposed || !onImage)
            continue;
        const int width = image.width();
        const int height = image.height();
        // A copy, so a consumer that resets onImage from inside the call is safe.
        ImageCallback deliver = onImage;
        deliver(std::move(image), width, height);
    }
}

} // namespace ivro
