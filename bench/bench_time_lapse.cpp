// A time-lapse of one shot a second against the same photos taken "by hand"
// (a press a second through the same photo path), in the same run: the CPU the
// whole process spends and how its memory moves from the tenth shot to the last.
// The real time is what is measured, so the run is short by default.
// Usage: bench_time_lapse [seconds per arm] [rounds] (default 60 s, 2 rounds;
// 600 gives the full ten minutes). See bench/README.md.

#include "camera_like_frames.h"
#include "core/camera/camera_source.h"
#include "core/support/atomic_file.h"
#include "core/support/errors.h"
#include "core/support/spawn.h"
#include "features/session/time_lapse_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace ivro;
using namespace ivro::bench;

namespace {

// A live camera whose photo is its newest 1080p JPEG, written as the Wi-Fi
// sources write an untransformed photo: a reserved time-stamp name, then the
// device's bytes, flushed.
class BenchSource : public CameraSource {
public:
    explicit BenchSource(MediaCapturePaths paths) : _paths(std::move(paths)) {}
    // Painted and encoded when the source is built, before either arm reads its CPU clock. The
    // fixed seed gives both arms the same bytes to write.
    QByteArray jpeg = cameraLikeJpeg(1920, 1080, 7);

    // The state answers are constants for a live camera that takes photos and does not record;
    // only the busy flag and the status text change during a run.
    bool isLive() const override { return true; }
    bool isRunning() const override { return true; }
    bool isBusy() const override { return _busy; }
    bool isRecording() const override { return false; }
    bool isRecordingPaused() const override { return false; }
    bool isSavingVideo() const override { return false; }
    std::optional<double> videoSaveProgress() const override { return std::nullopt; }
    QString statusMessage() const override { return _status; }
    bool canCapturePhoto() const override { return true; }
    bool supportsVideoRecording() const override { return false; }
    bool supportsPauseRecording() const override { return false; }
    bool isFrozen() const override { return false; }
    Micros recordingElapsed() const override { return {}; }
    bool suggestOpenWifiSettings() const override { return false; }
    bool needsPasswordSetup() const override { return false; }
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> startRecording() override { co_return; }
    QCoro::Task<std::optional<QString>> stopRecording() override { co_return std::nullopt; }
    QCoro::Task<> pauseRecording() override { co_return; }
    QCoro::Task<> resumeRecording() override { co_return; }
    // Errors do not reach the caller as exceptions: they become the status text and an empty
    // result. The transform is ignored, so the JPEG is written as it is.
    QCoro::Task<std::optional<QString>> capturePhoto(std::optional<LiveViewTransformSnapshot>) override {
        _busy = true;
        try {
            auto reserving = _paths.newCaptureFile(MediaCapturePaths::kPhotos, QStringLiteral(".jpg"));
            const QString target = co_await std::move(reserving);
            // The write reports failure as a returned text. Throwing it sends a failed write down
            // the same path as a failed name reservation.
            if (const std::optional<QString> failure = writeFileAtomically(target, jpeg))
                throw IvroError(*failure);
            // A successful photo returns from inside the try and never reaches the reset further
            // down, so the flag has to be cleared here as well.
            _busy = false;
            co_return target;
        } catch (...) {
            _status = currentExceptionText();
        }
        _busy = false;
        co_return std::nullopt;
    }
    QCoro::Task<> setFrozen(bool) override { co_return; }
    QImage previewImage() const override { return {}; }
    std::optional<double> previewAspectRatio() const override { return 16.0 / 9; }
    QString previewEmptyText() const override { return {}; }

private:
    MediaCapturePaths _paths;
    bool _busy = false;
    QString _status;
};

// The second number in statm is the resident size in pages. With pages of 4,096 bytes, 25,000
// pages give 100,000 kB. The result is 0 when the file cannot be read.
long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The figures of one arm in one round. The reading at the tenth shot stays 0 until that shot is
// saved, and memory growth is counted from there, which leaves out the first shots' warm-up.
struct Arm {
    double cpuMs = 0;
    int shots = 0;
    long rssAtTenthKb = 0;
    long rssAtEndKb = 0;
};

// The condition is tested again only after events have been handled, so whatever makes it true
// must come with an event on this thread. Sleeping in between keeps the wait from adding much CPU
// time.
void waitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

MediaCapturePaths pathsUnder(const QString& root) {
    MediaCapturePaths::Providers providers;
    providers.baseFolder = [root] { return root; };
    return MediaCapturePaths(providers);
}

// A press a second, each one the photo path's whole work.
Arm byHand(int seconds, const QString& root) {
    auto source = std::make_shared<BenchSource>(pathsUnder(root));
    Arm arm;
    int presses = 0;
    QTimer press;
    press.setTimerType(Qt::PreciseTimer);
    press.setInterval(1000);
    const double cpuStart = processCpuMs();
    // The press is counted before its photo starts, so the wait below can tell that a photo is
    // still being written.
    const auto shoot = [&] {
        ++presses;
        // Source and arm go in as parameters, which the coroutine copies into its own frame.
        // Captures would stay in the lambda object, which is gone once this statement ends while
        // the photo may still be in progress.
        spawn(
            [](std::shared_ptr<BenchSource> s, Arm* a) -> QCoro::Task<> {
                auto taking = s->capturePhoto(std::nullopt);
                if (co_await std::move(taking))
                    ++a->shots;
                if (a->shots == 10)
                    a->rssAtTenthKb = residentKb();
            }(source, &arm),
            "bench press");
    };
    QObject::connect(&press, &QTimer::timeout, shoot);
    // A QTimer first fires after a full interval, so the first press is made by hand. Sixty
    // presses therefore span about 59 seconds.
    shoot();
    press.start();
    // Reaching the number of presses is not enough, because the last photo may still be on its way
    // and writes into arm, a local of this function.
    waitUntil([&] { return presses >= seconds && arm.shots >= presses; });
    press.stop();
    arm.cpuMs = processCpuMs() - cpuStart;
    arm.rssAtEndKb = residentKb();
    return arm;
}

// Takes the same photos through the same source as byHand, but lets TimeLapseRun do the timing, so
// the difference between the arms is what the run itself costs.
Arm timeLapse(int seconds, const QString& root) {
    auto source = std::make_shared<BenchSource>(pathsUnder(root));
    CaptureSeriesServices services{pathsUnder(root), &Clock::system(), {}};
    Arm arm;
    const double cpuStart = processCpuMs();
    TimeLapseRun run(source, services, [source] { return source->capturePhoto(std::nullopt); });
    QObject::connect(&run, &TimeLapseRun::changed, [&] {
        // The signal can come more than once while there are ten shots; the test for 0 keeps the
        // first reading.
        if (run.shots().size() == 10 && arm.rssAtTenthKb == 0)
            arm.rssAtTenthKb = residentKb();
    });
    TimeLapseRequest request;
    request.plan.interval = std::chrono::seconds(1);
    // One shot for each second gives this arm as many photos as the presses by hand.
    request.plan.count = seconds;
    // The presses make no video, so making one here would spoil the comparison.
    request.makeVideo = false;
    // A returned text means the run did not start, and waiting for it would measure nothing.
    if (const std::optional<QString> problem = run.start(request)) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        std::exit(1);
    }
    waitUntil([&] { return !run.running(); });
    arm.cpuMs = processCpuMs() - cpuStart;
    arm.shots = int(run.shots().size());
    arm.rssAtEndKb = residentKb();
    // Missed shots are reported because an arm with fewer photos also spends less CPU time.
    if (run.missed() > 0)
        std::printf("  (the time-lapse missed %d shots)\n", run.missed());
    return arm;
}

} // namespace

