// One 30 frames/s 1280×720 camera stream end to end, from the ivro_devsim program
// to the preview on screen: the MoLink camera through its worker, the legacy
// scope's motion-JPEG stream through its client, and the ffmpeg program decoding
// the same JPEG frames at the same rate, round by round in one run. Reports the
// CPU each costs per second of stream and the frames per second shown.
// Usage: bench_molink_stream [seconds per measurement] [rounds] (defaults 10, 3).
// See bench/README.md for what the figures mean.

#include "camera_like_frames.h"

#include "core/camera/ivro_scope_camera_source.h"
#include "core/camera/molink_wifi_camera_source.h"
#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace ivro;
using namespace ivro::bench;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
// Distinct pictures the simulator loops through: enough that the decoder never
// sees the same bytes twice within a couple of seconds.
constexpr int kPictures = 60;

// What one measurement saw.
struct StreamFigures {
    double seconds = 0;  // wall time measured
    double cpuMs = 0;    // CPU of the measured process, all threads
    qint64 received = 0; // frames that reached the source (or that ffmpeg decoded)
    qint64 shown = 0;    // pictures that reached the screen
    double cpuPerSecond() const { return cpuMs / seconds; }
    double shownFps() const { return shown / seconds; }
    double receivedFps() const { return received / seconds; }
};

void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > limit.count())
            return false;
        spin(10ms);
    }
    return true;
}

void runTask(QCoro::Task<> task) {
    bool done = false;
    spawn(
        [](QCoro::Task<> inner, bool& flag) -> QCoro::Task<> {
            co_await std::move(inner);
            flag = true;
        }(std::move(task), done),
        "bench step");
    if (!spinUntil([&] { return done; }, 30s)) {
        std::fprintf(stderr, "a step did not finish\n");
        std::exit(1);
    }
}

double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The simulator program with both devices on free loopback ports, looping the
// given pictures.
struct Simulator {
    QProcess process;
    QByteArray out;
    QHash<QString, quint16> ports;

    bool start(const QString& framesFolder) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        process.setProcessChannelMode(QProcess::SeparateChannels);
        const QString program = QCoreApplication::applicationDirPath() + "/../tools/devsim/ivro_devsim";
        process.start(program, {"--devices", "legacy,molink", "--free-ports", "--fps", QString::number(kFps),
                                "--frames", framesFolder});
        if (!spinUntil([&] { return out.contains("ready\n") || process.state() == QProcess::NotRunning; },
                       20s) ||
            !out.contains("ready\n")) {
            std::fprintf(stderr, "%s did not start: %s\n", qPrintable(program),
                         process.readAllStandardError().constData());
            return false;
        }
        static const QRegularExpression line("^(\\S+) 127\\.0\\.0\\.1:(\\d+)$",
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
            const auto m = it.next();
            ports.insert(m.captured(1), quint16(m.captured(2).toUInt()));
        }
        return ports.value("legacy-http") && ports.value("molink-discovery") && ports.value("molink-stream");
    }
    ~Simulator() {
        process.kill();
        process.waitForFinished(5000);
    }
};

// Starts the source, shows its preview in a window of its own (offscreen), waits
// one second after the first picture, then measures for `seconds`.
StreamFigures measureSource(const std::shared_ptr<WifiJpegCameraSource>& source,
                            const std::function<void(const std::function<void()>&)>& onReceived,
                            int seconds) {
    StreamFigures figures;
    qint64 received = 0, shown = 0, lastKey = 0;
    onReceived([&received] { ++received; });
    source->addObserver([&] {
        const qint64 key = source->previewImage().cacheKey();
        if (!source->previewImage().isNull() && key != lastKey) {
            lastKey = key;
            ++shown;
        }
    });
    std::unique_ptr<QWidget> preview(source->buildPreview(nullptr));
    preview->resize(960, 540);
    preview->show();

    runTask(source->start());
    if (!spinUntil([&] { return shown > 0; }, 20s)) {
        std::fprintf(stderr, "no picture: %s\n", qPrintable(source->statusMessage()));
        std::exit(1);
    }
    spin(1s);
    const qint64 receivedStart = received, shownStart = shown;
    const double cpuStart = processCpuMs();
    QElapsedTimer timer;
    timer.start();
    spin(std::chrono::seconds(seconds));
    figures.cpuMs = processCpuMs() - cpuStart;
    figures.seconds = timer.nsecsElapsed() / 1e9;
    figures.received = received - receivedStart;
    figures.shown = shown - shownStart;

    preview.reset();
    runTask(source->stop());
    source->dispose();
    // Let the MoLink worker's thread wind down before the next measurement.
    spin(500ms);
    return figures;
}

