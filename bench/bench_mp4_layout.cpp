// What a recording's file layout costs: a minute of 1280×720 at 14 frames/s
// written as the recorder writes it (fragmented MP4, one fragment a second) and
// kept as it is, next to the same minute rewritten at the finish as a plain MP4
// with its index in front. CPU and bytes written for each, and whether each
// file opens in ffprobe and in Qt Multimedia (GStreamer on Linux, as the gallery
// plays it). See bench/README.md.
//
//   bench_mp4_layout [seconds] [rounds]   defaults: 60 3
#include "camera_like_frames.h"
#include "h264_mp4_writer.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <sys/resource.h>

#include <cstdio>

using namespace ivro;
using namespace ivro::bench;

namespace {

// Bytes this process has handed to write() so far.
qint64 bytesWritten() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

struct Written {
    double encodeCpuMs = 0; // frames in, fragments out
    double finishCpuMs = 0; // the finish, with or without the rewrite
    qint64 bytes = 0;       // handed to write() for the whole file
    qint64 fileSize = 0;
    bool rewrote = false;
};

Written write(const QString& path, const std::vector<QByteArray>& frames, int count, bool fastStart) {
    Written out;
    int error = 0;
    const qint64 bytes0 = bytesWritten();
    const double cpu0 = processCpuMs();
    auto writer = H264Mp4Writer::open({1280, 720, 14, 2500000, path, fastStart}, &error);
    if (!writer) {
        std::fprintf(stderr, "open failed %d\n", error);
        return out;
    }
    for (int i = 0; i < count; ++i) {
        const auto& rgba = frames[size_t(i) % frames.size()];
        writer->writeFrame(reinterpret_cast<const std::uint8_t*>(rgba.constData()),
                           std::int64_t(i) * H264Mp4Writer::kTicksPerSecond / 14);
    }
    const double cpu1 = processCpuMs();
    writer->finalize(std::int64_t(count) * H264Mp4Writer::kTicksPerSecond / 14);
    out.rewrote = writer->rewroteFastStart();
    writer.reset();
    out.encodeCpuMs = cpu1 - cpu0;
    out.finishCpuMs = processCpuMs() - cpu1;
    out.bytes = bytesWritten() - bytes0;
    out.fileSize = QFileInfo(path).size();
    return out;
}

// Frames ffprobe counts by decoding, or -1.
qint64 ffprobeFrames(const QString& path) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", path});
    probe.waitForFinished(120000);
    bool ok = false;
    const qint64 frames = probe.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? frames : -1;
}

struct Played {
    qint64 durationMs = -1; // what the player states once loaded
    qint64 frames = 0;      // frames it showed
    QString error;
    double openMs = 0; // to the first frame
};

// Plays the file to its end through Qt Multimedia, as the gallery does.
Played playWithQt(const QString& path, int seconds) {
    Played out;
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    player.setPlaybackRate(4.0);
    QElapsedTimer timer;
    timer.start();
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame& frame) {
        if (frame.isValid() && out.frames++ == 0)
            out.openMs = timer.elapsed();
    });
    QEventLoop loop;
    QObject::connect(&player, &QMediaPlayer::durationChanged, [&](qint64 d) { out.durationMs = d; });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, [&](QMediaPlayer::Error, const QString& text) {
        out.error = text;
        loop.quit();
    });
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            loop.quit();
    });
    QTimer::singleShot(seconds * 1000 + 30000, &loop, &QEventLoop::quit);
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    loop.exec();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? args[1].toInt() : 60;
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    const int count = seconds * 14;

    std::vector<QByteArray> frames;
    for (quint32 seed = 1; seed <= 14; ++seed) {
        const QImage image = cameraLikeImage(1280, 720, seed).convertToFormat(QImage::Format_RGBA8888);
        frames.emplace_back(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    }
    QTemporaryDir dir;
    std::printf("%d s of 1280x720 at 14 frames/s per file, %d rounds, load average %.1f\n", seconds, rounds,
                loadAverage());
    std::vector<double> cpuRatio, bytesRatio;
    for (int round = 1; round <= rounds; ++round) {
        const QString fragmented = dir.filePath(QString("fragmented-%1.mp4").arg(round));
        const QString plain = dir.filePath(QString("plain-%1.mp4").arg(round));
        const Written kept = write(fragmented, frames, count, false);
        const Written rewritten = write(plain, frames, count, true);
        cpuRatio.push_back((rewritten.encodeCpuMs + rewritten.finishCpuMs) /
                           (kept.encodeCpuMs + kept.finishCpuMs));
        bytesRatio.push_back(double(rewritten.bytes) / double(kept.bytes));
        std::printf(
            "round %d: fragmented %.0f+%.0f ms cpu, %.1f MB written, file %.1f MB | rewritten%s %.0f+%.0f "
            "ms cpu, %.1f MB written, file %.1f MB\n",
            round, kept.encodeCpuMs, kept.finishCpuMs, kept.bytes / 1e6, kept.fileSize / 1e6,
            rewritten.rewrote ? "" : " (NOT)", rewritten.encodeCpuMs, rewritten.finishCpuMs,
            rewritten.bytes / 1e6, rewritten.fileSize / 1e6);
        std::fflush(stdout);
        if (round == 1) {
            for (const auto& [name, path] :
                 {std::pair{"fragmented", fragmented}, std::pair{"rewritten", plain}}) {
                const Played played = playWithQt(path, seconds / 4);
                std::printf(
                    "  %s: ffprobe %lld of %d frames; Qt Multimedia: duration %lld ms, %lld frames shown, "
                    "first after %.0f ms%s%s\n",
                    name, (long long)ffprobeFrames(path), count, (long long)played.durationMs,
                    (long long)played.frames, played.openMs,
                    played.error.isEmpty() ? "" : ", error: ", qPrintable(played.error));
                std::fflush(stdout);
            }
        }
    }
    std::printf("median: rewritten / fragmented cpu %.3f, bytes written %.2f\n", median(cpuRatio),
                median(bytesRatio));
    return 0;
}
