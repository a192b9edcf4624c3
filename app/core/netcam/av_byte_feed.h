#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace ivro {

// Bytes of a stream handed from the connection that receives them (UI thread)
// to the stream reader's thread, where FFmpeg demuxes them. Bounded: past
// `limit` bytes waiting, `hasRoom` is false and the connection stops reading
// (the sender is held back by TCP); `roomAgain` says when the reader has taken
// half of it. Thread-safe; `roomAgain` is emitted on the reader's thread.
class AvByteFeed : public QObject {
    Q_OBJECT
public:
    explicit AvByteFeed(qsizetype limit = 4 * 1024 * 1024) : _limit(limit) {}

    // UI side.
    void push(QByteArray bytes);
    // No more bytes come; `reason` says why (empty: the server closed it).
    void close(const QString& reason);
    bool hasRoom() const;

    // Reader side: up to `size` bytes into `into`, waiting for them while
    // `interrupted()` says no. 0 at the end (closed and drained), -1 when
    // interrupted.
    int read(std::uint8_t* into, int size, const std::function<bool()>& interrupted);
    // Why the feed was closed, once it was.
    QString closeReason() const;

signals:
    void roomAgain();

private:
    const qsizetype _limit;
    mutable std::mutex _lock;
    std::condition_variable _arrived;
    std::deque<QByteArray> _chunks;
    qsizetype _frontTaken = 0;
    qsizetype _waiting = 0;
    bool _closed = false;
    bool _full = false;
    QString _reason;
};

} // namespace ivro