int main(int argc, char** argv) {
    // The camera-like pictures are painted, with text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // At least 11 shots, so that the last comes after the tenth: with 10, both memory readings
    // would belong to the same shot.
    const int seconds = argc > 1 ? std::max(11, atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 2;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("One 1920x1080 photo a second for %d s per arm, %d rounds, alternating (load %.1f)\n\n",
                seconds, rounds, loadAverage());
    std::printf("%-6s %-11s %6s %10s %14s %14s\n", "round", "arm", "shots", "cpu ms", "rss@10th kB",
                "rss@end kB");
    std::vector<double> cpuRatios, growthLapse, growthHand;
    // The arms run one after the other in real time, so the defaults take about four minutes: two
    // rounds of two arms of 60 seconds.
    for (int r = 0; r < rounds; ++r) {
        // Every arm of every round gets a folder of its own, such as hand0 and lapse0, so no arm
        // has to find free names among another's photos.
        const Arm hand = byHand(seconds, dir.filePath(QString("hand%1").arg(r)));
        const Arm lapse = timeLapse(seconds, dir.filePath(QString("lapse%1").arg(r)));
        for (const auto& [name, arm] : {std::pair{"by hand", hand}, std::pair{"time-lapse", lapse}})
            std::printf("%-6d %-11s %6d %10.0f %14ld %14ld\n", r + 1, name, arm.shots, arm.cpuMs,
                        arm.rssAtTenthKb, arm.rssAtEndKb);
        // Below 1, the time-lapse spent less CPU time than the presses by hand.
        cpuRatios.push_back(lapse.cpuMs / hand.cpuMs);
        // Growth can be negative when memory is given back, so it is printed with its sign: 50,000
        // kB at the tenth shot and 52,000 at the end give +2000.
        growthLapse.push_back(double(lapse.rssAtEndKb - lapse.rssAtTenthKb));
        growthHand.push_back(double(hand.rssAtEndKb - hand.rssAtTenthKb));
    }
    std::printf("\nmedian cpu ratio time-lapse / by hand %.2f; memory from the 10th shot to the last: "
                "time-lapse %+.0f kB, by hand %+.0f kB\n",
                median(cpuRatios), median(growthLapse), median(growthHand));
    return 0;
}
