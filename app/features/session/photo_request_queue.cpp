/*
 * Two flags decide each press and each ending; five presses during one photo leave a single
 * further photo.
 */
#include "features/session/photo_request_queue.h"

namespace ivro {

PhotoRequestQueue::Outcome PhotoRequestQueue::request(bool sourceReady) {
    if (_inFlight) {
        _pending = true;
        return Outcome::queuedBehindRunning;
    }
    if (!sourceReady) {
        _pending = true;
        return Outcome::deferredUntilReady;
    }
    _inFlight = true;
    _pending = false;
    return Outcome::start;
}

bool PhotoRequestQueue::finish(bool serve) {
    _inFlight = false;
    // Without serve, a pending photo stays queued for a later call.
    if (!_pending || !serve)
        return false;
    _pending = false;
    return true;
}

} // namespace ivro
