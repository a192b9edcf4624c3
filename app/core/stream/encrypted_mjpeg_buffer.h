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
// Bounded: at most 8 MiB of input is held while waiting for an image's end (older
// bytes are dropped), and images over 5 MiB are dropped. Each byte of an image is
// copied once; bytes already searched are not searched again. One per connection;
// owner's thread only.
class EncryptedMjpegBuffer {
public:
    static constexpr qsizetype kMaxFrameBytes = 0x500000;
    static constexpr qsizetype kMaxPendingBytes = 0x800000;

    // The complete images that `chunk` finished, in stream order, each in a buffer
    // of its own.
    QList<QByteArray> add(QByteArrayView chunk);
    void clear();

    // Bytes held for the next call: an image's start without its end yet, or bytes
    // in which no image starts.
    qsizetype pendingSize() const { return _pending.size(); }

private:
    QList<QByteArray> _addTrimmed(QByteArrayView chunk);
    qsizetype _scan(QByteArrayView data, qsizetype pos, qsizetype soiSearchFrom, QList<QByteArray>& frames);
    void _keep(QByteArrayView rest);
    void _emitFrame(QByteArray frame, QList<QByteArray>& frames);

    // Either an image in progress (starts with FF D8, holds no FF D9 after it) or
    // bytes with no FF D8 in them.
    QByteArray _pending;
    bool _inFrame = false;
    qsizetype _lastFrameSize = 0;
};

} // namespace ivro
