#pragma once

namespace ivro {

// The photos a live session has been asked for. At most one is in flight; a
// press while it runs, or while the source cannot take one, leaves one photo
// pending (presses collapse into it). The pending photo is served when the
// running one ends, or when the source next becomes live; readiness alone does
// not serve it. Plain state, no widget and no source: the session screen asks it
// what to do and does it.
class PhotoRequestQueue {
public:
    enum class Outcome {
        // Take the photo now; it is in flight until finish().
        start,
        // One is running; this one waits behind it.
        queuedBehindRunning,
        // The source cannot take one now; this one waits until it can.
        deferredUntilReady,
    };

    // A press; `sourceReady` says whether the source can take a photo now.
    Outcome request(bool sourceReady);
    // The running photo ended, however it ended. True when a pending photo is to
    // be taken now (only while `serve` holds); it then leaves the queue.
    bool finish(bool serve);

    bool inFlight() const { return _inFlight; }
    bool pending() const { return _pending; }

private:
    bool _inFlight = false;
    bool _pending = false;
};

} // namespace ivro
