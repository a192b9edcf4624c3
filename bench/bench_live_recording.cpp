// Recording a live stream: the legacy scope's motion-JPEG stream from the
// simulator received, shown (preview decode) and recorded by
// IvroScopeCameraSource with the app's recorder and the host's encoder service,
// next to ffmpeg receiving, decoding, scaling and encoding the same stream with
// libx264 veryfast Main at the same size and bit rate. See bench/README.md.
//
//   bench_live_recording [seconds-per-round] [rounds] [WxH] [fps] [maxHeight]
//   defaults: 10 3 1920x1080 30 720
#include "stream_bench_support.h"

#include "core/media/recording_dimensions.h"
#include "core/media/recording_quality_setting.h"
#include "core/media/rgba_mp4_encoder.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/platform/binary_messenger.h"
#include "rgba_h264_encoder_service.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace ivro;
using namespace ivro::bench;

namespace {

// Results of one measured window. A run fills in what it can measure and leaves the rest at these
// defaults, so -1 in framesWhileRecording means that nothing was recorded.
struct RecordingRound {
    double cpuPerSecond = 0;
    double faultsPerSecond = 0;       // minor page faults
    double encodedFps = 0;            // frames the encoder took per second of the window
    qint64 sent = 0;                  // by the simulator in the window
    double peakRssMb = 0;             // ours only
    FileFrames inFile;                // ours only, by the numbers the pictures carry
    qint64 framesWhileRecording = -1; // received by our source while recording
};

// Ours: connected and shown for the warm-up, then recording through the window.
// Without `record`, the same source only shown: what the live view costs anyway.
RecordingRound runOurs(Simulator& simulator, BinaryMessenger* messenger, const QString& root,
                       const std::shared_ptr<RecordingQualitySetting>& quality, const QSize& stream,
                       int seconds, bool record) {
    MediaCapturePaths::Providers providers;
    providers.baseFolder = [root] { return root; };
    IvroScopeCameraSource::Options options;
    options.enableHardwareShutter = false;
    options.endpoints.host = "127.0.0.1";
    options.endpoints.streamPort = simulator.ports.value("legacy-http");
    options.environment.paths = MediaCapturePaths(providers);
    // Kept outside the factory so that this function can connect to the signals of the recorder
    // the source is given. The factory must have run before the first of those connections,
    // further down.
    std::shared_ptr<WifiJpegVideoRecorder> recorder;
    // Captures this function's locals by reference, so the source may call it just while this
    // function is running.
    options.environment.makeRecorder = [&] {
        WifiJpegVideoRecorder::Options recorderOptions;
        recorderOptions.paths = MediaCapturePaths(providers);
        recorderOptions.quality = quality;
        recorder = WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(messenger), recorderOptions);
        return recorder;
    };
    auto source = makeShared<IvroScopeCameraSource>(std::move(options));
    qint64 received = 0;
    // Counts frames as they arrive from the stream, before any preview decoding; the client as
    // context ends the connection when it is destroyed.
    QObject::connect(source->client(), &IvroScopeStreamClient::rawFrame, source->client(),
                     [&] { ++received; });
    qint64 encoded = 0;
    spawn(source->start(), "bench source start");
    // A fixed warm-up: connecting and the first pictures stay out of both kinds of measurement.
    spin(2000);
    if (!record) {
        RecordingRound round;
        // RUSAGE_SELF covers all threads of this process, so decoding and encoding on worker
        // threads is counted wherever it runs in here.
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        const qint64 faults0 = minorFaults(QCoreApplication::applicationPid());
        QElapsedTimer wall;
        wall.start();
        spin(seconds * 1000);
        round.cpuPerSecond = (cpuSeconds(RUSAGE_SELF) - cpu0) / (wall.elapsed() / 1000.0);
        round.faultsPerSecond =
            (minorFaults(QCoreApplication::applicationPid()) - faults0) / (wall.elapsed() / 1000.0);
        source->dispose();
        // Gives the event loop time to finish the teardown, so that it does not spill into the
        // next run's figures.
        spin(500);
        return round;
    }
    // The recorder takes the newest frame at its start and every one after it.
    qint64 receivedAtStart = -1;
    // With 60 frames received at the start this stores 59, so that frame 60, the newest one, is
    // counted as recorded.
    QObject::connect(recorder.get(), &WifiJpegVideoRecorder::started,
                     [&] { receivedAtStart = received - 1; });
    bool started = false;
    // The lambda takes what it needs as parameters, which are copied into the coroutine's frame.
    // Captures would live in the temporary lambda and be gone after the first suspension.
    spawn(
        [](std::shared_ptr<IvroScopeCameraSource> s, bool* done) -> QCoro::Task<> {
            co_await s->startRecording();
            *done = true;
        }(source, &started),
        "bench start recording");
    // The coroutine writes through a pointer to this local, so the function must not go on until
    // it has done so. There is no time limit.
    while (!started)
        spin(10);
    QObject::connect(recorder.get(), &WifiJpegVideoRecorder::saveProgress,
                     [&](qint64 n, qint64) { encoded = n; });
    // Lets the encoder get going, so its start-up cost falls before the window.
    spin(1000);

