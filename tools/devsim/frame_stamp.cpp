/*
 * Writes a 32-bit number into the top edge of an image as black and white blocks and reads it
 * back. Both directions derive the block geometry from the image size alone, so they must keep
 * sharing the same helpers.
 */
#include "frame_stamp.h"

#include <QPainter>

#include <bit>

namespace ivro::devsim::FrameStamp {

namespace {

constexpr int numberBits = 32;
constexpr int checkBits = 6;
static_assert(2 + numberBits + checkBits == blockCount);

int blockWidth(int imageWidth) {
    // Rounded down to a multiple of 8 to keep block edges on JPEG's 8x8 grid: width 1000 gives 24,
    // and below 320 the result is 0, which means no stamp.
    return (imageWidth / blockCount) / 8 * 8;
}

QList<bool> bitsOf(quint32 number) {
    QList<bool> bits{true, false};
    for (int i = numberBits - 1; i >= 0; --i)
        bits << bool((number >> i) & 1u);
    // The count of set bits, at most 32, fits the six check bits; number 5 gives 000010.
    const auto ones = std::popcount(number);
    for (int i = checkBits - 1; i >= 0; --i)
        bits << bool((ones >> i) & 1);
    return bits;
}

} // namespace

int stripHeight(const QSize& size) {
    return qMax(8, size.height() / 45 / 8 * 8);
}

void paint(QImage& image, quint32 number) {
    const int width = blockWidth(image.width());
    if (width < 8)
        return;
    const int height = stripHeight(image.size());
    QPainter painter(&image);
    const auto bits = bitsOf(number);
    for (int i = 0; i < blockCount; ++i)
        painter.fillRect(i * width, 0, width, height, bits[i] ? Qt::white : Qt::black);
}

std::optional<quint32> read(const QImage& image) {
    const int width = blockWidth(image.width());
    if (width < 8)
        return std::nullopt;
    const int height = stripHeight(image.size());
    QList<bool> bits;
    for (int i = 0; i < blockCount; ++i) {
        // The block's middle, away from edges that compression blurs.
        int sum = 0, samples = 0;
        for (int y = height / 4; y < height * 3 / 4; ++y)
            for (int x = i * width + width / 4; x < (i + 1) * width - width / 4; ++x, ++samples)
                sum += qGray(image.pixel(x, y));
        bits << (samples > 0 && sum / samples >= 128);
    }
    // The white-then-black start rejects a plain white or black edge.
    if (!bits[0] || bits[1])
        return std::nullopt;
    quint32 number = 0;
    for (int i = 0; i < numberBits; ++i)
        number = (number << 1) | (bits[2 + i] ? 1u : 0u);
    int ones = 0;
    for (int i = 0; i < checkBits; ++i)
        ones = (ones << 1) | (bits[2 + numberBits + i] ? 1 : 0);
    // One misread bit, in the number or the count, makes the two disagree.
    if (ones != std::popcount(number))
        return std::nullopt;
    return number;
}

} // namespace ivro::devsim::FrameStamp
