#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ivro {

// Turns a live JPEG stream into displayable images without falling behind: one
// slot for the newest frame, at most one decode in flight, frames that arrive
// during a decode replace each other and only the last of them is decoded.
//
// UI thread only. Held by shared_ptr (see create): a decode in flight keeps the
// decoder alive until it returns, so the owner may drop it at any time; after
// dispose() nothing is delivered.
class WifiJpegPreviewDecoder : public QObject, public std::enable_shared_from_this<WifiJpegPreviewDecoder> {
    Q_OBJECT
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using DecodeFunction = std::function<QCoro::Task<QImage>(QByteArray)>;

    // `decode` defaults to decodeJpegPreviewCodec (tests pass their own).
    static std::shared_ptr<WifiJpegPreviewDecoder> create(DecodeFunction decode = {});
    WifiJpegPreviewDecoder(Passkey, DecodeFunction decode);

    // Hands over a new live frame; returns at once.
    void offer(QByteArray bytes);
    // Drops the frame waiting for a decode (not the one being decoded), so nothing
    // stale is shown after a reconnect.
    void clearPending();
    // Final: later offers are ignored and a decode in flight delivers nothing.
    void dispose();

    bool isBusy() const { return _busy; }
    bool isDisposed() const { return _disposed; }
    bool hasPending() const { return _pending.has_value(); }

signals:
    // Each decoded image with its own pixel size; nothing after dispose().
    void imageDecoded(const QImage& image, int width, int height);

private:
    QCoro::Task<> _run();
    QCoro::Task<> _loop();

    DecodeFunction _decode;
    std::optional<QByteArray> _pending;
    bool _busy = false;
    bool _disposed = false;
};

} // namespace ivro