    RecordingRound round;
    // Progress is a running total, so the window's count is the difference from this value: 30 now
    // and 330 after 10 s make 30 fps.
    const qint64 encoded0 = encoded;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const qint64 faults0 = minorFaults(QCoreApplication::applicationPid());
    QElapsedTimer wall;
    wall.start();
    const qint64 sent0 = simulator.framesSent("legacy");
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        round.peakRssMb = std::max(round.peakRssMb, rssMb(QCoreApplication::applicationPid()));
    });
    sampler.start(200);
    spin(seconds * 1000);
    // Divides by the time that really passed, since the event loop can overrun the requested
    // seconds: 306 frames in 10.2 s are still 30 fps.
    const double elapsed = wall.elapsed() / 1000.0;
    round.cpuPerSecond = (cpuSeconds(RUSAGE_SELF) - cpu0) / elapsed;
    round.faultsPerSecond = (minorFaults(QCoreApplication::applicationPid()) - faults0) / elapsed;
    round.encodedFps = (encoded - encoded0) / elapsed;
    round.sent = simulator.framesSent("legacy") - sent0;
    sampler.stop();

    // Every frame received while recording must be in the file.
    const qint64 receivedAtStop = received;
    std::optional<QString> saved;
    bool stopped = false;
    spawn(
        [](std::shared_ptr<IvroScopeCameraSource> s, std::optional<QString>* out,
           bool* done) -> QCoro::Task<> {
            *out = co_await s->stopRecording();
            *done = true;
        }(source, &saved, &stopped),
        "bench stop recording");
    while (!stopped)
        spin(10);
    // Without a saved path the picture counts keep their defaults and the round is still reported.
    if (saved)
        round.inFile = frameNumbersInFile(*saved, stream);
    // Continuing the example, 360 received at the stop minus 59 gives 301, which is frames 60 to
    // 360 with both ends included.
    round.framesWhileRecording = receivedAtStop - receivedAtStart;
    source->dispose();
    spin(500);
    return round;
}

