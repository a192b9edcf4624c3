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
    _inFrame = false;
}

QList<QByteArray> EncryptedMjpegBuffer::add(QByteArrayView chunk) {
    QList<QByteArray> frames;
    if (chunk.isEmpty())
        return frames;
    if (_pending.size() + chunk.size() > kMaxPendingBytes)
        return _addTrimmed(chunk);

    qsizetype pos = 0;
    qsizetype soiSearchFrom = 0;
    if (!_inFrame && !_pending.isEmpty()) {
        if (_pending.back() == kMarker && chunk[0] == kStartOfImage) {
            // A start marker split between two chunks: the bytes before it go.
            _pending = QByteArray(1, kMarker);
            _inFrame = true;
        } else {
            // Held bytes without a start marker are dropped once an image starts
            // after them, and kept (bounded) otherwise.
            soiSearchFrom = findMarker(chunk, 0, kStartOfImage);
            if (soiSearchFrom < 0) {
                _pending.append(chunk);
                return frames;
            }
            _pending.clear();
        }
    }
    if (_inFrame) {
        // The held bytes contain no end marker; only the seam and the new bytes can.
        qsizetype completes = -1; // bytes of the chunk that finish the image
        if (_pending.back() == kMarker && chunk[0] == kEndOfImage)
            completes = 1;
        else if (const qsizetype at = findMarker(chunk, 0, kEndOfImage); at >= 0)
            completes = at + 2;
        if (completes < 0) {
            _pending.append(chunk);
            return frames;
        }
        _pending.append(chunk.first(completes));
        _inFrame = false;
        _emitFrame(std::exchange(_pending, QByteArray()), frames);
        pos = soiSearchFrom = completes;
    }
    _keep(chunk.sliced(_scan(chunk, pos, soiSearchFrom, frames)));
    return frames;
}

// Input that would take the held bytes past their bound: only the newest 8 MiB of
// held plus new bytes are kept, and images are cut from those.
QList<QByteArray> EncryptedMjpegBuffer::_addTrimmed(QByteArrayView chunk) {
    const qsizetype drop = _pending.size() + chunk.size() - kMaxPendingBytes;
    // Held bytes without a start marker still have none after their front is cut,
    // so the search for one goes on where it stopped.
    const qsizetype soiSearchFrom = _inFrame ? 0 : std::max<qsizetype>(0, _pending.size() - 1 - drop);
    QByteArray all;
    all.reserve(kMaxPendingBytes);
    if (drop < _pending.size()) {
        all.append(QByteArrayView(_pending).sliced(drop));
        all.append(chunk);
    } else {
        all.append(chunk.sliced(drop - _pending.size()));
    }
    _pending = QByteArray();
    _inFrame = false;

    QList<QByteArray> frames;
    const qsizetype keepFrom = _scan(all, 0, soiSearchFrom, frames);
    all.remove(0, keepFrom);
    _pending = std::move(all);
    return frames;
}

// Cuts every complete image of data[pos..] and returns where the bytes to keep
// begin: an image's start without its end (then _inFrame is set), or the bytes
// after the last image when no start follows them.
qsizetype EncryptedMjpegBuffer::_scan(QByteArrayView data, qsizetype pos, qsizetype soiSearchFrom,
                                      QList<QByteArray>& frames) {
    for (;;) {
        const qsizetype start = findMarker(data, std::max(pos, soiSearchFrom), kStartOfImage);
        if (start < 0)
            return pos;
        const qsizetype endMarker = findMarker(data, start + 2, kEndOfImage);
        if (endMarker < 0) {
            _inFrame = true;
            return start;
        }
        const qsizetype end = endMarker + 2;
        if (end - start <= kMaxFrameBytes)
            _emitFrame(data.sliced(start, end - start).toByteArray(), frames);
        pos = end;
    }
}

void EncryptedMjpegBuffer::_keep(QByteArrayView rest) {
    if (_inFrame) {
        // Room for an image the size of the last one avoids regrowing while it arrives.
        _pending.reserve(
            std::max(std::min(_lastFrameSize + _lastFrameSize / 4, kMaxFrameBytes), rest.size()));
    }
    _pending.append(rest);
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
