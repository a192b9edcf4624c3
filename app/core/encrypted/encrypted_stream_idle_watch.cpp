/*
 * Runs a restartable single-shot timer: each arm() moves the deadline a full time-out ahead, and
 * the callback runs only if neither arm() nor cancel() comes first.
 */
#include "core/encrypted/encrypted_stream_idle_watch.h"

namespace ivro {

EncryptedStreamIdleWatch::EncryptedStreamIdleWatch(std::function<void()> callback,
                                                   std::chrono::milliseconds timeout)
    : _callback(std::move(callback)), _timeout(timeout) {
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { _callback(); });
}

void EncryptedStreamIdleWatch::arm() {
    _timer.start(_timeout);
}

void EncryptedStreamIdleWatch::cancel() {
    _timer.stop();
}

} // namespace ivro