// The peer, measured alike: after the same warm-up, CPU from /proc over the
// window, frames from its progress counter.
RecordingRound runFfmpegTranscode(Simulator& simulator, const QSize& out, const QString& file, int seconds) {
    QStringList output;
    // A default QSize has a height of -1, which is how the caller asks for no scaling.
    if (out.height() > 0)
        output << "-vf" << QString("scale=%1:%2").arg(out.width()).arg(out.height());
    output << QStringList{"-c:v",     "libx264", "-preset", "veryfast", "-profile:v", "main",
                          "-pix_fmt", "yuv420p", "-b:v",    "2500k",    file};
    FfmpegRun ffmpeg;
    ffmpeg.start(simulator, output);
    // As long as the 2 s and 1 s our own recording run waits before its window.
    spin(3000);
    RecordingRound round;
    // CPU time, faults and memory are read for ffmpeg's process and not for this one, which merely
    // waits meanwhile.
    const qint64 pid = ffmpeg.process.processId();
    const qint64 frames0 = ffmpeg.frames;
    const double cpu0 = ffmpeg.cpuSeconds();
    const qint64 faults0 = minorFaults(pid);
    QElapsedTimer wall;
    wall.start();
    const qint64 sent0 = simulator.framesSent("legacy");
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { round.peakRssMb = std::max(round.peakRssMb, rssMb(pid)); });
    // The peak is the highest of the samples taken every 200 ms, so a shorter spike can go unseen.
    sampler.start(200);
    spin(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    round.cpuPerSecond = (ffmpeg.cpuSeconds() - cpu0) / elapsed;
    round.faultsPerSecond = (minorFaults(pid) - faults0) / elapsed;
    round.encodedFps = (ffmpeg.frames - frames0) / elapsed;
    round.sent = simulator.framesSent("legacy") - sent0;
    return round;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto [seconds, rounds, size, fps] = streamBenchArguments(args, "1920x1080");
    // Argument 5 follows the four that streamBenchArguments covers; index 0 is the program's name.
    const int maxHeight = argumentOr(args, 5, 720);

    Simulator simulator;
    if (!simulator.start("legacy", size, fps))
        return 1;
    QTemporaryDir dir;
    // Declared ahead of the service that is built on it, so it is destroyed after it. Both outlive
    // the rounds, whose recorders reach the encoder through this messenger.
    BinaryMessenger messenger;
    RgbaH264EncoderService service(&messenger);
    auto quality = std::make_shared<RecordingQualitySetting>();
    quality->setMaxHeight(maxHeight);
    const QStringList wh = size.split('x');
    const RecordingDimensions recorded =
        scaleRecordingDimensions(maxHeight, wh.value(0).toInt(), wh.value(1).toInt());
    // Compares heights alone. A 1080-line stream recorded at 720 lines is scaled; one recorded at
    // its own height is not, and then ffmpeg gets no scale filter either.
    const bool scales = recorded.height != wh.value(1).toInt();

    std::printf("live %s stream at %d fps recorded at %dx%d, %d s per round, %d rounds, load average %.1f\n",
                qPrintable(size), fps, recorded.width, recorded.height, seconds, rounds, loadAverage());
    std::printf(
        "(ffmpeg -i <stream>%s -c:v libx264 -preset veryfast -profile:v main -pix_fmt yuv420p -b:v 2500k "
        "out.mp4)\n",
        scales ? qPrintable(QString(" -vf scale=%1:%2").arg(recorded.width).arg(recorded.height)) : "");
    std::vector<double> throughput, cpuPerFrame;
    for (int i = 0; i < rounds; ++i) {
        const QSize stream(wh.value(0).toInt(), wh.value(1).toInt());
        // Each round measures the live view alone, then with recording, then ffmpeg, close
        // together, so a change in the machine's load touches the three about equally.
        const RecordingRound live =
            runOurs(simulator, &messenger, dir.path(), quality, stream, seconds, false);
        const RecordingRound ours =
            runOurs(simulator, &messenger, dir.path(), quality, stream, seconds, true);
        const RecordingRound peer =
            runFfmpegTranscode(simulator, scales ? QSize(recorded.width, recorded.height) : QSize(),
                               dir.filePath("ffmpeg.mp4"), seconds);
        // Above 1 means that we encoded more frames per second than ffmpeg did in the same round.
        throughput.push_back(ours.encodedFps / peer.encodedFps);
        // The recording's own cost: what recording adds to the live view.
        const double oursPerFrame = (ours.cpuPerSecond - live.cpuPerSecond) / std::max(0.1, ours.encodedFps);
        // Here the whole process counts, receiving and decoding included: 0.45 cpu s/s at 30 fps
        // is 15 ms per frame, which against our 10 ms makes a ratio of 0.67.
        const double peerPerFrame = peer.cpuPerSecond / std::max(0.1, peer.encodedFps);
        cpuPerFrame.push_back(oursPerFrame / peerPerFrame);
        // The page faults per frame are worked out like the CPU time: ours with the live view
        // subtracted, ffmpeg's as a whole. The note about the second frame appears when the file
        // lacks it.
        std::printf(
            "round %d: live view alone %.3f cpu s/s, %.0f page faults/s; recording adds %.1f ms cpu and %.0f "
            "page faults per frame at %.1f fps encoded "
            "(%lld sent), peak RSS %.0f MB; its file: %lld pictures, frames %lld-%lld, %lld missing "
            "inside%s, "
            "%lld received while recording | "
            "ffmpeg %.1f fps (%lld sent), %.1f ms cpu and %.0f page faults per frame, peak RSS %.0f MB\n",
            i + 1, live.cpuPerSecond, live.faultsPerSecond, oursPerFrame * 1e3,
            (ours.faultsPerSecond - live.faultsPerSecond) / std::max(0.1, ours.encodedFps), ours.encodedFps,
            (long long)ours.sent, ours.peakRssMb, (long long)ours.inFile.pictures,
            (long long)ours.inFile.first, (long long)ours.inFile.last, (long long)ours.inFile.missingInside,
            ours.inFile.hasSecond ? "" : " (the second among them)", (long long)ours.framesWhileRecording,
            peer.encodedFps, (long long)peer.sent, peerPerFrame * 1e3,
            peer.faultsPerSecond / std::max(0.1, peer.encodedFps), peer.peakRssMb);
        // Output to a pipe or file is buffered in blocks; flushing makes each round readable as
        // soon as it ends.
        std::fflush(stdout);
    }
    // The two goals point in opposite directions: throughput should reach at least ffmpeg's, while
    // CPU per frame should not exceed it.
    std::printf("median throughput ratio ours/ffmpeg %.2f (goal >= 1.0), median cpu per frame ratio %.2f "
                "(goal <= 1.0)\n",
                median(throughput), median(cpuPerFrame));
    return 0;
}
