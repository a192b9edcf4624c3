/*
 * Turns a list of photos into an MP4 with one photo per frame. The frame size is settled first,
 * from the photo headers, because the encoder needs it before any frame arrives. Each photo is
 * then read and converted to I420 on a background thread, while the coroutine awaits the encoder's
 * setup, appends and finish strictly one after another. Photos that fail to convert are counted
 * and passed over, and the thumbnail is written once the encoder has finished.
 */
#include "core/media/photo_series_video.h"

#include "core/media/jpeg_i420_converter.h"
#include "core/media/photo_format.h"
#include "core/media/video_save_tracker.h"
#include "core/support/background_job.h"
#include "core/support/errors.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <libyuv/convert.h>

#include <optional>

namespace ivro {

namespace {

// The casts matter where char is signed: 0xFF would read as -1 and never match.
bool isJpeg(const QByteArray& bytes) {
    return bytes.size() > 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8;
}

// The photo path writes JPEG, PNG or TIFF; Qt reads whatever else it can.
QImage decodePhotoBytes(const QByteArray& bytes) {
    try {
        return decodePhoto(bytes);
    } catch (const IvroError&) {
    }
    // Reached only when decodePhoto threw; a null image from here means that Qt could not read the
    // bytes either.
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

// One photo as an I420 frame of width × height; none when it does not decode.
// JPEGs go straight to YUV through libjpeg-turbo; anything else through Qt,
// fitted inside the frame on black.
std::optional<QByteArray> photoFileToI420(const QString& path, int width, int height) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (isJpeg(bytes)) {
        try {
            return jpegToI420(bytes, width, height, nullptr);
        } catch (const IvroError&) {
            // A damaged JPEG is not tried again through Qt; it counts as a skipped photo.
            return std::nullopt;
        }
    }
    const QImage photo = decodePhotoBytes(bytes);
    if (photo.isNull())
        return std::nullopt;
    QImage frame(width, height, QImage::Format_RGBA8888);
    frame.fill(Qt::black);
    {
        // The painter's scope ends before the pixels are read below, so all drawing is complete by
        // then.
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 4000 × 3000 photo in a 1920 × 1080 frame becomes 1440 × 1080, with black bars of 240
        // pixels left and right.
        const QSize fitted = photo.size().scaled(width, height, Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((width - fitted.width()) / 2, (height - fitted.height()) / 2), fitted),
                          photo);
    }
    QByteArray out(i420FrameSize(width, height), Qt::Uninitialized);
    auto* y = reinterpret_cast<uchar*>(out.data());
    // Chroma sides round up, and the three planes lie back to back: at 1920 × 1080, Cb and Cr are
    // 960 × 540 each.
    const int chromaWidth = (width + 1) / 2;
    uchar* cb = y + qsizetype(width) * height;
    uchar* cr = cb + qsizetype(chromaWidth) * ((height + 1) / 2);
    // libyuv's "ABGR" is the bytes R, G, B, A.
    if (libyuv::ABGRToI420(frame.constBits(), int(frame.bytesPerLine()), y, width, cb, chromaWidth, cr,
                           chromaWidth, width, height) != 0)
        return std::nullopt;
    return out;
}

QCoro::Task<std::optional<QByteArray>> convertInBackground(QString path, int width, int height) {
    // The job holds its own copy of the path, so it does not depend on this call's parameters
    // staying alive.
    auto job = [path, width, height] { return photoFileToI420(path, width, height); };
    return runInBackground(std::move(job));
}

// Bits per second for a frame size: the recordings' rate at 720p, in step with the pixels.
int bitrateFor(QSize size) {
    // 1920 × 1080 has 2.25 times the pixels of 720p and gets 11.25 Mbit/s; 3840 × 2160 would get
    // 45 and is held at 40.
    const double pixels = double(size.width()) * size.height();
    return int(std::clamp(pixels / (1280.0 * 720.0) * 5'000'000.0, 1'000'000.0, 40'000'000.0));
}

QByteArray thumbnailJpegOf(const QString& photoPath) {
    QFile file(photoPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (isJpeg(bytes))
        return bytes;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    decodePhotoBytes(bytes).save(&buffer, "JPEG", 85);
    return jpeg;
}

} // namespace

QSize seriesVideoSize(QSize photoSize, QSize limit) {
    if (photoSize.isEmpty())
        return {};
    // With the default limit, 6000 × 4000 shrinks to 3240 × 2160. Clearing the lowest bit rounds a
    // side down to even, and the minimum of 2 keeps a very thin photo from ending with a side of
    // 0.
    QSize size = photoSize;
    if (size.width() > limit.width() || size.height() > limit.height())
        size = size.scaled(limit, Qt::KeepAspectRatio);
    return QSize(std::max(2, size.width() & ~1), std::max(2, size.height() & ~1));
}

QCoro::Task<PhotoSeriesVideo> makePhotoSeriesVideo(std::shared_ptr<RgbaMp4Encoder> encoder,
                                                   MediaCapturePaths paths, QStringList photos,
                                                   int framesPerSecond,
                                                   std::function<void(int done)> progress) {
    // Lives in the coroutine's frame, so it is released on every way out, exceptions included.
    const VideoSaveTracker::Hold saving;
    PhotoSeriesVideo video;
    // The frame size comes from the first photo whose header reads.
    QSize size;
    int first = 0;
    for (; first < photos.size() && size.isEmpty(); ++first) {
        size = seriesVideoSize(photoPixelSizeOfFile(photos[first]).value_or(QSize()));
        if (size.isEmpty())
            ++video.skipped;
    }
    if (size.isEmpty())
        throw IvroError(QStringLiteral("No photo of the series could be read"));
    // The loop steps once more after finding a size. If photo 0 is unreadable and photo 1 reads,
    // it ends at 2, and this returns to 1.
    --first;

    video.path = co_await paths.newCaptureFile(QString::fromLatin1(MediaCapturePaths::kVideos),
                                               QStringLiteral(".mp4"));
    try {
        auto started = encoder->setup(size.width(), size.height(), framesPerSecond, bitrateFor(size),
                                      video.path, VideoFrameFormat::I420);
        co_await std::move(started);
        auto next = convertInBackground(photos[first], size.width(), size.height());
        for (int i = first; i < photos.size(); ++i) {
            std::optional<QByteArray> frame = co_await std::move(next);
            // The following conversion starts before this frame is appended, so the two overlap,
            // yet at most one converted frame waits in memory.
            if (i + 1 < photos.size())
                next = convertInBackground(photos[i + 1], size.width(), size.height());
            if (frame) {
                auto appended = encoder->appendVideoFrame(std::move(*frame));
                co_await std::move(appended);
                // Counted only after the append succeeded, since the handler below decides by this
                // number whether the file is kept.
                ++video.frames;
            } else {
                ++video.skipped;
            }
            // Counts positions in the list, so skipped photos advance it too.
            if (progress)
                progress(i + 1);
        }
        auto finished = encoder->finish();
        co_await std::move(finished);
    } catch (...) {
        if (video.frames == 0)
            QFile::remove(video.path);
        throw;
    }
    // Headers can read while no picture decodes; the finished file is then empty and is removed.
    if (video.frames == 0) {
        QFile::remove(video.path);
        throw IvroError(QStringLiteral("No photo of the series could be read"));
    }
    // Without a thumbnail the gallery shows a placeholder; the video still counts.
    auto thumbnail = paths.writeVideoThumbnail(
        MediaCapturePaths::jpegBytesForVideoThumbnail(thumbnailJpegOf(photos[first])), video.path);
    auto caught = captureOutcome(std::move(thumbnail));
    co_await std::move(caught);
    co_return video;
}

} // namespace ivro