StreamFigures measureMoLink(const Simulator& sim, int seconds) {
    MoLinkWifiCameraSource::Options options;
    options.client.worker.service.discovery.port = sim.ports.value("molink-discovery");
    options.client.worker.service.discovery.probeHosts = [] { return QStringList{"127.0.0.1"}; };
    options.client.worker.service.streamPort = sim.ports.value("molink-stream");
    auto source = makeShared<MoLinkWifiCameraSource>(std::move(options));
    MoLinkClient* client = source->client();
    return measureSource(
        source,
        [client](const std::function<void()>& count) {
            QObject::connect(client, &MoLinkClient::rawFrames, client, [count] { count(); });
        },
        seconds);
}

StreamFigures measureLegacy(const Simulator& sim, int seconds) {
    IvroScopeCameraSource::Options options;
    options.enableHardwareShutter = false;
    options.endpoints.host = "127.0.0.1";
    options.endpoints.streamPort = sim.ports.value("legacy-http");
    auto source = makeShared<IvroScopeCameraSource>(std::move(options));
    IvroScopeStreamClient* client = source->client();
    return measureSource(
        source,
        [client](const std::function<void()>& count) {
            QObject::connect(client, &IvroScopeStreamClient::rawFrame, client, [count] { count(); });
        },
        seconds);
}

// ffmpeg reads the same pictures as one motion-JPEG file at 30 frames/s (-re)
// and decodes every one, for the same time.
StreamFigures measureFfmpeg(const QString& mjpegPath, int seconds) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList arguments{"-nostdin",
                                "-v",
                                "error",
                                "-re",
                                "-stream_loop",
                                "-1",
                                "-framerate",
                                QString::number(kFps),
                                "-f",
                                "mjpeg",
                                "-i",
                                mjpegPath,
                                "-t",
                                QString::number(seconds),
                                "-f",
                                "null",
                                "-"};
    const double cpuStart = childrenCpuMs();
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start("ffmpeg", arguments);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    StreamFigures figures;
    figures.seconds = timer.nsecsElapsed() / 1e9;
    figures.cpuMs = childrenCpuMs() - cpuStart;
    figures.received = figures.shown = qint64(seconds) * kFps;
    return figures;
}

void print(const char* name, const StreamFigures& f, const StreamFigures& peer) {
    std::printf(
        "  %-26s %7.1f ms CPU per s of stream (%5.2f x ffmpeg)  shown %5.1f fps  received %5.1f fps\n", name,
        f.cpuPerSecond(), f.cpuPerSecond() / peer.cpuPerSecond(), f.shownFps(), f.receivedFps());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    QTemporaryDir folder;
    QFile mjpeg(folder.filePath("frames.mjpeg"));
    if (!mjpeg.open(QIODevice::WriteOnly))
        return 1;
    QDir().mkpath(folder.filePath("frames"));
    qint64 bytes = 0;
    for (int i = 0; i < kPictures; ++i) {
        const QByteArray jpeg = cameraLikeJpeg(kWidth, kHeight, quint32(100 + i));
        QFile file(folder.filePath(QStringLiteral("frames/%1.jpg").arg(i, 3, 10, QChar('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            return 1;
        mjpeg.write(jpeg);
        bytes += jpeg.size();
    }
    mjpeg.close();

    Simulator sim;
    if (!sim.start(folder.filePath("frames")))
        return 1;
    std::printf("%d×%d at %d frames/s, %d camera-like pictures of %.0f KB on average; %d s per measurement, "
                "%d rounds; load average %.1f\n",
                kWidth, kHeight, kFps, kPictures, bytes / 1024.0 / kPictures, seconds, rounds, loadAverage());

    std::vector<double> moLinkCpu, legacyCpu, peerCpu, moLinkRatio, legacyRatio, moLinkShown, legacyShown;
    for (int round = 1; round <= rounds; ++round) {
        const StreamFigures peer = measureFfmpeg(mjpeg.fileName(), seconds);
        const StreamFigures moLink = measureMoLink(sim, seconds);
        const StreamFigures legacy = measureLegacy(sim, seconds);
        std::printf("round %d (load %.1f): ffmpeg %.1f ms CPU per s of stream\n", round, loadAverage(),
                    peer.cpuPerSecond());
        print("MoLink worker to display", moLink, peer);
        print("legacy MJPEG to display", legacy, peer);
        peerCpu.push_back(peer.cpuPerSecond());
        moLinkCpu.push_back(moLink.cpuPerSecond());
        legacyCpu.push_back(legacy.cpuPerSecond());
        moLinkRatio.push_back(moLink.cpuPerSecond() / peer.cpuPerSecond());
        legacyRatio.push_back(legacy.cpuPerSecond() / peer.cpuPerSecond());
        moLinkShown.push_back(moLink.shownFps());
        legacyShown.push_back(legacy.shownFps());
    }
    std::printf("medians: ffmpeg %.1f ms/s; MoLink %.1f ms/s (%.2f x ffmpeg), shown %.1f fps; "
                "legacy %.1f ms/s (%.2f x ffmpeg), shown %.1f fps\n",
                median(peerCpu), median(moLinkCpu), median(moLinkRatio), median(moLinkShown),
                median(legacyCpu), median(legacyRatio), median(legacyShown));
    return 0;
}
