// Shared by the receive-to-display benchmarks: the simulator in its own process,
// CPU accounting, one source measured from start to dispose, and ffmpeg as the
// peer on the legacy scope's motion-JPEG stream. See bench/README.md.
#pragma once

#include "core/camera/ivro_scope_camera_source.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace ivro::bench {

inline double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for a while, sleeping between events: the cost measured is
// the stream's, not a busy loop's.
inline void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The benches' positional arguments: argument `index`, or `fallback` when absent.
inline QString argumentOr(const QStringList& args, int index, const QString& fallback) {
    return args.size() > index ? args[index] : fallback;
}
inline int argumentOr(const QStringList& args, int index, int fallback) {
    return args.size() > index ? args[index].toInt() : fallback;
}

// The stream benches' leading arguments: [seconds-per-round] [rounds] [WxH] [fps].
struct StreamBenchArguments {
    int seconds;
    int rounds;
    QString size;
    int fps;
};
inline StreamBenchArguments streamBenchArguments(const QStringList& args, const QString& defaultSize) {
    return {argumentOr(args, 1, 10), argumentOr(args, 2, 3), argumentOr(args, 3, defaultSize),
            argumentOr(args, 4, 30)};
}

// Resident size of a process in MB, or -1.
inline double rssMb(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

inline double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The simulator in its own process (its JPEG encoding is charged to nobody),
// its devices on free loopback ports.
struct Simulator {
    QProcess process;
    QHash<QString, quint16> ports;

    // False, and said on stderr, when the simulator gave no ports within 10 s.
    bool start(const QString& devices, const QString& size, int fps) {
        const QString path = QCoreApplication::applicationDirPath() + "/../tools/devsim/ivro_devsim";
        process.start(path,
                      {"--devices", devices, "--free-ports", "--size", size, "--fps", QString::number(fps)});
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains("ready\n") && timer.elapsed() < 10000) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
        }
        static const QRegularExpression line("^(\\S+) 127\\.0\\.0\\.1:(\\d+)$",
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
            const auto m = it.next();
            ports.insert(m.captured(1), quint16(m.captured(2).toUInt()));
        }
        if (ports.value("control") == 0) {
            std::fprintf(stderr, "ivro_devsim did not start\n");
            return false;
        }
        return true;
    }
    // frames_sent of one device so far, summed over its viewers. The simulator
    // names the device in its counters only when it runs several.
    qint64 framesSent(const QString& device) {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", ports.value("control"));
        if (!socket.waitForConnected(2000))
            return -1;
        socket.write("counters\n");
        while (!socket.canReadLine() && socket.waitForReadyRead(2000)) {
        }
        const QString reply = QString::fromUtf8(socket.readLine());
        const QRegularExpression counter("(?:^|\\s)(?:" + device + "\\.)?frames_sent=(\\d+)");
        return counter.match(reply).captured(1).toLongLong();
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

// One source from start to dispose: warm-up, then `seconds` measured. `device`
// names the simulator's device for its frames_sent; `connectRaw` hooks a counter
// to the source's every-frame stream.
inline Round runSource(Simulator& simulator, const std::shared_ptr<WifiJpegCameraSource>& source,
                       const QString& device, const std::function<void(std::function<void()>)>& connectRaw,
                       int seconds) {
    auto raw = std::make_shared<qint64>(0);
    auto shown = std::make_shared<qint64>(0);
    connectRaw([raw] { ++*raw; });
    // A new picture for the live view to paint.
    QObject::connect(source.get(), &WifiJpegCameraSource::previewChanged, source.get(),
                     [shown, weak = std::weak_ptr<WifiJpegCameraSource>(source)] {
                         if (auto s = weak.lock(); s && !s->previewImage().isNull())
                             ++*shown;
                     });
    spawn(source->start(), "bench source start");
    // Warm-up: connected, first frames decoded, thread pool up.
    spin(2000);
    // Our counters are read before the simulator is asked for its own: asking
    // blocks this thread, and the frames arriving meanwhile are handled (and
    // counted) after it, inside the window, not before it.
    const qint64 raw0 = *raw, shown0 = *shown;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    const qint64 sent0 = simulator.framesSent(device);
    spin(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    Round round;
    round.cpuPerSecond = (cpuSeconds(RUSAGE_SELF) - cpu0) / elapsed;
    round.received = *raw - raw0;
    round.rawFps = round.received / elapsed;
    round.shownFps = (*shown - shown0) / elapsed;
    round.sent = simulator.framesSent(device) - sent0;
    source->dispose();
    // Worker threads wind down on their own.
    spin(500);
    return round;
}

// IvroScopeCameraSource on the simulator's legacy scope (no shutter button).
inline Round runLegacy(Simulator& simulator, int seconds) {
    IvroScopeCameraSource::Options options;
    options.enableHardwareShutter = false;
    options.endpoints.host = "127.0.0.1";
    options.endpoints.streamPort = simulator.ports.value("legacy-http");
    auto source = makeShared<IvroScopeCameraSource>(std::move(options));
    IvroScopeStreamClient* client = source->client();
    return runSource(
        simulator, source, "legacy",
        [client](std::function<void()> count) {
            QObject::connect(client, &IvroScopeStreamClient::rawFrame, client, [count] { count(); });
        },
        seconds);
}

// Fields of /proc/PID/stat after the command name (which may hold spaces, in
// parentheses): index 0 is field 3 of the man page.
inline QList<QByteArray> procStatFields(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// CPU seconds a running process has spent so far (user + system).
inline double processCpuSeconds(qint64 pid) {
    const QList<QByteArray> fields = procStatFields(pid);
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Minor page faults a process has taken so far.
inline qint64 minorFaults(qint64 pid) {
    const QList<QByteArray> fields = procStatFields(pid);
    return fields.size() > 7 ? fields[7].toLongLong() : -1;
}

// ffmpeg on the legacy scope's stream with its frame counter followed, so a
// window can be measured inside its run as ours is: its start-up and probing
// stay outside. `output` is what follows the input on its command line.
struct FfmpegRun {
    QProcess process;
    qint64 frames = 0; // its "frame=" progress, every 50 ms
    QByteArray pending;

    void start(Simulator& simulator, const QStringList& output) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            pending += process.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end).trimmed();
                pending.remove(0, end + 1);
                if (line.startsWith("frame="))
                    frames = line.mid(6).toLongLong();
            }
        });
        const QString url =
            QString("http://127.0.0.1:%1/?action=stream").arg(simulator.ports.value("legacy-http"));
        process.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-progress",
                                            "pipe:1", "-stats_period", "0.05", "-y", "-i", url} +
                                    output);
        process.waitForStarted();
    }
    double cpuSeconds() { return processCpuSeconds(process.processId()); }
    ~FfmpegRun() {
        process.kill();
        process.waitForFinished();
    }
};

