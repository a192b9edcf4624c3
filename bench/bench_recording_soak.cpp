// Memory over many recordings: one Wi-Fi source streaming from the simulator for
// a long run, recording for a while in every period and idle for the rest; the
// resident size is read at the end of every idle stretch. Run one device against
// another in the same script (bench/README.md): the legacy scope is the peer the
// encrypted scope is held against.
//
//   bench_recording_soak [minutes] [period-s] [record-s] [device] [WxH] [fps] [trim]
//   defaults: 30 120 20 encrypted 1280x720 30 0
// With trim 1 the allocator is asked to give back its free memory after every
// reading, which tells memory still held from fragments of freed memory.
#include "stream_bench_support.h"

#include "core/camera/encrypted_camera_source.h"
#include "core/camera/ivro_scope_camera_source.h"
#include "core/encrypted/encrypted_wifi_password_gate_store.h"
#include "core/media/rgba_mp4_encoder.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/platform/binary_messenger.h"
#include "rgba_h264_encoder_service.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>

using namespace ivro;
using namespace ivro::bench;

namespace {

// Sends one newline-terminated command over a connection of its own. True means that some reply
// came; its text is not looked at. The simulator must already be started, since the port comes
// from its table, and connecting and waiting for the reply may take up to two seconds each.
bool simulatorCommand(Simulator& simulator, const QByteArray& command) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", simulator.ports.value("control"));
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(command + "\n");
    socket.waitForBytesWritten(2000);
    // The reply may have arrived while the command was being written. Waiting for new data alone
    // would then miss it and run into the timeout.
    return socket.canReadLine() || socket.waitForReadyRead(2000);
}

// Lets main call coroutines in a straight line: the event loop keeps turning until the task has
// delivered its value. The optional also serves as the finished flag, so for stopRecording a
// filled outer optional means "done" and the inner one tells whether a file was saved.
template <typename T> T awaitHere(QCoro::Task<T> task) {
    std::optional<T> out;
    // The task and the result pointer are passed as parameters because a coroutine keeps its
    // parameters in its own frame. Captures would belong to the temporary lambda, which is gone
    // once this statement ends.
    spawn(
        [](QCoro::Task<T> t, std::optional<T>* result) -> QCoro::Task<> {
            *result = co_await std::move(t);
        }(std::move(task), &out),
        "soak step");
    while (!out)
        spin(10);
    return *out;
}

