#pragma once

#include "core/media/rgba_mp4_encoder.h"
#include "core/media_capture_paths.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace ivro {

// The frame size of a video made from photos of `photoSize`: the photo's own
// size made even (the encoder's 4:2:0 needs it), at most `limit` on either side.
QSize seriesVideoSize(QSize photoSize, QSize limit = QSize(3840, 2160));

struct PhotoSeriesVideo {
    QString path;
    int frames = 0;
    // Photos that did not decode and were left out.
    int skipped = 0;
};

// Makes an MP4 in the videos folder of `paths` from `photos`, in their order,
// one photo per frame at `framesPerSecond`, through `encoder` (the host's
// service, which encodes off the UI thread); photos are decoded and converted on
// the thread pool, the next one while the current one is encoded. Every frame
// has the size of the first photo that decodes. `progress` hears how many photos
// are done. The video's thumbnail is its first photo. The process's save count
// holds while it runs, so the window waits for it. Fails (IvroError, or the
// encoder's error) when no photo decodes or the file cannot be written; a file
// begun is removed then unless it holds frames.
QCoro::Task<PhotoSeriesVideo> makePhotoSeriesVideo(std::shared_ptr<RgbaMp4Encoder> encoder,
                                                   MediaCapturePaths paths, QStringList photos,
                                                   int framesPerSecond,
                                                   std::function<void(int done)> progress = {});

} // namespace ivro
