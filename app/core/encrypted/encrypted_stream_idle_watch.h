#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

namespace ivro {

// The no-data watchdog of the encrypted stream: calls back when no byte at all
// has arrived for the time-out since the last arm(). It watches bytes, not
// pictures, so a slow picture does not end a connection that is still alive.
// Owner's (UI) thread only; the callback must not destroy the watch (it runs
// inside the watch's own timer signal).
class EncryptedStreamIdleWatch {
public:
    explicit EncryptedStreamIdleWatch(std::function<void()> callback,
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // Starts the time-out, or starts it again.
    void arm();
    void cancel();
    bool isArmed() const { return _timer.isActive(); }
    std::chrono::milliseconds timeout() const { return _timeout; }

private:
    std::function<void()> _callback;
    std::chrono::milliseconds _timeout;
    QTimer _timer;
};

} // namespace ivro
