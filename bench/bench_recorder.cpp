// Sustained recording: camera-like JPEG frames through WifiJpegVideoRecorder, the
// encoder channel and the host's encoder service, against the ffmpeg program
// turning the same frames (as one motion-JPEG file) into the same kind of MP4, in
// the same run. Then whether the recorder keeps up with a 30 frames/s 1080p
// camera, and its memory while recording 30 s of one.
// Usage: bench_recorder [frames] [realtimeSeconds] [memorySeconds]
// (defaults 140, 10, 30), or bench_recorder --memory MAXHEIGHT SECONDS for one
// memory run alone. See bench/README.md for what the figures mean.

#include "camera_like_frames.h"

#include "core/media/recording_quality_setting.h"
#include "core/media/rgba_mp4_encoder.h"
#include "core/media/wifi_jpeg_preview_decoder.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/platform/binary_messenger.h"
#include "core/support/errors.h"
#include "core/support/spawn.h"
#include "rgba_h264_encoder_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <functional>
#include <optional>
#include <sys/resource.h>
#include <vector>

using namespace ivro;
using namespace ivro::bench;

namespace {

constexpr int kRounds = 3;

// The stream client's raw-frame signal.
class FrameSource : public QObject {
    Q_OBJECT
signals:
    void rawFrame(const QByteArray& jpeg);
};

// Frames of a slow pan over one camera-like scene: consecutive frames differ the
// way a moving camera's do, not like unrelated pictures.
std::vector<QByteArray> panningFrames(int width, int height, int count) {
    constexpr int kStepX = 3, kStepY = 2;
    const QImage scene = cameraLikeImage(width + kStepX * count, height + kStepY * count, 7)
                             .convertToFormat(QImage::Format_RGBA8888);
    std::vector<QByteArray> frames;
    for (int i = 0; i < count; ++i) {
        const uchar* origin =
            scene.constBits() + qsizetype(i * kStepY) * scene.bytesPerLine() + i * kStepX * 4;
        frames.push_back(turbo::encode(origin, width, int(scene.bytesPerLine()), height,
                                       turbo::PixelFormat::Rgba, {85, turbo::Subsampling::S420, false}));
    }
    return frames;
}

// A fresh buffer, as a stream client hands over for every frame it cuts.
QByteArray freshCopy(const QByteArray& jpeg) {
    return QByteArray(jpeg.constData(), jpeg.size());
}

void runUntil(const bool& done) {
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

qint64 residentKb(const char* field = "VmRSS:") {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Recording {
    std::shared_ptr<WifiJpegVideoRecorder> recorder;
    FrameSource source;
    std::optional<VideoRecordingResult> result;
    QString error;
};

QCoro::Task<> startRecording(Recording* recording, QByteArray first) {
    try {
        QObject::connect(&recording->source, &FrameSource::rawFrame, recording->recorder.get(),
                         &WifiJpegVideoRecorder::addFrame);
        co_await recording->recorder->start(std::move(first));
    } catch (...) {
        recording->error = currentExceptionText();
    }
}

QCoro::Task<> stopRecording(Recording* recording) {
    try {
        recording->result = co_await recording->recorder->stop();
    } catch (...) {
        recording->error = currentExceptionText();
    }
}

void await(QCoro::Task<> task) {
    bool done = false;
    spawn(
        [](QCoro::Task<> inner, bool* flag) -> QCoro::Task<> {
            co_await std::move(inner);
            *flag = true;
        }(std::move(task), &done),
        "bench");
    runUntil(done);
}

void failIf(const Recording& recording, const char* what) {
    if (!recording.error.isEmpty()) {
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(recording.error));
        std::exit(1);
    }
}

// The video quality every recording of this run is sized with.
const std::shared_ptr<RecordingQualitySetting>& quality() {
    static const auto setting = std::make_shared<RecordingQualitySetting>();
    return setting;
}

std::shared_ptr<WifiJpegVideoRecorder> makeRecorder(BinaryMessenger* messenger, const QString& root) {
    MediaCapturePaths::Providers providers;
    providers.baseFolder = [root] { return root; };
    WifiJpegVideoRecorder::Options options;
    options.paths = MediaCapturePaths(providers);
    options.quality = quality();
    return WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(messenger), options);
}

// Every frame handed over at once, as fast as the recorder takes them; timed from
// start to the finished file.
Cost recordAsFastAsItTakes(BinaryMessenger* messenger, const QString& root,
                           const std::vector<QByteArray>& frames) {
    Recording recording;
    recording.recorder = makeRecorder(messenger, root);
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = processCpuMs();
    await(startRecording(&recording, freshCopy(frames[0])));
    failIf(recording, "start");
    for (size_t i = 1; i < frames.size(); ++i)
        emit recording.source.rawFrame(freshCopy(frames[i]));
    await(stopRecording(&recording));
    const Cost cost{timer.nsecsElapsed() / 1e6, processCpuMs() - cpuStart};
    failIf(recording, "stop");
    if (!recording.result || recording.result->frameCount != qint64(frames.size())) {
        std::fprintf(stderr, "recorded %lld of %zu frames\n",
                     recording.result ? (long long)recording.result->frameCount : -1LL, frames.size());
        std::exit(1);
    }
    QFile::remove(recording.result->path);
    return cost;
}

// CPU time of the child processes that have ended so far, in milliseconds.
double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// `scaleTo`: the output height when the recording is smaller than the frames
// (ffmpeg's own scaler, as its users get it).
Cost encodeWithFfmpeg(const QString& mjpegPath, const QString& outPath, std::optional<QSize> scaleTo) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -pix_fmt yuv420p: camera JPEGs may be 4:4:4 or 4:2:2, which Main cannot carry.
    QStringList arguments{"-nostdin",   "-v",   "error",    "-y",      "-framerate", "14",      "-f",
                          "mjpeg",      "-i",   mjpegPath,  "-c:v",    "libx264",    "-preset", "veryfast",
                          "-profile:v", "main", "-pix_fmt", "yuv420p", "-b:v",       "2500k"};
    if (scaleTo)
        arguments << "-vf" << QString("scale=%1:%2").arg(scaleTo->width()).arg(scaleTo->height());
    arguments << outPath;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = childrenCpuMs();
    ffmpeg.start("ffmpeg", arguments);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return {timer.nsecsElapsed() / 1e6, childrenCpuMs() - cpuStart};
}

