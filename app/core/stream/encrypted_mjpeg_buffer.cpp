#include "core/stream/encrypted_mjpeg_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ivro {

namespace {

constexpr char kMarker = char(0xFF);
constexpr char kStartOfImage = char(0xD8);
constexpr char kEndOfImage = char(0xD9);

// First position >= from at which FF is followed by `second` inside data, or -1.
qsizetype findMarker(QByteArrayView data, qsizetype from, char second) {
    const char* begin = data.data();
    const qsizetype size = data.size();
    while (from + 1 < size) {
        const void* hit = std::memchr(begin + from, kMarker, size_t(size - from - 1));
        if (!hit)
            return -1;
        const qsizetype at = static_cast<const char*>(hit) - begin;
        if (begin[at + 1] == second)
            return at;
        from = at + 1;
    }
    return -1;
}

} // namespace

void EncryptedMjpegBuffer::clear() {
    _pending = QByteArray();
    _state = State::between;
}

QList<QByteArray> EncryptedMjpegBuffer::add(QByteArrayView chunk) {
    QList<QByteArray> frames;
    if (chunk.isEmpty())
        return frames;

    qsizetype pos = 0;
    if (_state == State::between && !_pending.isEmpty()) {
        if (chunk[0] == kStartOfImage) {
            // A start marker split between two chunks.
            _state = State::inImage;
        } else {
            _pending.clear();
        }
    }
    if (_state != State::between) {
        const qsizetype completes = _imageEnd(chunk);
        if (completes < 0) {
            if (_state == State::inImage)
                _holdImageBytes(chunk);
            else
                _holdMarkerByte(chunk);
            return frames;
        }
        if (_state == State::inImage) {
            _pending.append(chunk.first(completes));
            _emitFrame(std::exchange(_pending, QByteArray()), frames);
        } else {
            _pending.clear();
        }
        _state = State::between;
        pos = completes;
    }
    _scan(chunk, pos, frames);
    return frames;
}

// How many bytes of the chunk finish the image in progress, or -1 when its end
// marker is not in it. The held bytes hold no end marker; only the seam and the
// new bytes can.
qsizetype EncryptedMjpegBuffer::_imageEnd(QByteArrayView chunk) const {
    if (!_pending.isEmpty() && _pending.back() == kMarker && chunk[0] == kEndOfImage)
        return 1;
    const qsizetype at = findMarker(chunk, 0, kEndOfImage);
    return at < 0 ? -1 : at + 2;
}

// More bytes of the image in progress, without its end. Once the image can no
// longer end within the size limit it is given up: nothing of it is kept but a
// last FF that may begin its end marker.
void EncryptedMjpegBuffer::_holdImageBytes(QByteArrayView bytes) {
    const qsizetype held = _pending.size() + bytes.size();
    const qsizetype smallestEnd = held + (bytes.back() == kMarker ? 1 : 2);
    if (smallestEnd > kMaxFrameBytes) {
        _state = State::skippingImage;
        _holdMarkerByte(bytes);
        return;
    }
    if (_pending.isEmpty()) {
        // Room for an image the size of the last one avoids regrowing while it arrives.
        _pending.reserve(
            std::max(std::min(_lastFrameSize + _lastFrameSize / 4, kMaxFrameBytes), bytes.size()));
    }
    _pending.append(bytes);
}

void EncryptedMjpegBuffer::_holdMarkerByte(QByteArrayView rest) {
    if (!rest.isEmpty() && rest.back() == kMarker)
        _pending = QByteArray(1, kMarker);
    else
        _pending.clear();
}

// Cuts every complete image of chunk[pos..] and holds what follows the last one:
// an image's start without its end, or a last FF.
void EncryptedMjpegBuffer::_scan(QByteArrayView chunk, qsizetype pos, QList<QByteArray>& frames) {
    for (;;) {
        const qsizetype start = findMarker(chunk, pos, kStartOfImage);
        if (start < 0) {
            _holdMarkerByte(chunk.sliced(pos));
            return;
        }
        const qsizetype endMarker = findMarker(chunk, start + 2, kEndOfImage);
        if (endMarker < 0) {
            _state = State::inImage;
            _pending.clear();
            _holdImageBytes(chunk.sliced(start));
            return;
        }
        const qsizetype end = endMarker + 2;
        if (end - start <= kMaxFrameBytes)
            _emitFrame(chunk.sliced(start, end - start).toByteArray(), frames);
        pos = end;
    }
}

void EncryptedMjpegBuffer::_emitFrame(QByteArray frame, QList<QByteArray>& frames) {
    if (frame.size() > kMaxFrameBytes)
        return;
    _lastFrameSize = frame.size();
    // The accumulator grew in steps; the image keeps only what it needs.
    frame.squeeze();
    frames.append(std::move(frame));
}

} // namespace ivro
