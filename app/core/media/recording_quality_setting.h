#pragma once

#include "core/support/observable.h"

namespace ivro {

// The user's choice of how tall recorded videos may be: 480, 720 or 1080 pixels
// (720 until changed). One per program run, held by the application context: the
// video quality control writes it, and each recording reads it once, when it
// starts. UI thread.
class RecordingQualitySetting : public Observable {
    Q_OBJECT
public:
    static constexpr int defaultMaxHeight = 720;

    int maxHeight() const { return _maxHeight; }
    // Any height but the three offered is refused (false) and nothing changes.
    bool setMaxHeight(int height);

private:
    int _maxHeight = defaultMaxHeight;
};

} // namespace ivro
