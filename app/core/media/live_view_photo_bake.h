#pragma once

#include "core/media/live_view_transform_snapshot.h"
#include "core/media/photo_format.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <QCoro/QCoroTask>

#include <optional>

namespace ivro {

// The photo of a device's JPEG as the live view showed it, in `output`'s format.
// Without a change to the view a JPEG is the very bytes it was handed,
// undecoded; anything else decodes the picture once, bakes the view in and
// encodes it (PNG and TIFF losslessly). The job gets its own copies. Fails
// (IvroError) when the bytes do not decode or the picture cannot be encoded.
QCoro::Task<QByteArray> renderPhoto(std::optional<LiveViewTransformSnapshot> snapshot, QByteArray jpegBytes,
                                    PhotoOutput output);
QByteArray renderPhotoSync(const QByteArray& jpegBytes,
                           const std::optional<LiveViewTransformSnapshot>& snapshot,
                           const PhotoOutput& output);

// The same for a picture that is decoded already (a network stream's), always
// encoded: there are no device bytes to keep.
QCoro::Task<QByteArray> renderImagePhoto(std::optional<LiveViewTransformSnapshot> snapshot, QImage picture,
                                         PhotoOutput output);
QByteArray renderImagePhotoSync(const QImage& picture,
                                const std::optional<LiveViewTransformSnapshot>& snapshot,
                                const PhotoOutput& output);

// Re-renders a photo the way the live view showed it, as a JPEG. An identity snapshot gives
// back the very bytes it was handed, undecoded; anything else is baked on a pool
// thread (the job gets its own copies of the snapshot and the shared bytes).
// Fails (IvroError) when the bytes cannot be decoded.
QCoro::Task<QByteArray> bakeLiveViewPhoto(LiveViewTransformSnapshot snapshot, QByteArray jpegBytes);

// The same work on the calling thread: cover, then flips, then quarter turns, then
// the centre crop of the zoom (the crop is not scaled back up), encoded at
// quality 85. Throws IvroError for bytes that do not decode.
QByteArray bakeLiveViewPhotoSync(const QByteArray& jpegBytes, const LiveViewTransformSnapshot& snapshot);

// The pixels the cover blackens in a picture of `size` (never empty), or none
// without a cover.
std::optional<QRect> photoBakeCoverRect(QSize size, const LiveViewTransformSnapshot& snapshot);

// The region the zoom keeps of a picture of `size` (already turned); the whole
// picture when the zoom is 1.
QRect photoBakeCropRect(QSize size, double scale);

} // namespace ivro
