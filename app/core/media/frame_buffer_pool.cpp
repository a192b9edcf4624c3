#include "core/media/frame_buffer_pool.h"

#include <atomic>

namespace ivro {

QByteArray FrameBufferPool::take(qsizetype size) {
    std::lock_guard lock(_mutex);
    for (QByteArray& buffer : _buffers) {
        // Only the pool holds it: the last other holder has dropped it, and only
        // the pool can hand it out again (under this lock).
        if (buffer.size() == size && buffer.isDetached()) {
            // The count fell to one on another thread; its last reads of the
            // bytes come before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            return buffer;
        }
    }
    QByteArray fresh(size, Qt::Uninitialized);
    if (int(_buffers.size()) < _capacity) {
        _buffers.push_back(fresh);
    } else {
        // A recording of another size: make room by dropping a buffer of the old one
        // that nobody holds.
        for (QByteArray& buffer : _buffers) {
            if (buffer.size() != size && buffer.isDetached()) {
                buffer = fresh;
                break;
            }
        }
    }
    return fresh;
}

int FrameBufferPool::size() const {
    std::lock_guard lock(_mutex);
    return int(_buffers.size());
}

} // namespace ivro
