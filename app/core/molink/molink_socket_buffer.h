#pragma once

#include "core/molink/molink_config.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ivro {

// The receive buffer under the MoLink stream parser: one growable byte array
// per connection with exact-length reads, a marker scan and an idle time-out.
//
// Steady streaming allocates nothing here beyond the arrays readExact returns:
// the storage grows by doubling and is compacted in place, the reads are
// awaitables (no coroutine frame per read), and the idle time-out uses one timer
// that is armed only when it is not running yet.
//
// Lives on one thread (the MoLink worker's); one reader at a time. A reader that
// is waiting is resumed from inside addChunk() (or the socket's readyRead), so
// whatever the reader does next runs on that call stack.
class MoLinkSocketBuffer final : public QObject {
    Q_OBJECT
public:
    using IsRunning = std::function<bool()>;
    using Steady = std::chrono::steady_clock;

    // With a device, its data is read straight into the storage and its end of
    // stream or error closes the buffer. Without one, the owner feeds it with
    // addChunk() and ends it with endOfStream().
    explicit MoLinkSocketBuffer(QIODevice* socket = nullptr,
                                std::chrono::milliseconds idleTimeout = std::chrono::milliseconds(3000),
                                QObject* parent = nullptr);
    ~MoLinkSocketBuffer() override;

    class Waiter {
    public:
        virtual ~Waiter() = default;
        // Called when data came, the stream closed or the idle time ran out.
        virtual void wake() = 0;
        Steady::time_point since;
    };

    // co_await readExact(n, isRunning): exactly n bytes as a new array, or
    // nothing when the stream ends (or isRunning() turns false) before they are
    // all there. Bytes already buffered are returned even after the close.
    class ReadExact;
    // co_await scanForSequence(marker, window, isRunning): true once the marker
    // has been consumed, false when the stream ended or isRunning() turned false.
    // The window (same length as the marker) keeps its content between scans.
    class Scan;

    ReadExact readExact(qsizetype count, const IsRunning& isRunning);
    // The same bytes readExact would give, left unread: a reader that rejects
    // them can scan them again.
    ReadExact peekExact(qsizetype count, const IsRunning& isRunning);
    // Consumes `count` bytes already peeked at (at most what is unread).
    void skip(qsizetype count);
    Scan scanForSequence(const QByteArray& sequence, QByteArray& window, const IsRunning& isRunning);

    void addChunk(QByteArrayView chunk);
    // The peer closed or the connection failed: wakes every waiting reader.
    void endOfStream();
    // Stops listening to the device. Safe to call twice.
    void dispose();

    bool isClosed() const { return _closed; }
    qsizetype capacity() const { return _storage.size(); }
    qsizetype readPosition() const { return _readPos; }
    qsizetype writePosition() const { return _writePos; }
    qsizetype unread() const { return _writePos - _readPos; }
    std::chrono::milliseconds idleTimeout() const { return _idleTimeout; }

    void _ensureWritable(qsizetype count);
    void _compactIfNeeded();
    void _notifyWaiters();

private:
    void _waitForMore(Waiter* waiter);
    void _onData();
    void _onIdleTimer();

    // Runs `step`; false when the buffer was destroyed inside it (a woken reader
    // ended the parse), so the caller must not touch a member any more.
    template <typename F> bool _survives(F&& step) {
        bool destroyed = false;
        bool* const outer = std::exchange(_destroyedFlag, &destroyed);
        step();
        if (destroyed) {
            if (outer)
                *outer = true;
            return false;
        }
        _destroyedFlag = outer;
        return true;
    }

    QByteArray _storage;
    qsizetype _readPos = 0;
    qsizetype _writePos = 0;
    bool _closed = false;
    std::vector<Waiter*> _waiters;
    std::vector<Waiter*> _waking;
    QPointer<QIODevice> _socket;
    QList<QMetaObject::Connection> _subscription;
    std::chrono::milliseconds _idleTimeout;
    QTimer _idleTimer;
    // Set while _notifyWaiters runs, so a reader that destroys the buffer from
    // inside a wake-up does not leave the loop walking freed memory.
    bool* _destroyedFlag = nullptr;
};

// The awaitable of readExact: completes at once when the bytes are there.
class MoLinkSocketBuffer::ReadExact final : public MoLinkSocketBuffer::Waiter {
public:
    ReadExact(MoLinkSocketBuffer* buffer, qsizetype count, const IsRunning* isRunning, bool consume = true)
        : _buffer(buffer), _count(count), _isRunning(isRunning), _consume(consume) {}

    bool await_ready() { return _step(); }
    void await_suspend(std::coroutine_handle<> handle) {
        _handle = handle;
        _buffer->_waitForMore(this);
    }
    std::optional<QByteArray> await_resume() { return std::move(_result); }
    void wake() override;

private:
    bool _step();

    MoLinkSocketBuffer* _buffer;
    qsizetype _count;
    const IsRunning* _isRunning;
    bool _consume;
    std::optional<QByteArray> _result;
    std::coroutine_handle<> _handle;
};

// The awaitable of scanForSequence.
class MoLinkSocketBuffer::Scan final : public MoLinkSocketBuffer::Waiter {
public:
    Scan(MoLinkSocketBuffer* buffer, const QByteArray* sequence, QByteArray* window,
         const IsRunning* isRunning)
        : _buffer(buffer), _sequence(sequence), _window(window), _isRunning(isRunning) {}

    bool await_ready() { return _step(); }
    void await_suspend(std::coroutine_handle<> handle) {
        _handle = handle;
        _buffer->_waitForMore(this);
    }
    bool await_resume() const { return _found; }
    void wake() override;

private:
    bool _step();

    MoLinkSocketBuffer* _buffer;
    const QByteArray* _sequence;
    QByteArray* _window;
    const IsRunning* _isRunning;
    bool _found = false;
    std::coroutine_handle<> _handle;
};

} // namespace ivro
