#pragma once

#include <QImage>

#include <optional>

namespace ivro::devsim {

// The frame number written into a picture as a strip of black and white blocks
// along its top edge, so a test can read it back after a JPEG round trip:
// a white and a black sync block, 32 number bits (most significant first), then
// the number's count of one bits in 6 bits as a check. Blocks are 8-pixel aligned
// so JPEG blocks never mix two of them.
namespace FrameStamp {

constexpr int blockCount = 40;
// Narrowest picture that can carry a stamp (8-pixel blocks).
constexpr int minimumWidth = blockCount * 8;

// Height of the strip for a picture of the given size.
int stripHeight(const QSize& size);

// Paints the stamp; does nothing on pictures narrower than minimumWidth.
void paint(QImage& image, quint32 number);

// The number, or none when the strip's sync or check does not match.
std::optional<quint32> read(const QImage& image);

} // namespace FrameStamp

} // namespace ivro::devsim
