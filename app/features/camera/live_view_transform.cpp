/*
 * Holds the view state as plain values and keeps them in range: turns in 0..3, the scale on
 * quarter steps, the cover clamped to the picture. Each mutator finishes its changes before its
 * single _emit(), so observers see a complete state; zoom, cover and reset calls that change
 * nothing return without notifying.
 */
#include "features/camera/live_view_transform.h"

#include <algorithm>
#include <cmath>

namespace ivro {

namespace {
// Edges arrive as fractions of a pixel size; a drag of exactly 2 % must not fail on
// the last bit of a double.
constexpr double kSizeTolerance = 1e-9;
} // namespace

LiveViewCoverRect LiveViewCoverRect::spanning(QPointF a, QPointF b) {
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

LiveViewTransform::LiveViewTransform(QObject* parent) : Observable(parent) {}

bool LiveViewTransform::isDefault() const {
    // An exact comparison works for the scale, as multiples of 0.25 have no rounding error in a
    // double.
    return _quarterTurns == 0 && !_flipX && !_flipY && _scale == 1.0 && !_coverRect && !_coverMode;
}

void LiveViewTransform::rotateClockwise() {
    _quarterTurns = (_quarterTurns + 1) % 4;
    _emit();
}

void LiveViewTransform::rotateAnticlockwise() {
    // Adding 3 is one turn back modulo 4 without going negative: 0 becomes 3, where (0 - 1) % 4
    // would give -1.
    _quarterTurns = (_quarterTurns + 3) % 4;
    _emit();
}

void LiveViewTransform::toggleFlipX() {
    _flipX = !_flipX;
    _emit();
}

void LiveViewTransform::toggleFlipY() {
    _flipY = !_flipY;
    _emit();
}

void LiveViewTransform::zoomIn() {
    if (!canZoomIn())
        return;
    _scale = _snappedScale(_scale + kZoomStep);
    _emit();
}

void LiveViewTransform::zoomOut() {
    if (!canZoomOut())
        return;
    _scale = _snappedScale(_scale - kZoomStep);
    _emit();
}

void LiveViewTransform::toggleCoverMode() {
    _coverMode = !_coverMode;
    if (!_coverMode)
        _coverRect.reset();
    _emit();
}

void LiveViewTransform::setCoverRect(const LiveViewCoverRect& rect) {
    const auto normalized = _normalizedOrNull(rect);
    // Compared after clamping, so edges -0.2..0.5 match a stored 0..0.5 and send no notification.
    if (!normalized || normalized == _coverRect)
        return;
    _coverRect = normalized;
    _emit();
}

void LiveViewTransform::reset() {
    if (isDefault())
        return;
    _quarterTurns = 0;
    _flipX = false;
    _flipY = false;
    _scale = 1.0;
    _coverRect.reset();
    _coverMode = false;
    _emit();
}

LiveViewTransformSnapshot LiveViewTransform::snapshot() const {
    LiveViewTransformSnapshot s;
    s.quarterTurns = _quarterTurns;
    s.flipX = _flipX;
    s.flipY = _flipY;
    s.scale = _scale;
    // Cover mode itself is not recorded; without a rectangle the edges keep the snapshot's own
    // defaults.
    if (_coverRect) {
        s.coverLeft = _coverRect->left;
        s.coverTop = _coverRect->top;
        s.coverRight = _coverRect->right;
        s.coverBottom = _coverRect->bottom;
    }
    return s;
}

std::optional<LiveViewTransformSnapshot> LiveViewTransform::photoBakeOrNull() const {
    if (_quarterTurns == 0 && !_flipX && !_flipY && _scale == 1.0 && !_coverRect)
        return std::nullopt;
    return snapshot();
}

double LiveViewTransform::_snappedScale(double x) {
    // 1.3 / 0.25 = 5.2 rounds to 5, giving 1.25. The negated test below also sends NaN to the
    // minimum.
    const double snapped = std::round(x / kZoomStep) * kZoomStep;
    if (!(snapped >= kMinScale))
        return kMinScale;
    return std::min(snapped, kMaxScale);
}

std::optional<LiveViewCoverRect> LiveViewTransform::_normalizedOrNull(const LiveViewCoverRect& rect) {
    // NaN needs its own case, as std::clamp would pass it through. Swapped edges give a negative
    // size and are refused, so callers order them first with spanning().
    auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    const LiveViewCoverRect r{unit(rect.left), unit(rect.top), unit(rect.right), unit(rect.bottom)};
    if (r.right - r.left < kMinCoverSize - kSizeTolerance ||
        r.bottom - r.top < kMinCoverSize - kSizeTolerance)
        return std::nullopt;
    return r;
}

} // namespace ivro
