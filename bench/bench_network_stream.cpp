// One network stream read the app's way (AvStreamReader: FFmpeg on its own
// thread, every picture taken by the UI thread as the source takes it), for a
// while, optionally recording it by copy, or shown on screen as the program
// shows it (the network stream source under the live preview widget, in a
// frameless 1280×720 window at the screen's corner). Prints the process's CPU
// seconds per second of stream and the pictures taken. bench/network_stream.sh
// runs it next to its peers; see bench/README.md.
//
//   bench_network_stream URL SECONDS [view|record|show] [OUT.mp4]

#include "core/camera/network_stream_camera_source.h"
#include "core/netcam/av_stream_reader.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"
#include "features/camera/live_preview.h"
#include "stream_bench_support.h"

#include <QApplication>

using namespace ivro;

namespace {

// Runs `task` to its end, the event loop turning meanwhile.
void runToEnd(QCoro::Task<> task) {
    bool done = false;
    auto wait = [&done](QCoro::Task<> running) -> QCoro::Task<> {
        co_await std::move(running);
        done = true;
    };
    auto waiting = wait(std::move(task));
    while (!done)
        bench::spin(20);
}

// The stream on screen the program's way, for `seconds` after it shows.
int show(const QString& url, int seconds) {
    NetworkStreamCameraSource::Options options;
    options.address.url = QUrl(url);
    options.address.protocol = NetworkCameraProtocol::rtsp;
    auto source = makeShared<NetworkStreamCameraSource>(options);
    LivePreview preview(source.get());
    preview.setWindowFlag(Qt::FramelessWindowHint);
    preview.setGeometry(0, 0, 1280, 720);
    preview.show();
    spawn(source->start(), "bench start");
    for (int i = 0; i < 100 && !preview.hasPicture(); ++i)
        bench::spin(100);
    if (!preview.hasPicture()) {
        std::fprintf(stderr, "bench_network_stream: %s\n", qPrintable(source->statusMessage()));
        return 1;
    }
    bench::spin(2000);
    const quint64 picturesBefore = preview.pictureSerial();
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    bench::spin(seconds * 1000);
    const double cpu = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const quint64 shown = preview.pictureSerial() - picturesBefore;
    runToEnd(source->stop());
    source->dispose();
    std::printf("cpu_per_second %.4f pictures_per_second %.1f packets 0\n", cpu / seconds,
                double(shown) / seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_network_stream URL SECONDS [view|record|show] [OUT.mp4]\n");
        return 2;
    }
    const int seconds = args[1].toInt();
    const QString mode = bench::argumentOr(args, 2, QStringLiteral("view"));
    if (mode == QLatin1String("show"))
        return show(args[0], seconds);
    const bool record = mode == QLatin1String("record");
    const QString out = bench::argumentOr(args, 3, QStringLiteral("/tmp/bench_network_stream.mp4"));

    AvStreamOptions options;
    options.url = args[0].toUtf8();
    auto reader = makeShared<AvStreamReader>(options);
    int pictures = 0;
    bool opened = false;
    QString failure;
    QObject::connect(
        reader.get(), &AvStreamReader::opened, &app, [&](const AvStreamInfo&) { opened = true; },
        Qt::QueuedConnection);
    QObject::connect(
        reader.get(), &AvStreamReader::picture, &app,
        [&](QImage) {
            ++pictures;
            reader->pictureTaken();
        },
        Qt::QueuedConnection);
    QObject::connect(
        reader.get(), &AvStreamReader::failed, &app, [&](const QString& why) { failure = why; },
        Qt::QueuedConnection);
    reader->start();
    for (int i = 0; i < 100 && !opened && failure.isEmpty(); ++i)
        bench::spin(100);
    if (!opened) {
        std::fprintf(stderr, "bench_network_stream: %s\n",
                     qPrintable(failure.isEmpty() ? "no stream" : failure));
        return 1;
    }
    // The first seconds carry the connection's start-up; the figure is the steady state.
    bench::spin(2000);
    if (record) {
        const QString why = reader->startCopyRecording(out);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "bench_network_stream: %s\n", qPrintable(why));
            return 1;
        }
    }
    const int picturesBefore = pictures;
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    bench::spin(seconds * 1000);
    const double cpu = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const int shown = pictures - picturesBefore;
    std::int64_t packets = 0;
    if (record) {
        bool done = false;
        auto finish = [&]() -> QCoro::Task<> {
            const auto result = co_await reader->finishCopyRecording();
            packets = result.packets;
            done = true;
        };
        auto finishing = finish();
        while (!done)
            bench::spin(20);
    }
    runToEnd(reader->stop());
    std::printf("cpu_per_second %.4f pictures_per_second %.1f packets %lld\n", cpu / seconds,
                double(shown) / seconds, (long long)packets);
    return 0;
}
