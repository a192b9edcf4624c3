// The JPEG header walks: ours (size from the frame header, EXIF orientation)
// and the decoder's guarded entry (marker segments, size limits), then a decode
// of whatever passes (to RGBA, and to a smaller I420 frame as recordings do),
// small enough to keep the fuzzer quick.

#include "fuzz_support.h"

#include "core/media/jpeg_dimensions.h"
#include "core/media/jpeg_exif_orientation.h"
#include "core/media/jpeg_i420_converter.h"
#include "core/media/turbo_jpeg.h"
#include "core/support/tasks.h"

#include <algorithm>
#include <memory>

using namespace ivro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView jpeg(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto dimensions = readJpegDimensions(jpeg)) {
        FUZZ_CHECK(dimensions->width >= 1 && dimensions->width <= 65535 && dimensions->height >= 1 &&
                       dimensions->height <= 65535,
                   "dimensions out of range");
    }
    const int orientation = jpegExifOrientation(jpeg);
    FUZZ_CHECK(orientation >= 1 && orientation <= 8, "orientation out of range");

    try {
        const turbo::Header header = turbo::readHeader(jpeg);
        FUZZ_CHECK(qint64(header.width) * header.height <= turbo::kMaxPixels, "picture over the pixel limit");
        FUZZ_CHECK(jpeg.size() >= turbo::minimumJpegBytes(header.width, header.height),
                   "picture data shorter than its size allows");
        if (qint64(header.width) * header.height <= 1024 * 1024) {
            std::unique_ptr<uchar[]> pixels(new uchar[size_t(header.width) * size_t(header.height) * 4]);
            turbo::decodeInto(jpeg, pixels.get(), header.width, header.width * 4, header.height,
                              turbo::PixelFormat::Rgba);
            // The recorder's path: the picture's own YUV, scaled while decoding and
            // filtered to a frame size, whatever subsampling the header claims.
            const int width = std::max(2, header.width * 5 / 8);
            const int height = std::max(2, header.height * 5 / 8);
            std::unique_ptr<uchar[]> frame(new uchar[size_t(i420FrameSize(width, height))]);
            jpegToI420(jpeg, width, height, frame.get());
        }
    } catch (const IvroError&) {
        // Refused: what these inputs are for.
    }
    return 0;
}
