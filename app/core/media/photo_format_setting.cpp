/*
 * Keeps the chosen photo format and JPEG quality, and emits only when a setter really changes a
 * value.
 */
#include "core/media/photo_format_setting.h"

#include <algorithm>

namespace ivro {

const std::vector<int>& PhotoFormatSetting::jpegQualities() {
    static const std::vector<int> offered{70, PhotoOutput::defaultJpegQuality, 95};
    return offered;
}

void PhotoFormatSetting::setFormat(PhotoFormat format) {
    if (_output.format == format)
        return;
    _output.format = format;
    _emit();
}

bool PhotoFormatSetting::setJpegQuality(int quality) {
    const auto& offered = jpegQualities();
    if (std::find(offered.begin(), offered.end(), quality) == offered.end())
        return false;
    // Picking the current quality again is accepted with true, but nothing is emitted.
    if (_output.jpegQuality != quality) {
        _output.jpegQuality = quality;
        _emit();
    }
    return true;
}

} // namespace ivro
