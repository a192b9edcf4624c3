// Receive-to-display cost of one MoLink camera stream: MoLinkWifiCameraSource
// (discovery, the worker thread with its TCP stream and parser, the client, the
// display pacer and the preview decoder) next to IvroScopeCameraSource on the
// legacy scope's motion-JPEG stream and ffmpeg receiving and decoding that same
// motion-JPEG stream, all three from one simulator, round by round in one run.
// See bench/README.md.
//
//   bench_molink_stream [seconds-per-round] [rounds] [WxH] [fps]   # defaults 10 3 1280x720 30
#include "core/camera/molink_wifi_camera_source.h"
#include "stream_bench_support.h"

#include <QGuiApplication>

#include <cstdio>

using namespace ivro;
using namespace ivro::bench;

namespace {

Round runMoLink(Simulator& simulator, int seconds) {
    MoLinkWifiCameraSource::Options options;
    options.client.worker.service.discovery.port = simulator.ports.value("molink-discovery");
    options.client.worker.service.discovery.probeHosts = [] { return QStringList{"127.0.0.1"}; };
    options.client.worker.service.streamPort = simulator.ports.value("molink-stream");
    auto source = makeShared<MoLinkWifiCameraSource>(std::move(options));
    MoLinkClient* client = source->client();
    return runSource(
        simulator, source, "molink",
        [client](std::function<void()> count) {
            QObject::connect(client, &MoLinkClient::rawFrames, client, [count] { count(); });
        },
        seconds);
}

void printSource(const char* name, const Round& r, const Round& peer) {
    std::printf("  %-7s %.3f cpu s/s (%.2f x ffmpeg), %.1f raw fps (%lld of %lld sent), %.1f shown fps\n",
                name, r.cpuPerSecond, r.cpuPerSecond / peer.cpuPerSecond, r.rawFps, (long long)r.received,
                (long long)r.sent, r.shownFps);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto [seconds, rounds, size, fps] = streamBenchArguments(args, "1280x720");

    Simulator simulator;
    if (!simulator.start("legacy,molink", size, fps))
        return 1;
    std::printf("one stream %s at %d fps, %d s per round, %d rounds, load average %.1f\n", qPrintable(size),
                fps, seconds, rounds, loadAverage());
    std::vector<double> moLinkRatios, legacyRatios, moLinkShown;
    for (int i = 0; i < rounds; ++i) {
        const Round moLink = runMoLink(simulator, seconds);
        const Round legacy = runLegacy(simulator, seconds);
        const Round peer = runFfmpeg(simulator, seconds);
        moLinkRatios.push_back(moLink.cpuPerSecond / peer.cpuPerSecond);
        legacyRatios.push_back(legacy.cpuPerSecond / peer.cpuPerSecond);
        moLinkShown.push_back(moLink.shownFps);
        std::printf("round %d (load %.1f): ffmpeg on the motion-JPEG stream %.3f cpu s/s, %.1f fps\n", i + 1,
                    loadAverage(), peer.cpuPerSecond, peer.rawFps);
        printSource("MoLink", moLink, peer);
        printSource("legacy", legacy, peer);
        std::fflush(stdout);
    }
    std::printf("median cpu ratio to ffmpeg: MoLink %.2f, legacy %.2f; median MoLink shown fps %.1f\n",
                median(moLinkRatios), median(legacyRatios), median(moLinkShown));
    return 0;
}
