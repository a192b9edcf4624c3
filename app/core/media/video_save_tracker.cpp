/*
 * Keeps a process-wide count of live holds and signals when it returns to zero.
 */
#include "core/media/video_save_tracker.h"

namespace ivro {

VideoSaveTracker& VideoSaveTracker::instance() {
    static VideoSaveTracker tracker;
    return tracker;
}

VideoSaveTracker::Hold::Hold() {
    ++instance()._count;
}

VideoSaveTracker::Hold::~Hold() {
    // A moved-from hold has passed its count on.
    if (!_held)
        return;
    VideoSaveTracker& tracker = instance();
    if (--tracker._count == 0)
        emit tracker.allSaved();
}

} // namespace ivro
