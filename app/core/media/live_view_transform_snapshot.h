#pragma once

#include <cmath>
#include <optional>

namespace ivro {

// What the user did to the live view, frozen at the moment a photo is asked for.
// Cover fractions are in the frame of the untransformed picture; the four cover
// fields are either all present or all absent.
struct LiveViewTransformSnapshot {
    int quarterTurns = 0; // clockwise, 0..3
    bool flipX = false;
    bool flipY = false;
    double scale = 1.0;
    std::optional<double> coverLeft;
    std::optional<double> coverTop;
    std::optional<double> coverRight;
    std::optional<double> coverBottom;

    bool hasCover() const { return coverLeft && coverTop && coverRight && coverBottom; }

    // The photo is saved exactly as it came.
    bool isIdentity() const {
        return quarterTurns == 0 && !flipX && !flipY && std::abs(scale - 1.0) < 1e-9 && !hasCover();
    }

    bool operator==(const LiveViewTransformSnapshot&) const = default;
};

} // namespace ivro
