#pragma once

#include <QByteArrayView>

namespace ivro {

// EXIF orientation (1..8) of a JPEG, read from its APP1 "Exif" segment; 1 when there
// is none or the block cannot be trusted. Bounded by the buffer whatever sizes the
// segment and its directory claim.
int jpegExifOrientation(QByteArrayView jpeg);

} // namespace ivro
