#include "core/netcam/av_byte_feed.h"

#include <cstring>

namespace ivro {

void AvByteFeed::push(QByteArray bytes) {
    if (bytes.isEmpty())
        return;
    {
        std::lock_guard lock(_lock);
        if (_closed)
            return;
        _waiting += bytes.size();
        _chunks.push_back(std::move(bytes));
        if (_waiting >= _limit)
            _full = true;
    }
    _arrived.notify_one();
}

void AvByteFeed::close(const QString& reason) {
    {
        std::lock_guard lock(_lock);
        if (_closed)
            return;
        _closed = true;
        _reason = reason;
    }
    _arrived.notify_one();
}

bool AvByteFeed::hasRoom() const {
    std::lock_guard lock(_lock);
    return !_full;
}

QString AvByteFeed::closeReason() const {
    std::lock_guard lock(_lock);
    return _reason;
}

int AvByteFeed::read(std::uint8_t* into, int size, const std::function<bool()>& interrupted) {
    bool wakeSender = false;
    int copied = 0;
    {
        std::unique_lock lock(_lock);
        // Woken by bytes or the close; the short wait lets a stop or a deadline in.
        while (_chunks.empty() && !_closed) {
            if (interrupted())
                return -1;
            _arrived.wait_for(lock, std::chrono::milliseconds(20));
        }
        while (copied < size && !_chunks.empty()) {
            const QByteArray& front = _chunks.front();
            const qsizetype n = std::min<qsizetype>(size - copied, front.size() - _frontTaken);
            std::memcpy(into + copied, front.constData() + _frontTaken, size_t(n));
            copied += int(n);
            _frontTaken += n;
            _waiting -= n;
            if (_frontTaken == front.size()) {
                _chunks.pop_front();
                _frontTaken = 0;
            }
        }
        if (_full && _waiting <= _limit / 2) {
            _full = false;
            wakeSender = true;
        }
    }
    if (wakeSender)
        emit roomAgain();
    return copied;
}

} // namespace ivro
