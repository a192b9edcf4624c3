#pragma once

#include "core/media/photo_format.h"
#include "core/support/observable.h"

#include <vector>

namespace ivro {

// The user's choice of how photos are written: the format, and the quality of
// the JPEGs the program encodes itself (85 until changed). One per program run,
// held by the application context: the live page's photo format control writes
// it, and each photo reads it once, when it is taken. UI thread.
class PhotoFormatSetting : public Observable {
    Q_OBJECT
public:
    // The JPEG qualities offered.
    static const std::vector<int>& jpegQualities();

    PhotoOutput output() const { return _output; }
    void setFormat(PhotoFormat format);
    // Any quality but those offered is refused (false) and nothing changes.
    bool setJpegQuality(int quality);

private:
    PhotoOutput _output;
};

} // namespace ivro
