#pragma once

#include "core/media/live_view_transform_snapshot.h"
#include "core/support/observable.h"

#include <QPointF>

#include <optional>

namespace ivro {

// The cover rectangle in fractions (0..1) of the untransformed picture.
struct LiveViewCoverRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    // The rectangle two drag points span, whichever corner the drag began at.
    static LiveViewCoverRect spanning(QPointF a, QPointF b);

    bool operator==(const LiveViewCoverRect&) const = default;
};

// What the user did to the live picture on screen: quarter turns, mirrors, zoom
// about the centre and one black cover rectangle. Every change notifies the
// observers synchronously, once. UI thread only; one per session screen.
class LiveViewTransform : public Observable {
    Q_OBJECT
public:
    static constexpr double kZoomStep = 0.25;
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 3.0;
    static constexpr double kMinCoverSize = 0.02;

    explicit LiveViewTransform(QObject* parent = nullptr);

    int quarterTurns() const { return _quarterTurns; }
    bool flipX() const { return _flipX; }
    bool flipY() const { return _flipY; }
    double scale() const { return _scale; }
    bool coverMode() const { return _coverMode; }
    std::optional<LiveViewCoverRect> coverRect() const { return _coverRect; }

    bool canZoomIn() const { return _scale < 2.999999999; }
    bool canZoomOut() const { return _scale > 1.000000001; }
    // Nothing changed, the cover tool off included ("Reset view" has nothing to do).
    bool isDefault() const;

    void rotateClockwise();
    void rotateAnticlockwise();
    void toggleFlipX();
    void toggleFlipY();
    void zoomIn();
    void zoomOut();
    // Leaving the cover tool removes the cover.
    void toggleCoverMode();
    // Rectangles under 2 % in either direction are ignored (the old cover stays).
    void setCoverRect(const LiveViewCoverRect& rect);
    // Back to the default state; no notification when already there.
    void reset();

    LiveViewTransformSnapshot snapshot() const;
    // The snapshot a photo must be baked with, or none when the photo is saved as it
    // came (cover mode without a rectangle does not count).
    std::optional<LiveViewTransformSnapshot> photoBakeOrNull() const;

    // The nearest zoom step (halves away from zero), within 1..3.
    static double _snappedScale(double x);
    // Each edge clamped to 0..1; none when the result is under 2 % wide or high.
    static std::optional<LiveViewCoverRect> _normalizedOrNull(const LiveViewCoverRect& rect);

private:
    int _quarterTurns = 0;
    bool _flipX = false;
    bool _flipY = false;
    double _scale = 1.0;
    bool _coverMode = false;
    std::optional<LiveViewCoverRect> _coverRect;
};

} // namespace ivro
