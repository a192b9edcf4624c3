/*
 * Evens both sides, then fits the height to the limit.
 */
#include "core/media/recording_dimensions.h"

#include "core/media/jpeg_rgba_converter.h"

#include <cmath>

namespace ivro {

RecordingDimensions scaleRecordingDimensions(int maxHeight, int width, int height) {
    const int w = evenDimension(width);
    const int h = evenDimension(height);
    if (h <= maxHeight)
        return {w, h};
    // The width follows from the evened sizes: 1920 × 1080 at 480 gives 853.33, rounded to 853,
    // then 852.
    const int newHeight = evenDimension(maxHeight);
    // std::lround rounds halves away from zero.
    const int newWidth = evenDimension(int(std::lround(double(w) * newHeight / h)));
    return {newWidth, newHeight};
}

} // namespace ivro
