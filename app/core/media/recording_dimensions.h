#pragma once

namespace ivro {

// Pixel size of a recording; both even once made by the functions below.
struct RecordingDimensions {
    int width = 0;
    int height = 0;

    bool operator==(const RecordingDimensions&) const = default;
};

// The size a frame of width × height records at when videos may be at most
// `maxHeight` tall: both sides made even, and a taller frame scaled down to
// (even) `maxHeight` with its aspect ratio kept (width rounded, then made even).
// 1280 × 960 at 480 → 640 × 480; 1921 × 1081 at 1080 → 1920 × 1080. A side may
// come out below 2 (3 × 1 → 2 × 0); the caller refuses such a size.
RecordingDimensions scaleRecordingDimensions(int maxHeight, int width, int height);

} // namespace ivro
