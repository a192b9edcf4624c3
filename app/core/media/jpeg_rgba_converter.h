#pragma once

#include <QByteArray>

namespace ivro {

// Decodes a JPEG (baseline or progressive) to an RGBA frame of exactly width ×
// height: rows top to bottom, bytes R, G, B, A, no row padding, alpha 255. Another
// size than the picture's own is reached by a nearest-neighbour resize, after the
// picture's EXIF orientation (if any) is applied; the aspect ratio is the caller's
// business. Any thread; CPU-heavy. Throws IvroError for bytes that do not decode.
QByteArray jpegToRgba(const QByteArray& jpeg, int width, int height);

// n when even, else n − 1 (video encoders want even sizes): 7 → 6, 1 → 0.
int evenDimension(int n);

} // namespace ivro
