/*
 * Converts a JPEG to a tightly packed I420 frame of a requested size in video range. Upright
 * pictures are decoded straight to YUV planes at a reduced scale, then resampled if size or
 * subsampling differ, and finally mapped through the range tables. Pictures with another
 * orientation go through RGBA instead. The QByteArray overload adds the buffer, from a pool if
 * given, and the background variant runs that overload as a job.
 */
#include "core/media/jpeg_i420_converter.h"

#include "core/media/frame_buffer_pool.h"
#include "core/media/jpeg_exif_orientation.h"
#include "core/media/jpeg_rgba_converter.h"
#include "core/media/turbo_jpeg.h"
#include "core/support/background_job.h"
#include "core/support/errors.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include <array>
#include <cstring>
#include <vector>

namespace ivro {

namespace {

struct PlaneSizes {
    std::array<int, 3> width{};
    std::array<int, 3> height{};
};

PlaneSizes i420Planes(int width, int height) {
    // Rounded up so that odd sizes keep their last column and row: 5 × 3 has chroma planes of 3 ×
    // 2.
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    return {{width, cw, cw}, {height, ch, ch}};
}

// JPEG's YUV uses the full byte; video's leaves room below black and above white.
// Tables, because the mapping is per byte and the planes are large.
struct RangeTables {
    std::array<uchar, 256> luma{};
    std::array<uchar, 256> chroma{};
    RangeTables() {
        for (int v = 0; v < 256; ++v) {
            // Rounds to nearest: 0 becomes 16 and 255 becomes 16 + 219 = 235.
            luma[v] = uchar(16 + (v * 219 + 127) / 255);
            // Integer division cuts toward zero, so the rounding term takes the sign of the
            // distance from 128. The results run from 16 to 240, and 128 stays 128.
            chroma[v] = uchar(128 + ((v - 128) * 224 + (v >= 128 ? 127 : -127)) / 255);
        }
    }
};

void toVideoRange(uchar* plane, qsizetype bytes, const std::array<uchar, 256>& table) {
    for (qsizetype i = 0; i < bytes; ++i)
        plane[i] = table[plane[i]];
}

// The decoder's step: the smallest n/8 whose size covers the frame both ways.
int scaleNumerator(int imageWidth, int imageHeight, int width, int height) {
    // For 1920 × 1080 to 1280 × 720, 5/8 gives a width of 1200, too small, so 6/8 (1440 × 810) is
    // chosen. If no smaller step covers the frame, the picture is decoded in full and the later
    // filter may enlarge it.
    for (int num = 1; num < 8; ++num) {
        if (turbo::scaledSize(imageWidth, num, 8) >= width &&
            turbo::scaledSize(imageHeight, num, 8) >= height)
            return num;
    }
    return 8;
}

// The decode at its scaled size before the last filtered step, kept per thread:
// recording threads reuse it for every frame.
thread_local std::vector<uchar> tlsScratch;

void rgbaPath(QByteArrayView jpeg, int width, int height, uchar* out) {
    const QByteArray rgba = jpegToRgba(jpeg.toByteArray(), width, height);
    const PlaneSizes planes = i420Planes(width, height);
    // The planes lie back to back without row padding, the layout i420FrameSize counts.
    uchar* cb = out + qsizetype(width) * height;
    uchar* cr = cb + qsizetype(planes.width[1]) * planes.height[1];
    // libyuv names formats by the 32-bit word, little-endian: its "ABGR" is bytes R, G, B, A.
    if (libyuv::ABGRToI420(reinterpret_cast<const uchar*>(rgba.constData()), width * 4, out, width, cb,
                           planes.width[1], cr, planes.width[2], width, height) != 0)
        throw IvroError(QStringLiteral("Could not convert the frame to YUV"));
}

void checkFrameSize(int width, int height) {
    // Widened before multiplying, since the product of two ints could overflow and slip under the
    // limit.
    if (width <= 0 || height <= 0 || qint64(width) * height > turbo::kMaxPixels)
        throw IvroError(QStringLiteral("Invalid video frame size %1 × %2").arg(width).arg(height));
}

} // namespace

qsizetype i420FrameSize(int width, int height) {
    const PlaneSizes planes = i420Planes(width, height);
    // For 5 × 3 this is 15 + 2 × 3 × 2 = 27 bytes.
    return qsizetype(width) * height + 2 * qsizetype(planes.width[1]) * planes.height[1];
}

// `out` must have room for i420FrameSize(width, height) bytes.
void jpegToI420(QByteArrayView jpeg, int width, int height, uchar* out) {
    checkFrameSize(width, height);
    const turbo::Header header = turbo::readHeader(jpeg);
    // The plane path keeps pixels as stored and cannot turn a picture. ABGRToI420 already writes
    // video range, so this branch must return before the tables, which would squeeze the range a
    // second time.
    if (jpegExifOrientation(jpeg) != 1) {
        rgbaPath(jpeg, width, height, out);
        return;
    }

    const int num = scaleNumerator(header.width, header.height, width, height);
    const int decodedWidth = turbo::scaledSize(header.width, num, 8);
    const int decodedHeight = turbo::scaledSize(header.height, num, 8);
    const PlaneSizes target = i420Planes(width, height);
    std::array<uchar*, 3> targetPlanes{};
    targetPlanes[0] = out;
    for (int i = 1; i < 3; ++i)
        targetPlanes[i] = targetPlanes[i - 1] + qsizetype(target.width[i - 1]) * target.height[i - 1];

    static const RangeTables tables;
    // Both conditions are needed: with another subsampling the chroma planes would not fit the
    // target layout even at equal size.
    const bool direct =
        header.subsampling == turbo::Subsampling::S420 && decodedWidth == width && decodedHeight == height;
    if (direct) {
        // Already the frame's layout: decoded in place, only the range changes.
        turbo::decodeToYuvPlanes(jpeg, targetPlanes.data(), target.width.data(), width, height);
    } else {
        PlaneSizes decoded;
        qsizetype total = 0;
        for (int i = 0; i < 3; ++i) {
            decoded.width[i] = turbo::yuvPlaneWidth(i, decodedWidth, header.subsampling);
            decoded.height[i] = turbo::yuvPlaneHeight(i, decodedHeight, header.subsampling);
            total += qsizetype(decoded.width[i]) * decoded.height[i];
        }
        // The scratch only grows, so a steady stream of equal frames allocates once per thread. It
        // may be larger than `total`; the plane pointers below use just the front part.
        if (qsizetype(tlsScratch.size()) < total)
            tlsScratch.resize(size_t(total));
        std::array<uchar*, 3> decodedPlanes{};
        decodedPlanes[0] = tlsScratch.data();
        for (int i = 1; i < 3; ++i)
            decodedPlanes[i] = decodedPlanes[i - 1] + qsizetype(decoded.width[i - 1]) * decoded.height[i - 1];
        turbo::decodeToYuvPlanes(jpeg, decodedPlanes.data(), decoded.width.data(), decodedWidth,
                                 decodedHeight);
        for (int i = 0; i < 3; ++i) {
            if (decoded.width[i] == 0) {
                // Greyscale: no colour.
                std::memset(targetPlanes[i], 128, size_t(target.width[i]) * size_t(target.height[i]));
                continue;
            }
            // One filtered step per plane does the scaling and the chroma
            // resampling (4:2:2, 4:4:4, … to 4:2:0) together.
            libyuv::ScalePlane(decodedPlanes[i], decoded.width[i], decoded.width[i], decoded.height[i],
                               targetPlanes[i], target.width[i], target.width[i], target.height[i],
                               libyuv::kFilterBox);
        }
    }
    // Runs on both paths, in place. The chroma planes are adjacent and equal in size, so one pass
    // covers both; the 128 filled in for greyscale maps to itself.
    toVideoRange(targetPlanes[0], qsizetype(width) * height, tables.luma);
    toVideoRange(targetPlanes[1], 2 * qsizetype(target.width[1]) * target.height[1], tables.chroma);
}

QByteArray jpegToI420(const QByteArray& jpeg, int width, int height, FrameBufferPool* pool) {
    // Checked here too, because the size is used to obtain a buffer before the inner function
    // makes its own check.
    checkFrameSize(width, height);
    const qsizetype size = i420FrameSize(width, height);
    // If the decode throws, dropping `frame` releases a pooled buffer for the next taker.
    QByteArray frame = pool ? pool->take(size) : QByteArray(size, Qt::Uninitialized);
    jpegToI420(jpeg, width, height, FrameBufferPool::writableBytes(frame));
    return frame;
}

QCoro::Task<QByteArray> decodeJpegToI420Background(QByteArray jpeg, int width, int height,
                                                   std::shared_ptr<FrameBufferPool> pool) {
    // The job owns the JPEG and a share of the pool, so both outlive the caller if need be. An
    // empty pool pointer means a fresh buffer per frame.
    return runInBackground([jpeg = std::move(jpeg), width, height, pool = std::move(pool)] {
        return jpegToI420(jpeg, width, height, pool.get());
    });
}

} // namespace ivro
