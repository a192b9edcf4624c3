#pragma once

#include "core/media/live_view_transform_snapshot.h"
#include "features/measure/measure_scene.h"

#include <QByteArray>
#include <QSize>
#include <QTransform>

#include <optional>

namespace ivro {

// From the live picture's source pixels to the pixels of the photo as saved:
// scaled to the photo's own size (`photo`, before any bake; a camera may take
// photos larger than its live picture), then mirrored, turned and cropped as
// the bake does with `bakedWith` (none: saved as it came).
QTransform photoSourceTransform(QSize liveSource, QSize photo,
                                const std::optional<LiveViewTransformSnapshot>& bakedWith);

// The same for a photo known only as saved (`baked` pixels): the bake keeps
// the same part of the picture at any resolution, so the live picture's own
// bake is scaled to the saved size.
QTransform bakedPhotoTransform(QSize liveSource, QSize baked,
                               const std::optional<LiveViewTransformSnapshot>& bakedWith);

// The photo as saved (baked with `bakedWith`) with the scene drawn into it at
// its own resolution: lines and lettering grow with the photo so they read as
// they did on screen, in the photo's own format (JPEG, PNG or TIFF). Throws
// IvroError when the bytes do not decode.
// Blocking; any thread.
QByteArray burnMeasureSceneSync(const QByteArray& baked, const MeasureScene& scene, QSize liveSource,
                                const std::optional<LiveViewTransformSnapshot>& bakedWith);

} // namespace ivro