// The same wait for tasks without a value, where a plain flag has to mark the end.
void awaitHere(QCoro::Task<> task) {
    bool done = false;
    spawn(
        [](QCoro::Task<> t, bool* finished) -> QCoro::Task<> {
            co_await std::move(t);
            *finished = true;
        }(std::move(task), &done),
        "soak step");
    while (!done)
        spin(10);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int minutes = argumentOr(args, 1, 30);
    const int period = argumentOr(args, 2, 120);
    const int recordSeconds = argumentOr(args, 3, 20);
    const QString device = argumentOr(args, 4, QString("encrypted"));
    const QString size = argumentOr(args, 5, QString("1280x720"));
    const int fps = argumentOr(args, 6, 30);
    const bool trim = argumentOr(args, 7, 0) != 0;

    Simulator simulator;
    // Any device name other than "encrypted" means the legacy scope, both here and where the
    // source is built; the two choices must agree.
    if (!simulator.start(device == "encrypted" ? "encrypted" : "legacy", size, fps))
        return 1;
    // Sent before the source exists, so the encrypted simulator has handled it by the time the
    // source connects.
    if (device == "encrypted" && !simulatorCommand(simulator, "unlock"))
        return 1;
    QTemporaryDir dir;
    // Declared before the source so that they are destroyed after it; the recorders it makes use
    // this messenger.
    BinaryMessenger messenger;
    RgbaH264EncoderService service(&messenger);

    MediaCapturePaths::Providers providers;
    providers.baseFolder = [root = dir.path()] { return root; };
    WifiSourceEnvironment environment;
    environment.paths = MediaCapturePaths(providers);
    // Captures by reference and is kept by the source, so the providers and the messenger have to
    // stay alive as long as the source may start a recording.
    environment.makeRecorder = [&] {
        WifiJpegVideoRecorder::Options options;
        options.paths = MediaCapturePaths(providers);
        return WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(&messenger), options);
    };
    std::shared_ptr<WifiJpegCameraSource> source;
    if (device == "encrypted") {
        EncryptedCameraSource::Options options;
        options.endpoints.host = "127.0.0.1";
        options.endpoints.streamPort = simulator.ports.value("encrypted-https");
        options.endpoints.controlPort = simulator.ports.value("encrypted-tls");
        options.endpoints.photoPushPort = simulator.ports.value("encrypted-tls");
        options.environment = environment;
        // The gate store works in the temporary directory, as the recordings do, so a run leaves
        // nothing behind in the user's folders.
        options.gateStore =
            std::make_shared<EncryptedWifiPasswordGateStore>([root = dir.path()] { return root; });
        source = makeShared<EncryptedCameraSource>(std::move(options));
    } else {
        IvroScopeCameraSource::Options options;
        options.enableHardwareShutter = false;
        options.endpoints.host = "127.0.0.1";
        options.endpoints.streamPort = simulator.ports.value("legacy-http");
        options.environment = environment;
        source = makeShared<IvroScopeCameraSource>(std::move(options));
    }

    awaitHere(source->start());
    // A finished start does not yet mean live pictures, so this polls up to 500 times for 20 ms,
    // about 10 seconds in all.
    for (int i = 0; i < 500 && !source->isLive(); ++i)
        spin(20);
    if (!source->isLive()) {
        std::fprintf(stderr, "%s never went live: %s\n", qPrintable(device),
                     qPrintable(source->statusMessage()));
        return 1;
    }
    std::printf("%s %s at %d fps: %d min, a %d s recording every %d s, load average %.1f\n",
                qPrintable(device), qPrintable(size), fps, minutes, recordSeconds, period, loadAverage());
    std::printf("cycle  idle RSS MB  after malloc_trim MB  saved\n");
    std::fflush(stdout);

    QElapsedTimer wall;
    wall.start();
    // The time is checked only between cycles, so the last one runs to its end. With the defaults,
    // 30 minutes of 120 s periods give about 15 cycles.
    for (int cycle = 1; wall.elapsed() < qint64(minutes) * 60000; ++cycle) {
        awaitHere(source->startRecording());
        spin(recordSeconds * 1000);
        const std::optional<QString> saved = awaitHere(source->stopRecording());
        // Read right after the stop, before the idle stretch can replace the message that explains
        // a failed save.
        const QString afterStop = source->statusMessage();
        if (saved)
            QFile::remove(*saved);
        // At least one second of idling, even when the recording is as long as the period: a
        // period of 10 with 20 s of recording makes cycles of about 21 s. The defaults idle for
        // 100 s.
        spin(std::max(1, period - recordSeconds) * 1000);
        // Taken before any trimming, so the first column shows what the process holds by itself.
        // With trim on, later cycles still start from a trimmed heap, so compare only runs with
        // the same setting.
        const double idle = rssMb(QCoreApplication::applicationPid());
        // Printed as -1.0 when trimming is off.
        double trimmed = -1;
        if (trim) {
            malloc_trim(0);
            trimmed = rssMb(QCoreApplication::applicationPid());
        }
        std::printf("%5d  %11.1f  %20.1f  %s\n", cycle, idle, trimmed,
                    saved ? "yes" : qPrintable("NO: " + afterStop));
        std::fflush(stdout);
    }
    source->dispose();
    // Gives events still queued after the dispose a chance to run while the encoder service and
    // the messenger exist.
    spin(500);
    return 0;
}
