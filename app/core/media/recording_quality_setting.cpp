/*
 * Accepts only heights found in kRecordingQualities and notifies observers of real changes.
 */
#include "core/media/recording_quality_setting.h"

#include "core/media/encode_profile.h"

#include <algorithm>

namespace ivro {

bool RecordingQualitySetting::setMaxHeight(int height) {
    const bool offered = std::any_of(kRecordingQualities.begin(), kRecordingQualities.end(),
                                     [height](const RecordingQuality& q) { return q.maxHeight == height; });
    if (!offered)
        return false;
    // Choosing the current height again succeeds silently. The field is set before _emit, so
    // observers read the new value.
    if (height != _maxHeight) {
        _maxHeight = height;
        _emit();
    }
    return true;
}

} // namespace ivro
