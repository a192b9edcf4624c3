#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace ivro {

// Cuts a motion-JPEG byte stream, arriving in arbitrary chunks, into whole JPEG
// images: everything from a start-of-image marker (FF D8) through the next
// end-of-image marker (FF D9). The multipart framing around the images is never
// parsed; it is skipped as bytes outside any image.
//
// Bounded and linear in the bytes received: only an image in progress is held,
// and only while it can still be at most 5 MiB; an image that grows past that is
// dropped unseen up to its end marker. Bytes outside images are not kept, except
// a last FF that may begin a marker. Each byte of an image is copied once; bytes
// already searched are not searched again. One per connection; owner's thread only.
class EncryptedMjpegBuffer {
public:
    static constexpr qsizetype kMaxFrameBytes = 0x500000;

    // The complete images that `chunk` finished, in stream order, each in a buffer
    // of its own.
    QList<QByteArray> add(QByteArrayView chunk);
    void clear();

    // Bytes held for the next call: an image's start without its end yet, or a
    // single FF.
    qsizetype pendingSize() const { return _pending.size(); }

private:
    enum class State {
        // Between images; _pending is empty or a lone FF.
        between,
        // In an image; _pending holds it from its FF D8 on.
        inImage,
        // In an image too large to keep; _pending is empty or a lone FF.
        skippingImage,
    };

    qsizetype _imageEnd(QByteArrayView chunk) const;
    void _holdImageBytes(QByteArrayView bytes);
    void _holdMarkerByte(QByteArrayView rest);
    void _scan(QByteArrayView chunk, qsizetype pos, QList<QByteArray>& frames);
    void _emitFrame(QByteArray frame, QList<QByteArray>& frames);

    QByteArray _pending;
    State _state = State::between;
    qsizetype _lastFrameSize = 0;
};

} // namespace ivro
