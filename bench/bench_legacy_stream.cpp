// Receive-to-display cost of one legacy-scope stream: the stream client and the
// preview decoding of IvroScopeCameraSource, next to ffmpeg receiving and decoding
// the same stream from the same simulator. See bench/README.md.
//
//   bench_legacy_stream [seconds-per-round] [rounds] [WxH] [fps]
#include "core/camera/ivro_scope_camera_source.h"
#include "core/support/shared_qobject.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace ivro;

namespace {

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for a while, sleeping between events: the cost measured
// is the stream's, not a busy loop's.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The simulator in its own process, so its encoding is charged to neither side.
struct Simulator {
    QProcess process;
    quint16 httpPort = 0;
    quint16 controlPort = 0;

    bool start(const QString& size, int fps) {
        const QString path = QCoreApplication::applicationDirPath() + "/../tools/devsim/ivro_devsim";
        process.start(path, {"--free-ports", "--size", size, "--fps", QString::number(fps)});
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains("ready\n") && timer.elapsed() < 10000) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
        }
        const QRegularExpression http("legacy-http 127\\.0\\.0\\.1:(\\d+)");
        const QRegularExpression control("control 127\\.0\\.0\\.1:(\\d+)");
        httpPort = quint16(http.match(QString::fromUtf8(out)).captured(1).toUInt());
        controlPort = quint16(control.match(QString::fromUtf8(out)).captured(1).toUInt());
        return httpPort && controlPort;
    }
    // frames_sent so far, summed over viewers.
    qint64 framesSent() {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", controlPort);
        if (!socket.waitForConnected(2000))
            return -1;
        socket.write("counters\n");
        while (!socket.canReadLine() && socket.waitForReadyRead(2000)) {
        }
        const QString reply = QString::fromUtf8(socket.readLine());
        return QRegularExpression("frames_sent=(\\d+)").match(reply).captured(1).toLongLong();
    }
    ~Simulator() {
        process.kill();
        process.waitForFinished();
    }
};

struct Round {
    double cpuPerSecond = 0; // CPU seconds per second of stream
    double rawFps = 0;
    double shownFps = 0;
    qint64 sent = 0;
    qint64 received = 0;
};

Round runOurs(Simulator& simulator, int seconds) {
    IvroScopeCameraSource::Options options;
    options.enableHardwareShutter = false;
    options.endpoints.host = "127.0.0.1";
    options.endpoints.streamPort = simulator.httpPort;
    auto source = makeShared<IvroScopeCameraSource>(options);
    qint64 raw = 0, shown = 0;
    QObject::connect(source->client(), &IvroScopeStreamClient::rawFrame, [&](const QByteArray&) { ++raw; });
    qint64 lastKey = 0;
    source->addObserver([&, weak = std::weak_ptr<IvroScopeCameraSource>(source)] {
        if (auto s = weak.lock();
            s && !s->previewImage().isNull() && s->previewImage().cacheKey() != lastKey) {
            lastKey = s->previewImage().cacheKey();
            ++shown;
        }
    });
    QCoro::Task<> starting = source->start();
    // Warm-up: connected, first frames decoded, thread pool up.
    spin(1500);
    const qint64 sent0 = simulator.framesSent();
    const qint64 raw0 = raw, shown0 = shown;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    spin(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    Round round;
    round.cpuPerSecond = (cpuSeconds(RUSAGE_SELF) - cpu0) / elapsed;
    round.sent = simulator.framesSent() - sent0;
    round.received = raw - raw0;
    round.rawFps = round.received / elapsed;
    round.shownFps = (shown - shown0) / elapsed;
    source->dispose();
    spin(300);
    return round;
}

Round runFfmpeg(Simulator& simulator, int seconds) {
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    const QString url = QString("http://127.0.0.1:%1/?action=stream").arg(simulator.httpPort);
    const qint64 sent0 = simulator.framesSent();
    QElapsedTimer wall;
    wall.start();
    ffmpeg.start("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "info", "-stats_period", "1", "-i", url,
                            "-t", QString::number(seconds + 1), "-f", "null", "-"});
    ffmpeg.waitForFinished(seconds * 1000 + 30000);
    const double elapsed = wall.elapsed() / 1000.0;
    Round round;
    round.sent = simulator.framesSent() - sent0;
    round.cpuPerSecond = (cpuSeconds(RUSAGE_CHILDREN) - cpu0) / elapsed;
    // "frame=  301 fps= 30 ..." on its last progress line.
    const QString out = QString::fromUtf8(ffmpeg.readAll());
    auto matches = QRegularExpression("frame=\\s*(\\d+)").globalMatch(out);
    while (matches.hasNext())
        round.received = matches.next().captured(1).toLongLong();
    round.rawFps = round.received / elapsed;
    round.shownFps = round.rawFps;
    return round;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? args[1].toInt() : 10;
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    const QString size = args.size() > 3 ? args[3] : QString("1280x720");
    const int fps = args.size() > 4 ? args[4].toInt() : 30;

    Simulator simulator;
    if (!simulator.start(size, fps)) {
        std::fprintf(stderr, "ivro_devsim did not start\n");
        return 1;
    }
    std::printf("legacy stream %s at %d fps, %d s per round, %d rounds, load average %.1f\n",
                qPrintable(size), fps, seconds, rounds, loadAverage());
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        const Round ours = runOurs(simulator, seconds);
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
