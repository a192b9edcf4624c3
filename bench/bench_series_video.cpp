// A series of photos made into an MP4 the app's way (decoded and converted on
// the thread pool, encoded by the host's encoder service), against the ffmpeg
// program making a video of the same JPEG files, in the same run:
//   ffmpeg -framerate R -i %04d.jpg -c:v libx264 -preset veryfast out.mp4
// Usage: bench_series_video [photos] [rounds] (default 600 photos of 1920×1080, 3 rounds).
// See bench/README.md for what the figures mean.

#include "camera_like_frames.h"
#include "core/media/photo_series_video.h"
#include "core/platform/binary_messenger.h"
#include "core/support/errors.h"
#include "core/support/spawn.h"
#include "rgba_h264_encoder_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

using namespace ivro;
using namespace ivro::bench;

namespace {

// Both sides take their frame rate from here, so their videos last equally long: 600 photos at 25
// fps play for 24 seconds.
constexpr int kFps = 25;

// Linux adds a child's time to RUSAGE_CHILDREN only once the child has ended and been waited for,
// so the closing reading has to come after waitForFinished. Seconds and microseconds are both
// brought to milliseconds: 2 s and 500,000 µs make 2,500.
double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs one whole series from this thread and returns only when the video is finished. A failure
// ends the program, so a broken run never gets into the medians.
Cost throughTheApp(const QStringList& photos, const QString& root) {
    BinaryMessenger messenger;
    RgbaH264EncoderService service(&messenger);
    MediaCapturePaths::Providers providers;
    providers.baseFolder = [root] { return root; };
    bool done = false;
    int frames = 0;
    QString error;
    // The clocks start once the messenger and the encoder service exist, which keeps their set-up
    // out of the figures.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuMs();
    spawn(
        [&]() -> QCoro::Task<> {
            try {
                auto making = makePhotoSeriesVideo(RgbaMp4Encoder::platform(&messenger),
                                                   MediaCapturePaths(providers), photos, kFps);
                const PhotoSeriesVideo video = co_await std::move(making);
                frames = video.frames;
                // Removed in every round, so that the videos do not pile up in the temporary
                // folder.
                QFile::remove(video.path);
            } catch (...) {
                error = currentExceptionText();
            }
            // Set after the catch, so a failed series ends the wait below just as a finished one
            // does.
            done = true;
        }(),
        "bench series video");
    // WaitForMoreEvents sleeps between events; polling without it would add its own CPU time to
    // the app's figure.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The CPU figure covers all threads of this process, so work done on the thread pool is
    // counted too.
    const Cost cost{
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
        processCpuMs() - cpuStart};
    // A video that is too short counts as a failure even without an error text: 599 frames from
    // 600 photos would be less work than ffmpeg did.
    if (!error.isEmpty() || frames != photos.size()) {
        std::fprintf(stderr, "series video failed: %s (%d frames)\n", qPrintable(error), frames);
        std::exit(1);
    }
    return cost;
}

// The folder must hold 0001.jpg, 0002.jpg and so on without a gap, because ffmpeg reads the
// numbered pattern in sequence.
Cost withFfmpeg(const QString& folder) {
    const QString out = QDir(folder).filePath("ffmpeg.mp4");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = std::chrono::steady_clock::now();
    // The total still holds the ffmpeg runs of earlier rounds, so only the difference between two
    // readings belongs to this one.
    const double cpuStart = childrenCpuMs();
    ffmpeg.start("ffmpeg",
                 {"-loglevel", "error", "-y", "-framerate", QString::number(kFps), "-i",
                  QDir(folder).filePath("%04d.jpg"), "-c:v", "libx264", "-preset", "veryfast", out});
    // The wait has no time limit. It also returns false when ffmpeg could not be started, so a
    // missing program ends the bench here.
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    const Cost cost{
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
        childrenCpuMs() - cpuStart};
    QFile::remove(out);
    return cost;
}

} // namespace

int main(int argc, char** argv) {
    // The camera-like pictures are painted, with text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Zero, a negative number or text that is not a number becomes 1.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 600;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString shots = dir.filePath("shots");
    QDir().mkpath(shots);
    QStringList photos;
    // A handful of distinct camera-like pictures, cycled: the encoder sees motion,
    // the decoder real JPEGs, and making them does not dominate the run.
    std::vector<QByteArray> pictures;
    for (quint32 seed = 1; seed <= 24; ++seed)
        pictures.push_back(cameraLikeJpeg(1920, 1080, seed, 90));
    for (int i = 0; i < count; ++i) {
        // Four digits with leading zeros, counted from 1, match ffmpeg's %04d: i = 0 gives
        // 0001.jpg.
        const QString path = QDir(shots).filePath(QString("%1.jpg").arg(i + 1, 4, 10, QChar('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // With 24 pictures, photo 25 (i = 24) holds the first picture again.
        file.write(pictures[i % pictures.size()]);
        photos << path;
    }

    std::printf(
        "Series of %d photos of 1920x1080 into an MP4 at %d fps, %d rounds, alternating (load %.1f)\n\n",
        count, kFps, rounds, loadAverage());
    std::printf("%-6s %12s %12s %12s %12s %10s %10s\n", "round", "app wall ms", "ffmpeg wall", "app cpu ms",
                "ffmpeg cpu", "wall ratio", "cpu ratio");
    Comparison comparison;
    // Both sides run back to back in each round, so a slow spell of the machine tends to hit both
    // and mostly cancels out in the ratio.
    for (int r = 0; r < rounds; ++r) {
        const Cost ours = throughTheApp(photos, dir.filePath("captures"));
        const Cost peer = withFfmpeg(shots);
        comparison.add(ours, peer);
        std::printf("%-6d %12.0f %12.0f %12.0f %12.0f %10.2f %10.2f\n", r + 1, ours.wall, peer.wall, ours.cpu,
                    peer.cpu, ours.wall / peer.wall, ours.cpu / peer.cpu);
    }
    std::printf("\nmedian wall ratio %.2f, cpu ratio %.2f (below 1: the app takes less than ffmpeg)\n",
                median(comparison.wallRatio), median(comparison.cpuRatio));
    return 0;
}
