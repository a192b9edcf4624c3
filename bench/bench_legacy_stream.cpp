// Receive-to-display cost of one legacy-scope stream: the stream client and the
// preview decoding of IvroScopeCameraSource, next to ffmpeg receiving and decoding
// the same stream from the same simulator. See bench/README.md.
//
//   bench_legacy_stream [seconds-per-round] [rounds] [WxH] [fps]
#include "stream_bench_support.h"

#include <QGuiApplication>

#include <cstdio>

using namespace ivro::bench;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto [seconds, rounds, size, fps] = streamBenchArguments(args, "1280x720");

    Simulator simulator;
    if (!simulator.start("legacy", size, fps))
        return 1;
    std::printf("legacy stream %s at %d fps, %d s per round, %d rounds, load average %.1f\n",
                qPrintable(size), fps, seconds, rounds, loadAverage());
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        const Round ours = runLegacy(simulator, seconds);
        const Round peer = runFfmpeg(simulator, seconds);
        ratios.push_back(ours.cpuPerSecond / peer.cpuPerSecond);
        std::printf("round %d: ours %.3f cpu s/s, %.1f raw fps (%lld of %lld sent), %.1f shown fps | "
                    "ffmpeg %.3f cpu s/s, %.1f fps | ratio %.2f\n",
                    i + 1, ours.cpuPerSecond, ours.rawFps, (long long)ours.received, (long long)ours.sent,
                    ours.shownFps, peer.cpuPerSecond, peer.rawFps, ratios.back());
        std::fflush(stdout);
    }
    std::printf("median cpu ratio ours/ffmpeg: %.2f (goal <= 1.0)\n", median(ratios));
    return 0;
}
