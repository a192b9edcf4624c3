/*
 * Collects a device's bytes in one growable array and serves them to coroutines that read, peek or
 * scan. The unread bytes lie between _readPos and _writePos. A reader that cannot finish is put in
 * _waiters; new data, the end of the stream or the idle limit wakes it to try again. The last two
 * set _closed, after which an unfinished reader gives up instead of waiting. A woken reader may
 * destroy the buffer, so code that goes on after a wake first checks that the object survived.
 */
#include "core/molink/molink_socket_buffer.h"

#include <QAbstractSocket>

#include <algorithm>
#include <cstring>

namespace ivro {

MoLinkSocketBuffer::MoLinkSocketBuffer(QIODevice* socket, std::chrono::milliseconds idleTimeout,
                                       QObject* parent)
    : QObject(parent), _storage(MoLinkConfig::receiveBufferCapacity, Qt::Uninitialized), _socket(socket),
      _idleTimeout(idleTimeout) {
    // One reader waits at a time, so one slot each is all these lists need.
    _waiters.reserve(4);
    _waking.reserve(4);
    _idleTimer.setSingleShot(true);
    _idleTimer.setTimerType(Qt::PreciseTimer);
    connect(&_idleTimer, &QTimer::timeout, this, &MoLinkSocketBuffer::_onIdleTimer);
    // Without a device, bytes come in through addChunk() and the end through endOfStream().
    if (!socket)
        return;
    _subscription << connect(socket, &QIODevice::readyRead, this, &MoLinkSocketBuffer::_onData);
    _subscription << connect(socket, &QIODevice::readChannelFinished, this, &MoLinkSocketBuffer::endOfStream);
    if (auto* tcp = qobject_cast<QAbstractSocket*>(socket)) {
        _subscription << connect(tcp, &QAbstractSocket::disconnected, this, &MoLinkSocketBuffer::endOfStream);
        // The first error ends the subscription, after what is still buffered.
        _subscription << connect(tcp, &QAbstractSocket::errorOccurred, this, [this] {
            if (_survives([this] { endOfStream(); }))
                dispose();
        });
        // A socket that is already down will not announce its end, so it is recorded here; bytes
        // it still holds are fetched below and stay readable.
        if (tcp->state() == QAbstractSocket::UnconnectedState)
            _closed = true;
    }
    // Bytes that came before we subscribed raised a readyRead nobody heard.
    if (socket->bytesAvailable() > 0)
        _onData();
}

MoLinkSocketBuffer::~MoLinkSocketBuffer() {
    if (_destroyedFlag)
        *_destroyedFlag = true;
}

// The awaiter keeps only the address of isRunning, so the predicate must outlive the await.
MoLinkSocketBuffer::ReadExact MoLinkSocketBuffer::readExact(qsizetype count, const IsRunning& isRunning) {
    return ReadExact(this, count, &isRunning);
}

MoLinkSocketBuffer::ReadExact MoLinkSocketBuffer::peekExact(qsizetype count, const IsRunning& isRunning) {
    return ReadExact(this, count, &isRunning, false);
}

// The count is limited to what is buffered: with 4 unread bytes, skip(10) drops 4, and a negative
// count drops none.
void MoLinkSocketBuffer::skip(qsizetype count) {
    _readPos += std::clamp<qsizetype>(count, 0, unread());
    _compactIfNeeded();
}

MoLinkSocketBuffer::Scan MoLinkSocketBuffer::scanForSequence(const QByteArray& sequence, QByteArray& window,
                                                             const IsRunning& isRunning) {
    return Scan(this, &sequence, &window, &isRunning);
}

void MoLinkSocketBuffer::addChunk(QByteArrayView chunk) {
    if (chunk.isEmpty())
        return;
    _ensureWritable(chunk.size());
    std::memcpy(_storage.data() + _writePos, chunk.data(), size_t(chunk.size()));
    _writePos += chunk.size();
    _notifyWaiters();
}

void MoLinkSocketBuffer::endOfStream() {
    // What the device still holds was sent before the end; keep it readable.
    if (_socket && _socket->bytesAvailable() > 0 && !_subscription.isEmpty()) {
        // Handing over these bytes can wake a reader that destroys the buffer; no member may be
        // touched then.
        if (!_survives([this] { _onData(); }))
            return;
    }
    _closed = true;
    _notifyWaiters();
}

// Clearing the list also ends a running _onData() loop, which tests it on every pass. Bytes
// already buffered stay readable.
void MoLinkSocketBuffer::dispose() {
    for (const auto& connection : std::as_const(_subscription))
        disconnect(connection);
    _subscription.clear();
    _idleTimer.stop();
}

void MoLinkSocketBuffer::_ensureWritable(qsizetype count) {
    const qsizetype required = _writePos + count;
    if (_storage.size() >= required)
        return;
    _compactIfNeeded();
    if (_storage.size() >= required)
        return;
    const qsizetype unreadBytes = unread();
    // At least doubling keeps regrowth rare: 65536 bytes with 70000 required become 131072. Only
    // the unread bytes are carried over, to the front.
    QByteArray grown(std::max(2 * _storage.size(), required), Qt::Uninitialized);
    std::memcpy(grown.data(), _storage.constData() + _readPos, size_t(unreadBytes));
    _storage = std::move(grown);
    _readPos = 0;
    _writePos = unreadBytes;
}

// Waits until 8192 consumed bytes have piled up, so small reads do not each pay for a move. With
// _readPos 9000 and _writePos 9500, the 500 unread bytes go to the front and the positions become
// 0 and 500.
void MoLinkSocketBuffer::_compactIfNeeded() {
    if (_readPos < MoLinkConfig::compactionThreshold)
        return;
    const qsizetype unreadBytes = unread();
    char* data = _storage.data();
    std::memmove(data, data + _readPos, size_t(unreadBytes));
    _readPos = 0;
    _writePos = unreadBytes;
}

void MoLinkSocketBuffer::_waitForMore(Waiter* waiter) {
    // Each new wait restarts the clock, so a reader woken by too few bytes gets the full idle time
    // again.
    waiter->since = Steady::now();
    _waiters.push_back(waiter);
    // One timer serves every wait: it is armed when idle and, when it fires,
    // checks the oldest wait and re-arms itself for the rest of that wait.
    if (!_idleTimer.isActive())
        _idleTimer.start(_idleTimeout);
}

// With a 3000 ms limit, a timer armed at 0 and a wait renewed at 1000, it fires at 3000, finds
// 2000 waited and starts again for 1000.
void MoLinkSocketBuffer::_onIdleTimer() {
    if (_waiters.empty())
        return;
    Steady::time_point oldest = _waiters.front()->since;
    for (const Waiter* waiter : _waiters)
        oldest = std::min(oldest, waiter->since);
    const auto waited = Steady::now() - oldest;
    if (waited >= _idleTimeout) {
        _closed = true;
        _notifyWaiters();
        return;
    }
    _idleTimer.start(std::chrono::ceil<std::chrono::milliseconds>(_idleTimeout - waited));
}

void MoLinkSocketBuffer::_notifyWaiters() {
    if (_waiters.empty())
        return;
    // A woken reader may wait again (it then joins _waiters anew) or end the
    // parse and, with it, this buffer.
    if (_waiters.size() == 1) {
        // The list is emptied before the wake, as the reader may add itself again; afterwards
        // nothing of this object is used.
        Waiter* only = _waiters.front();
        _waiters.clear();
        only->wake();
        return;
    }
    std::vector<Waiter*> waking;
    waking.swap(_waiters);
    _waiters.reserve(4);
    for (Waiter* waiter : waking) {
        if (!_survives([waiter] { waiter->wake(); }))
            return;
    }
}

void MoLinkSocketBuffer::_onData() {
    while (_socket && !_subscription.isEmpty()) {
        const qint64 available = _socket->bytesAvailable();
        if (available <= 0)
            return;
        _ensureWritable(qsizetype(available));
        const qint64 got = _socket->read(_storage.data() + _writePos, available);
        if (got <= 0)
            return;
        _writePos += qsizetype(got);
        if (!_survives([this] { _notifyWaiters(); }))
            return;
    }
}

// ---------------------------------------------------------------------------

bool MoLinkSocketBuffer::ReadExact::_step() {
    MoLinkSocketBuffer& b = *_buffer;
    if (_count <= 0) {
        _result = _count == 0 ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
        return true;
    }
    // Buffered bytes are tried before the running and closed checks, so a complete read succeeds
    // even after the end. The result is a copy and survives later compaction or growth.
    if (b.unread() >= _count) {
        _result = QByteArray(b._storage.constData() + b._readPos, _count);
        if (_consume) {
            b._readPos += _count;
            b._compactIfNeeded();
        }
        return true;
    }
    // A short remainder, say 5 of 32 bytes at the end, yields nothing and stays unread.
    if (!(*_isRunning)() || b._closed) {
        _result = std::nullopt;
        return true;
    }
    return false;
}

void MoLinkSocketBuffer::ReadExact::wake() {
    if (!_step()) {
        _buffer->_waitForMore(this);
        return;
    }
    // Resuming may end the awaiting coroutine and this awaiter with it.
    std::exchange(_handle, nullptr).resume();
}

bool MoLinkSocketBuffer::Scan::_step() {
    MoLinkSocketBuffer& b = *_buffer;
    const qsizetype n = _sequence->size();
    if (n == 0 || _window->size() != n) {
        _found = false;
        return true;
    }
    // Unlike a read, a scan asks the predicate first, so once stopped it consumes nothing.
    while ((*_isRunning)()) {
        if (b._readPos < b._writePos) {
            const char* data = b._storage.constData();
            char* window = _window->data();
            const char* sequence = _sequence->constData();
            const char last = sequence[n - 1];
            // The window slides one byte at a time and belongs to the caller, so a marker split
            // across deliveries, "Bound" then "aryS", is still matched. On a match the read
            // position is just behind the marker.
            while (b._readPos < b._writePos) {
                const char byte = data[b._readPos++];
                std::memmove(window, window + 1, size_t(n - 1));
                window[n - 1] = byte;
                // Checking the newest byte first keeps the compare out of most steps.
                if (byte == last && std::memcmp(window, sequence, size_t(n)) == 0) {
                    b._compactIfNeeded();
                    _found = true;
                    return true;
                }
            }
        }
        if (b._closed) {
            _found = false;
            return true;
        }
        return false;
    }
    _found = false;
    return true;
}

void MoLinkSocketBuffer::Scan::wake() {
    if (!_step()) {
        _buffer->_waitForMore(this);
        return;
    }
    std::exchange(_handle, nullptr).resume();
}

} // namespace ivro