// The peer: ffmpeg receiving and decoding the legacy scope's motion-JPEG stream,
// measured like our side: its start-up, probing and the same warm-up stay out of
// the window; CPU from /proc over the window, frames from its progress counter.
inline Round runFfmpeg(Simulator& simulator, int seconds) {
    FfmpegRun ffmpeg;
    ffmpeg.start(simulator, {"-f", "null", "-"});
    spin(2000);
    const qint64 frames0 = ffmpeg.frames;
    const double cpu0 = ffmpeg.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const qint64 sent0 = simulator.framesSent("legacy");
    spin(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    Round round;
    round.cpuPerSecond = (ffmpeg.cpuSeconds() - cpu0) / elapsed;
    // The progress counter trails by up to one 50 ms period at both ends alike.
    round.received = ffmpeg.frames - frames0;
    round.rawFps = round.received / elapsed;
    round.shownFps = round.rawFps;
    round.sent = simulator.framesSent("legacy") - sent0;
    return round;
}

// What a recording holds, by the frame numbers the simulator's test pattern
// carries in its strip of 40 blocks along the top edge (tools/devsim/README.md):
// a count of the file's frames alone cannot tell a frame missing at the start
// from one the stream never sent.
struct FileFrames {
    qint64 pictures = 0; // decoded pictures with a readable number
    qint64 distinct = 0;
    qint64 first = -1, last = -1;
    qint64 missingInside = 0; // numbers between first and last that no picture carries
    bool hasSecond = false;   // the frame after the first
};

// Reads every picture of `path` back at the stream's own size `stream`: ffmpeg
// averages each block of the strip into one grey byte, which is one bit.
inline FileFrames frameNumbersInFile(const QString& path, const QSize& stream) {
    const int block = stream.width() / 40 / 8 * 8;
    const int strip = std::max(8, stream.height() / 45 / 8 * 8);
    QProcess ffmpeg;
    // Every picture once, as the file holds it: without passthrough ffmpeg
    // repeats pictures to fill gaps in their times.
    ffmpeg.start("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-an", "-fps_mode", "passthrough", "-vf",
                            QString("scale=%1:%2,crop=%3:%4:0:0,scale=40:1:flags=area,format=gray")
                                .arg(stream.width())
                                .arg(stream.height())
                                .arg(block * 40)
                                .arg(strip),
                            "-f", "rawvideo", "-"});
    ffmpeg.waitForFinished(300000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    FileFrames out;
    std::set<qint64> numbers;
    for (qsizetype at = 0; at + 40 <= bytes.size(); at += 40) {
        const auto bit = [&](int i) { return quint8(bytes[at + i]) >= 128; };
        if (!bit(0) || bit(1))
            continue;
        quint32 number = 0;
        for (int i = 2; i < 34; ++i)
            number = (number << 1) | (bit(i) ? 1u : 0u);
        int check = 0;
        for (int i = 34; i < 40; ++i)
            check = (check << 1) | (bit(i) ? 1 : 0);
        if (check != std::popcount(number))
            continue;
        ++out.pictures;
        numbers.insert(number);
    }
    if (numbers.empty())
        return out;
    out.distinct = qint64(numbers.size());
    out.first = *numbers.begin();
    out.last = *numbers.rbegin();
    out.missingInside = out.last - out.first + 1 - out.distinct;
    out.hasSecond = numbers.count(out.first + 1) > 0;
    return out;
}

} // namespace ivro::bench
