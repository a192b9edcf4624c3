#pragma once

#include <QByteArray>

#include <mutex>
#include <vector>

namespace ivro {

// Frame-sized buffers that come back once every holder has let them go, so a
// recording does not allocate (and fault in) several megabytes for every frame.
//
// A buffer handed out is shared with the pool, which never touches it while
// anyone else holds it: write it through writableBytes, never through data()
// (which would copy it). It returns by itself when the last other holder drops
// it, on whatever thread that is. Any thread.
class FrameBufferPool {
public:
    explicit FrameBufferPool(int capacity = 6) : _capacity(capacity) {}

    // A buffer of exactly `size` bytes that nobody else holds; its contents are
    // whatever the previous taker left. When every pooled buffer is taken, a new
    // one (kept for later while the pool has room).
    QByteArray take(qsizetype size);

    static uchar* writableBytes(const QByteArray& buffer) {
        return reinterpret_cast<uchar*>(const_cast<char*>(buffer.constData()));
    }

    // Buffers held in the pool, taken or not.
    int size() const;

private:
    mutable std::mutex _mutex;
    std::vector<QByteArray> _buffers;
    int _capacity;
};

} // namespace ivro
