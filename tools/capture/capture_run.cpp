#include "capture_run.h"

#include "core/support/spawn.h"

#include <QCoro/QCoroTimer>
#include <QTextStream>
#include <QTimer>

#include <cmath>

namespace ivro::capture {

namespace {

using namespace std::chrono_literals;

std::chrono::milliseconds secondsToMs(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// A recording's length is what the user asked for: QCoro::sleepFor's coarse
// timer may end a 10 s wait half a second late.
QCoro::Task<> preciseSleep(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

// Sources report through their status line and getters, not through events the
// tool could await; a short poll keeps the runner source-agnostic.
QCoro::Task<bool> waitFor(std::function<bool()> ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        co_await QCoro::sleepFor(50ms);
    }
    co_return true;
}

// One line of standard input, without its line end.
QString readPasswordLine() {
    QTextStream in(stdin);
    return in.readLine();
}

QString failureText(const CameraSource& source, const QString& fallback) {
    const QString status = source.statusMessage();
    return status.isEmpty() ? fallback : status;
}

QCoro::Task<int> takePhotos(std::shared_ptr<CameraSource> source, CaptureContext context) {
    const CaptureOptions& o = context.options;
    if (o.photos <= 0)
        co_return 0;
    // Live is not always enough: a Wi-Fi source needs its first frame.
    auto canCapture = waitFor([source] { return source->canCapturePhoto(); }, o.liveTimeout);
    co_await std::move(canCapture);
    const std::optional<LiveViewTransformSnapshot> snapshot =
        o.transform.isIdentity() ? std::nullopt : std::optional(o.transform);
    int failures = 0;
    for (int i = 0; i < o.photos; ++i) {
        const std::optional<QString> path = co_await source->capturePhoto(snapshot);
        if (path) {
            printLine("photo: " + *path);
        } else {
            printError("photo failed: " + failureText(*source, "no frame available"));
            ++failures;
        }
    }
    co_return failures;
}

QCoro::Task<int> record(std::shared_ptr<CameraSource> source, CaptureContext context) {
    const CaptureOptions& o = context.options;
    if (o.recordSeconds <= 0)
        co_return 0;
    // As for photos: a Wi-Fi source records only once its first frame is in.
    auto canRecord = waitFor([source] { return source->canCapturePhoto(); }, o.liveTimeout);
    co_await std::move(canRecord);
    co_await source->startRecording();
    if (!source->isRecording()) {
        printError("recording failed: " + failureText(*source, "the recording did not start"));
        co_return 1;
    }
    // The source may end the recording itself (a lost stream): its save can
    // still be running when the time is up, and must not pass for ours.
    auto endedEarly = std::make_shared<bool>(false);
    const auto noteEnd = [weak = std::weak_ptr<CameraSource>(source), endedEarly] {
        const auto alive = weak.lock();
        if (alive && (!alive->isRecording() || alive->isSavingVideo()))
            *endedEarly = true;
    };
    const ObserverId watch = source->addObserver(noteEnd);
    if (o.pauseSeconds > 0 && source->supportsPauseRecording()) {
        co_await preciseSleep(secondsToMs(o.recordSeconds / 2));
        co_await source->pauseRecording();
        co_await preciseSleep(secondsToMs(o.pauseSeconds));
        co_await source->resumeRecording();
        co_await preciseSleep(secondsToMs(o.recordSeconds / 2));
    } else {
        if (o.pauseSeconds > 0)
            printError("note: this source cannot pause; recording straight through");
        co_await preciseSleep(secondsToMs(o.recordSeconds));
    }
    source->removeObserver(watch);
    noteEnd();
    if (*endedEarly) {
        // The source ended it, e.g. a lost stream; it saves what it had.
        printError("recording ended early: " + failureText(*source, "the recording stopped"));
        co_return 1;
    }
    const std::optional<QString> path = co_await source->stopRecording();
    if (!path) {
        printError("recording failed: " + failureText(*source, "the video was not saved"));
        co_return 1;
    }
    printLine("video: " + *path);
    co_return 0;
}

} // namespace

QCoro::Task<int> runCapture(CaptureContext context, CaptureMethod method) {
    const PreparedSource prepared = co_await method.prepare(context);
    if (!prepared.source) {
        printError(prepared.error);
        co_return kExitNotLive;
    }
    const std::shared_ptr<CameraSource> source = prepared.source;
    if (context.options.trace) {
        // Observers are copied when notified, so the last line lives outside.
        auto last = std::make_shared<QString>();
        source->addObserver([weak = std::weak_ptr<CameraSource>(source), last] {
            const auto alive = weak.lock();
            if (alive && alive->statusMessage() != *last) {
                *last = alive->statusMessage();
                printLine("trace: " + *last);
            }
        });
    }

    // Some starts return only once the device has answered (the encrypted scope's
    // password gate asks until it does), so the time-out covers the start too.
    auto started = std::make_shared<bool>(false);
    spawn(
        [](std::shared_ptr<CameraSource> source, std::shared_ptr<bool> started) -> QCoro::Task<> {
            co_await source->start();
            *started = true;
        }(source, started),
        "capture start");
    // A source that gave up (not running) will not go live by itself; one whose
    // scope asks for a new Wi-Fi password will not either.
    const auto settled = [source, started] {
        return source->isLive() || source->needsPasswordSetup() ||
               (*started && !source->isRunning() && !source->isBusy());
    };
    auto liveWait = waitFor(settled, context.options.liveTimeout);
    co_await std::move(liveWait);
    if (source->needsPasswordSetup() && !source->isLive()) {
        printError(failureText(*source, "The scope needs a new Wi-Fi password."));
        if (!context.options.wifiPassword) {
            printError("Run again with --set-wifi-password and the new password on standard input.");
            source->dispose();
            co_return kExitNotLive;
        }
        const QString password = readPasswordLine();
        const bool set = co_await method.setWifiPassword(source, password);
        printLine("wifi-password: " + source->statusMessage());
        if (!set) {
            source->dispose();
            co_return kExitNotLive;
        }
        // The scope restarts with the new password; the source reconnects.
        auto again = waitFor([source] { return source->isLive(); }, context.options.liveTimeout);
        co_await std::move(again);
    }
    if (!source->isLive()) {
        printError(failureText(*source, "The camera did not go live."));
        source->dispose();
        co_return kExitNotLive;
    }
    printLine("live: " + source->statusMessage());

    int failures = co_await takePhotos(source, context);
    failures += co_await record(source, context);

    printLine("status: " + source->statusMessage());
    co_await source->stop();
    source->dispose();
    co_return failures > 0 ? kExitCaptureFailed : kExitOk;
}

} // namespace ivro::capture