struct Paced {
    int framesFed = 0;
    std::vector<qint64> queueEachSecond; // pendingFrameCount at each whole second
    qint64 peakRssKb = 0;
    qint64 baseRssKb = 0;
    double drainSeconds = 0;
    qint64 frameCount = 0;
    int framesShown = 0;   // live view: frames the preview decoder turned into pictures
    double cpuSeconds = 0; // the process's CPU while the camera ran
};

// A camera at `fps`: one fresh frame per tick for `seconds`, then stop. The queue
// is read every second; RSS every 100 ms. With `liveView`, every frame also goes
// to the preview decoder the live view paints from, as in the program.
Paced recordAtCameraPace(BinaryMessenger* messenger, const QString& root,
                         const std::vector<QByteArray>& cycle, int fps, int seconds, bool liveView = false) {
    Paced paced;
    paced.baseRssKb = residentKb();
    Recording recording;
    recording.recorder = makeRecorder(messenger, root);
    std::shared_ptr<WifiJpegPreviewDecoder> preview;
    if (liveView) {
        preview = WifiJpegPreviewDecoder::create();
        QObject::connect(&recording.source, &FrameSource::rawFrame, preview.get(),
                         [&](const QByteArray& jpeg) { preview->offer(jpeg); });
        QObject::connect(preview.get(), &WifiJpegPreviewDecoder::imageDecoded,
                         [&](const QImage&, int, int) { ++paced.framesShown; });
    }
    await(startRecording(&recording, freshCopy(cycle[0])));
    failIf(recording, "start");
    paced.framesFed = 1;
    const double cpuStart = processCpuMs();

    const int total = fps * seconds;
    QElapsedTimer clock;
    clock.start();
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    // Catches up after a late tick, so the feed averages `fps` like a camera's.
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const int due = std::min<qint64>(total, clock.elapsed() * fps / 1000 + 1);
        while (paced.framesFed < due) {
            // Forward then back again, so the picture keeps moving smoothly.
            const size_t n = cycle.size();
            const size_t step = size_t(paced.framesFed) % (2 * n - 2);
            emit recording.source.rawFrame(freshCopy(cycle[step < n ? step : 2 * n - 2 - step]));
            ++paced.framesFed;
        }
        if (paced.framesFed >= total)
            feeder.stop();
    });
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        paced.peakRssKb = std::max(paced.peakRssKb, residentKb());
        if (clock.elapsed() >= qint64(paced.queueEachSecond.size() + 1) * 1000 &&
            int(paced.queueEachSecond.size()) < seconds)
            paced.queueEachSecond.push_back(recording.recorder->pendingFrameCount());
    });
    feeder.start(1000 / fps / 2);
    sampler.start(100);
    while (feeder.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    while (int(paced.queueEachSecond.size()) < seconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    paced.cpuSeconds = (processCpuMs() - cpuStart) / 1e3;
    if (preview)
        preview->dispose();

    QElapsedTimer drain;
    drain.start();
    await(stopRecording(&recording));
    paced.drainSeconds = drain.nsecsElapsed() / 1e9;
    sampler.stop();
    paced.peakRssKb = std::max(paced.peakRssKb, residentKb());
    failIf(recording, "stop");
    paced.frameCount = recording.result ? recording.result->frameCount : -1;
    if (recording.result)
        QFile::remove(recording.result->path);
    return paced;
}

// A camera's frames: 60 of a pan, played forward and back.
std::vector<QByteArray> cameraCycle() {
    return panningFrames(1920, 1080, 60);
}

// One recording of a 1080p camera at 30 frames/s in this (fresh) process: RSS
// before it starts (frames made, encoder service up) and at its peak.
int memoryRun(int maxHeight, int seconds) {
    QTemporaryDir dir;
    BinaryMessenger messenger;
    RgbaH264EncoderService service(&messenger);
    quality()->setMaxHeight(maxHeight);
    const std::vector<QByteArray> cycle = cameraCycle();
    const Paced memory = recordAtCameraPace(&messenger, dir.path(), cycle, 30, seconds);
    std::printf(
        "  RSS before %.0f MB, peak %.0f MB (+%.0f MB; process high-water mark %.0f MB); queue at the "
        "end %lld frames\n",
        memory.baseRssKb / 1024.0, memory.peakRssKb / 1024.0, (memory.peakRssKb - memory.baseRssKb) / 1024.0,
        residentKb("VmHWM:") / 1024.0, (long long)memory.queueEachSecond.back());
    std::printf("  queue over time (s: frames):");
    const int step = std::max(1, seconds / 10);
    for (int second = step; second <= seconds; second += step)
        std::printf(" %d: %lld", second, (long long)memory.queueEachSecond[size_t(second - 1)]);
    std::printf("\n  save after stop %.1f s; frames sent %d, in the file %lld%s\n", memory.drainSeconds,
                memory.framesFed, (long long)memory.frameCount,
                memory.frameCount == memory.framesFed ? " (every one)" : " (FRAMES MISSING)");
    return memory.frameCount == memory.framesFed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The pictures are drawn with text, which needs the GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--memory")
        return memoryRun(atoi(argv[2]), atoi(argv[3]));
    const int frameCount = argc > 1 ? std::max(3, atoi(argv[1])) : 140;
    const int realtimeSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const int memorySeconds = argc > 3 ? std::max(1, atoi(argv[3])) : 30;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Recordings may be as tall as the 1080p frames.
    quality()->setMaxHeight(1080);

    BinaryMessenger messenger;
    RgbaH264EncoderService service(&messenger);

    std::printf("Sustained recording, %d camera-like JPEG frames per run, median of %d rounds; load %.1f\n",
                frameCount, kRounds, loadAverage());
    std::printf(
        "(ffmpeg: -framerate 14 -f mjpeg -i frames.mjpeg -c:v libx264 -preset veryfast -profile:v main "
        "-pix_fmt yuv420p -b:v 2500k)\n\n");
    std::printf("%-14s %8s %13s %11s %7s | %15s %13s %7s\n", "camera>height", "JPEG KB", "recorder fps",
                "ffmpeg fps", "ratio", "recorder cpu ms", "ffmpeg cpu ms", "ratio");

    // Each camera size recorded at its own size, and the 1080p camera also at the
    // default "Standard" 720p, where ffmpeg scales too.
    const struct {
        int width, height, maxHeight;
    } sizes[] = {{1280, 720, 720}, {1920, 1080, 1080}, {1920, 1080, 720}};
    for (const auto& size : sizes) {
        quality()->setMaxHeight(size.maxHeight);
        const std::optional<QSize> scaleTo =
            size.maxHeight < size.height
                ? std::optional(QSize(size.width * size.maxHeight / size.height, size.maxHeight))
                : std::nullopt;
        std::vector<QByteArray> frames = panningFrames(size.width, size.height, frameCount);
        const QString mjpeg = dir.filePath("frames.mjpeg");
        QFile file(mjpeg);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        qint64 bytes = 0;
        for (const QByteArray& frame : frames)
            bytes += file.write(frame);
        file.close();

        Comparison comparison;
        std::vector<double> peerWall, peerCpu;
        for (int r = 0; r < kRounds; ++r) {
            const Cost ours = recordAsFastAsItTakes(&messenger, dir.path(), frames);
            const Cost peer = encodeWithFfmpeg(mjpeg, dir.filePath("ffmpeg.mp4"), scaleTo);
            comparison.add(ours, peer);
            peerWall.push_back(peer.wall);
            peerCpu.push_back(peer.cpu);
        }
        // Rates and costs from the median run of each; ratios are medians of the
        // per-round ratios, turned so that above 1 the recorder is faster / cheaper.
        std::printf("%4dx%-4d>%-4d %8.0f %13.1f %11.1f %7.2f | %15.1f %13.1f %7.2f\n", size.width,
                    size.height, size.maxHeight, bytes / 1024.0 / frames.size(),
                    frameCount * 1000 / median(comparison.wall), frameCount * 1000 / median(peerWall),
                    1 / median(comparison.wallRatio), median(comparison.cpu) / frameCount,
                    median(peerCpu) / frameCount, 1 / median(comparison.cpuRatio));
        std::fflush(stdout);
        QFile::remove(mjpeg);
    }

    const std::vector<QByteArray> cycle = cameraCycle();
    // "Higher" records the frames at their own size; "Standard" (the default)
    // records them at 1280x720.
    for (const int maxHeight : {1080, 720}) {
        quality()->setMaxHeight(maxHeight);
        std::printf("\n1920x1080 camera at 30 frames/s, recorded at max height %d, %d s (queue = frames "
                    "waiting, read each second):\n",
                    maxHeight, realtimeSeconds);
        const Paced realtime = recordAtCameraPace(&messenger, dir.path(), cycle, 30, realtimeSeconds, true);
        std::printf("  with the live view decoding beside it: %.1f pictures/s shown, process CPU %.2f s/s\n",
                    realtime.framesShown / double(realtimeSeconds), realtime.cpuSeconds / realtimeSeconds);
        std::printf("  queue:");
        for (qint64 q : realtime.queueEachSecond)
            std::printf(" %lld", (long long)q);
        const qint64 lastQueue = realtime.queueEachSecond.back();
        // Within a sixth of a second of the camera: the frames being decoded and encoded.
        const bool keepsUp = lastQueue <= 5;
        std::printf("\n  fed %d frames, recorded %lld, stop drained the rest in %.1f s: %s\n",
                    realtime.framesFed, (long long)realtime.frameCount, realtime.drainSeconds,
                    keepsUp ? "keeps up (queue does not grow)"
                            : qPrintable(QString("falls behind by about %1 frames/s")
                                             .arg(double(lastQueue) / realtimeSeconds, 0, 'f', 1)));
        std::fflush(stdout);
    }

    // Memory is measured in a fresh process each time, so that nothing this one
    // allocated before (and the allocator kept) hides in the figures.
    for (const int maxHeight : {1080, 720}) {
        std::printf("\nMemory while recording a 1920x1080 camera at 30 frames/s for %d s, max height %d:\n",
                    memorySeconds, maxHeight);
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--memory", QString::number(maxHeight), QString::number(memorySeconds)});
        const bool finished = child.waitForFinished(-1);
        std::printf("%s", child.readAllStandardOutput().constData());
        if (!finished || child.exitCode() != 0) {
            std::fprintf(stderr, "memory run failed\n");
            return 1;
        }
        std::fflush(stdout);
    }
    std::printf(
        "\nratio > 1: the recorder is faster (fps) or spends less CPU per frame (cpu ms) than the ffmpeg "
        "program on the same frames.\n");
    return 0;
}

#include "bench_recorder.moc"
