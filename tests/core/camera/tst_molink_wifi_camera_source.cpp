// ctest-label: net
#include "core/camera/molink_wifi_camera_source.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/molink/molink_test_support.h"
#include "core/platform/binary_messenger.h"
#include "core/support/shared_qobject.h"
#include "host/mp4_probe.h"
#include "rgba_h264_encoder_service.h"

#include <QDir>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// Runs a camera source against a simulated scope on loopback and checks what a user would notice:
// status texts, preview, photos and finished video files. Each test builds a Fixture, which joins
// simulator, encoder service and source; its observer logs the texts so their order can be checked
// afterwards. Tests that stream wait for a live picture before they act. At the end a test
// disposes the source and then releases it, because no worker thread may be left when the next
// test begins. Frames carry numbers, so a video can be compared with what the client received.
const QString kConnected = QStringLiteral("Connected \u2014 receiving stream");
const QString kLost = QStringLiteral("Connection lost \u2014 finishing video save\u2026");
const QString kSaving = QStringLiteral("Saving video\u2026");
const QString kRecording = QStringLiteral("Recording\u2026 tap Stop when finished.");

// Holds every thread of the global pool, so work handed to it waits until open().
struct PoolGate {
    QSemaphore gate;
    // Tasks parked on the gate, and so the number of permits open() has to give back.
    int held = 0;
    void close() {
        QThreadPool* pool = QThreadPool::globalInstance();
        // One blocking task for each thread the pool may have leaves no thread free for work
        // queued later. This counts on the pool being idle when close() is called.
        held = pool->maxThreadCount();
        for (int i = 0; i < held; ++i)
            pool->start([this] { gate.acquire(); });
    }
    // The exchange leaves 0 behind, so a second open(), such as the one in the destructor,
    // releases nothing more.
    void open() { gate.release(std::exchange(held, 0)); }
    // The parked tasks use this object's semaphore. They are let go and waited for here, or they
    // would touch it after it is destroyed.
    ~PoolGate() {
        open();
        QThreadPool::globalInstance()->waitForDone();
    }
};

// A worker that starts and never says so.
MoLinkWorkerThread::Main silentWorker() {
    // The ports are ignored, so nothing is ever announced through them and a client waiting for
    // the worker runs into its readyTimeout.
    return [](MoLinkWorkerPorts) -> std::shared_ptr<QObject> { return std::make_shared<QObject>(); };
}

// The MoLink camera of the simulator on loopback, found by discovery with the
// probe list pointed at 127.0.0.1, and a source recording through the real
// encoder service into a temporary capture root.
struct Fixture {
    QTemporaryDir root;
    test::MoLinkSim sim;
    BinaryMessenger messenger;
    // Holds a pointer to the messenger, so it is declared after it: members are destroyed in
    // reverse order and the service goes first.
    RgbaH264EncoderService encoderService{&messenger};
    std::shared_ptr<MoLinkWifiCameraSource> source;
    // Texts in the order they appeared. A text is added only when it differs from the last one, so
    // repeated notifications do not blur the sequence.
    QStringList statuses;
    // Counts each observer call, also those that leave the text unchanged. Tests compare it before
    // and after a step to prove that the step was silent.
    int notifications = 0;
    // Stays true once a picture has been shown, so the empty preview before the first frame is not
    // taken for a cleared one.
    bool previewSeen = false;
    // The preview went away while a recording was still being saved.
    bool previewClearedBeforeSave = false;

    // Built anew on each call from the same base folder, so the source, the recorder and the
    // lookups of the tests agree on where files go. The provider keeps its own copy of the folder
    // name.
    MediaCapturePaths paths() const {
        MediaCapturePaths::Providers p;
        const QString base = root.path();
        p.baseFolder = [base] { return base; };
        return MediaCapturePaths(p);
    }
    QString folder(const char* name) const { return paths().rootPath() + '/' + name; }
    // A folder that was never created gives an empty list, which is how tests show that nothing
    // was written.
    QStringList files(const char* name) const {
        return QDir(folder(name)).entryList(QDir::Files, QDir::Name);
    }

    MoLinkWifiCameraSource::Options options() {
        MoLinkWifiCameraSource::Options o;
        o.client.worker.service = sim.serviceSettings();
        o.client.worker.fpsInterval = 200ms;
        o.client.timings.readyTimeout = 2000ms;
        o.client.timings.stopTimeout = 1000ms;
        o.client.timings.statsInterval = 200ms;
        o.environment.paths = paths();
        o.environment.tickInterval = 200ms;
        const MediaCapturePaths p = paths();
        BinaryMessenger* m = &messenger;
        // Captures by value, since the recorder may be made long after options() has returned and
        // its locals are gone. The messenger pointer stays good because the fixture owns the
        // messenger.
        o.environment.makeRecorder = [p, m] {
            WifiJpegVideoRecorder::Options ro;
            ro.paths = p;
            return WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(m), ro);
        };
        return o;
    }

    // Call before start(): the observer added here fills the record that the tests read, and texts
    // shown earlier would be missing from it.
    void makeSource(MoLinkWifiCameraSource::Options o) {
        source = makeShared<MoLinkWifiCameraSource>(std::move(o));
        source->addObserver([this] {
            ++notifications;
            if (statuses.isEmpty() || statuses.last() != source->statusMessage())
                statuses << source->statusMessage();
            if (!source->previewImage().isNull())
                previewSeen = true;
            else if (previewSeen && source->isSavingVideo())
                previewClearedBeforeSave = true;
        });
    }
    bool startSimAndSource(double fps = 30) {
        // The simulator starts before options() is called, so the service settings are read from a
        // running simulator.
        if (!sim.start(fps))
            return false;
        makeSource(options());
        return true;
    }

    bool waitLiveWithPicture() {
        return QTest::qWaitFor([&] { return source->isLive() && !source->previewImage().isNull(); }, 10000);
    }
    // Gives the first text with this prefix, or -1. A prefix is needed for texts such as "Video
    // saved (", whose rest depends on the length and path of the recording.
    int statusIndex(const QString& prefix) const {
        for (int i = 0; i < statuses.size(); ++i)
            if (statuses[i].startsWith(prefix))
                return i;
        return -1;
    }

    // A check that failed early leaves the source running: its observer must not
    // outlive the fixture it writes to.
    ~Fixture() {
        if (source)
            source->dispose();
    }

    // Lets go of the source and waits until nothing of it is left: its object,
    // its client and the worker thread.
    bool release() {
        // Watches the source without keeping it alive, so it expires only when no coroutine or
        // callback holds a reference any more. Dispose the source before calling this: after the
        // reset the fixture's destructor has nothing left to dispose.
        std::weak_ptr<MoLinkWifiCameraSource> weak = source;
        source.reset();
        return QTest::qWaitFor([&] { return weak.expired() && MoLinkWorkerThread::liveCount() == 0; }, 15000);
    }
};

// A file that cannot be opened gives empty bytes, which fail a comparison with a real frame.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMoLinkWifiCameraSource : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        // Runs after each test and each data row, when the test's fixture is already destroyed, so
        // a test that failed early has had its source disposed by now.
        QVERIFY2(QTest::qWaitFor([] { return MoLinkWorkerThread::liveCount() == 0; }, 10000),
                 "a worker thread outlived its test");
    }

    void initialStateAndTexts();
    void discoversStreamsAndTakesPhotos();
    void photoIsTheNewestShownFrame();
    void frozenPictureIsWhatThePhotoSaves();
    void recordsEveryFrameThroughTheEncoder();
    void streamLossDuringRecordingSavesFirst();
    void nothingToRecordOrPhotographWithoutAFrame();
    void workerThatNeverAnnouncesItself();
    void operationsInFlight_data();
    void operationsInFlight();
};

void TestMoLinkWifiCameraSource::initialStateAndTexts() {
    Fixture f;
    f.makeSource(f.options());
    const auto& s = *f.source;
    QCOMPARE(s.statusMessage(), QString("Join the scope Wi-Fi network."));
    QVERIFY(!s.isLive() && !s.isRunning() && !s.isBusy() && !s.canCapturePhoto());
    QVERIFY(s.supportsVideoRecording() && s.supportsPauseRecording());
    QVERIFY(!s.suggestOpenWifiSettings() && !s.needsPasswordSetup());
    QCOMPARE(f.source->previewEmptyText(), QString("No Wi-Fi preview"));
    QCOMPARE(f.source->client()->cameraIp(), QString("192.168.10.123"));
    // Spaces around the address are trimmed.
    f.source->configure(" 10.0.0.9 ");
    QCOMPARE(f.source->client()->cameraIp(), QString("10.0.0.9"));
    // A blank address is ignored and the one set before stays.
    f.source->configure("  ");
    QCOMPARE(f.source->client()->cameraIp(), QString("10.0.0.9"));
    f.source->dispose();
    QVERIFY(f.release());
}

// Discovery (probing 127.0.0.1 only) finds the camera although the configured
// address is wrong; the picture goes live with its ratio from the first frame;
// photos are written plain and with the view's transform.
void TestMoLinkWifiCameraSource::discoversStreamsAndTakesPhotos() {
    Fixture f;
    QVERIFY(f.startSimAndSource());
    f.source->configure("127.0.0.9");
    test::runTask(f.source->start());
    QVERIFY(f.source->isRunning());
    QVERIFY(!f.source->isBusy());
    QVERIFY(f.waitLiveWithPicture());
    QVERIFY(f.statuses.contains("Discovered camera at 127.0.0.1"));
    QVERIFY(f.statuses.contains(kConnected));
    QCOMPARE(f.source->previewAspectRatio(), std::optional<double>(320.0 / 240.0));
    QCOMPARE(f.source->previewImage().size(), QSize(320, 240));
    QVERIFY(QTest::qWaitFor([&] { return f.source->stats().has_value(); }, 5000));
    QVERIFY(!f.source->suggestOpenWifiSettings());
    QVERIFY(f.source->canCapturePhoto());

    const auto plain = test::runTask(f.source->capturePhoto(std::nullopt));
    QVERIFY(plain);
    QVERIFY(plain->startsWith(f.folder("photos") + '/'));
    QCOMPARE(f.source->statusMessage(), "Photo saved: " + *plain);
    // Without a transform the file must be a frame exactly as the simulator sent it, not a picture
    // encoded again.
    QVERIFY(test::isExactSimFrame(fileBytes(*plain)));
    LiveViewTransformSnapshot turned;
    // One quarter turn swaps the sides, so the 320 x 240 frame becomes a 240 x 320 photo.
    turned.quarterTurns = 1;
    const auto baked = test::runTask(f.source->capturePhoto(turned));
    // The second photo needs a file of its own; writing over the first would fail here.
    QVERIFY(baked && *baked != *plain);
    QCOMPARE(QImage(*baked).size(), QSize(240, 320));
    QVERIFY(!f.source->isBusy());

    test::runTask(f.source->stop());
    QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
    QVERIFY(!f.source->isRunning() && !f.source->isLive() && !f.source->isBusy());
    QVERIFY(f.source->previewImage().isNull());
    // Ratio and statistics belong to the connection and must not outlive it.
    QVERIFY(!f.source->previewAspectRatio() && !f.source->stats());
    QVERIFY(!f.source->canCapturePhoto());
    // Started again, it streams again.
    test::runTask(f.source->start());
    QVERIFY(f.waitLiveWithPicture());
    f.source->dispose();
    QVERIFY(f.release());
}

// The camera sends faster than the display shows: a photo taken while the newest
// frame received is still waiting for the display saves the frame on screen.
void TestMoLinkWifiCameraSource::photoIsTheNewestShownFrame() {
    Fixture f;
    // 120 frames a second makes it likely that a frame has been received but not yet shown, the
    // state this test waits for.
    QVERIFY(f.startSimAndSource(120));
    QByteArray lastShown, lastRaw;
    connect(f.source->client(), &MoLinkClient::frames, [&](const QByteArray& jpeg) { lastShown = jpeg; });
    connect(f.source->client(), &MoLinkClient::rawFrames, [&](const QByteArray& jpeg) { lastRaw = jpeg; });
    test::runTask(f.source->start());
    QVERIFY(f.waitLiveWithPicture());
    QVERIFY(QTest::qWaitFor([&] { return !lastShown.isEmpty() && lastRaw != lastShown; }, 10000));
    // A copy, because lastShown moves on with the stream while the photo is being written.
    const QByteArray shown = lastShown;
    std::optional<Outcome<std::optional<QString>>> outcome;
    // Picked when the call is made, before anything is awaited.
    spawn(
        [](std::shared_ptr<MoLinkWifiCameraSource> s, auto& out) -> QCoro::Task<> {
            // The coroutine gets the source as a parameter, which is kept in its frame. A capture
            // would go with the temporary lambda once the coroutine first suspends. The outcome is
            // only a reference, so the test has to wait for it before returning.
            out = co_await captureOutcome(s->capturePhoto(std::nullopt));
        }(f.source, outcome),
        "photo");
    QVERIFY(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    QVERIFY(outcome->ok() && *outcome->value);
    QCOMPARE(fileBytes(**outcome->value), shown);
    f.source->dispose();
    QVERIFY(f.release());
}

void TestMoLinkWifiCameraSource::frozenPictureIsWhatThePhotoSaves() {
    Fixture f;
    QVERIFY(f.startSimAndSource());
    test::runTask(f.source->start());
    QVERIFY(f.waitLiveWithPicture());
    test::runTask(f.source->setFrozen(true));
    QVERIFY(f.source->isFrozen());
    // The cache key identifies the image's contents, so an unchanged key shows that the preview
    // was not replaced, without comparing pixels.
    const qint64 shownKey = f.source->previewImage().cacheKey();
    // Read before the event loop runs again, so no newer frame can come between the freeze and
    // this copy.
    const QByteArray frozenAt = *f.source->client()->latestFrame();
    // The client goes on receiving while the picture is frozen. Only once a newer frame exists
    // does the photo check below tell the frozen frame from the latest one.
    QVERIFY(QTest::qWaitFor([&] { return *f.source->client()->latestFrame() != frozenAt; }, 5000));
    // Gives a frame that wrongly got past the freeze time to reach the preview.
    test::spinFor(100ms);
    QCOMPARE(f.source->previewImage().cacheKey(), shownKey);
    const auto path = test::runTask(f.source->capturePhoto(std::nullopt));
    QVERIFY(path);
    QCOMPARE(fileBytes(*path), frozenAt);
    test::runTask(f.source->setFrozen(false));
    QVERIFY(!f.source->isFrozen());
    QVERIFY(QTest::qWaitFor([&] { return f.source->previewImage().cacheKey() != shownKey; }, 5000));
    f.source->dispose();
    QVERIFY(f.release());
}

// Every frame that arrives from the press of Record on (also while the file is
// being opened) and while not paused is in the file, in order, after the frame on
// screen when the recording began.
void TestMoLinkWifiCameraSource::recordsEveryFrameThroughTheEncoder() {
    Fixture f;
    QVERIFY(f.startSimAndSource());
    test::runTask(f.source->start());
    QVERIFY(f.waitLiveWithPicture());
    QList<qint64> recorded;
    bool pressed = false;
    connect(f.source->client(), &MoLinkClient::rawFrames, [&](const QByteArray& jpeg) {
        // Builds the list the file is compared with: frames count from the press of Record, but
        // not while paused or once saving has begun.
        if (pressed && !f.source->isRecordingPaused() && !f.source->isSavingVideo())
            recorded << test::frameNumber(jpeg);
    });

    // The frame on screen at the press goes into the file first, though its arrival came before
    // the recording.
    const qint64 firstShown = test::frameNumber(*f.source->client()->latestFrame());
    // Set before startRecording(), because frames that arrive while the file is being opened
    // belong to the recording too.
    pressed = true;
    test::runTask(f.source->startRecording());
    QVERIFY(f.source->isRecording());
    QCOMPARE(f.source->statusMessage(), kRecording);
    QVERIFY(QTest::qWaitFor([&] { return recorded.size() >= 8; }, 10000));
    test::runTask(f.source->pauseRecording());
    QVERIFY(f.source->isRecordingPaused());
    QCOMPARE(f.source->statusMessage(), QString("Recording paused. Tap Record to resume."));
    test::spinFor(200ms);
    test::runTask(f.source->startRecording()); // resumes
    QVERIFY(!f.source->isRecordingPaused());
    // Taken after the resume, so eight more frames prove that recording really continues.
    const qsizetype beforeResume = recorded.size();
    QVERIFY(QTest::qWaitFor([&] { return recorded.size() >= beforeResume + 8; }, 10000));

    const auto path = test::runTask(f.source->stopRecording(), 60s);
    pressed = false;
    QVERIFY(path);
    QVERIFY(path->startsWith(f.folder("videos") + '/'));
    QVERIFY(f.statuses.contains(kSaving));
    // One more than the list holds, for the frame that was on screen at the press: 16 received
    // frames give "17 frames".
    const QString expectedEnd = QStringLiteral(" captured, %1 frames): ").arg(recorded.size() + 1) + *path;
    QVERIFY2(f.source->statusMessage().startsWith("Video saved (") &&
                 f.source->statusMessage().endsWith(expectedEnd),
             qPrintable(f.source->statusMessage()));
    QVERIFY(!f.source->isRecording() && !f.source->isSavingVideo() && !f.source->isBusy());
    QCOMPARE(f.source->videoSaveProgress(), std::nullopt);

    QList<qint64> inFile;
    const test::Mp4Facts facts = test::probeMp4(*path, [&](const QImage& luma) {
        const auto number = devsim::FrameStamp::read(luma);
        // A picture whose stamp cannot be read is entered as -1, so it keeps its place and fails
        // the comparison instead of dropping out unnoticed.
        inFile << (number ? qint64(*number) : -1);
    });
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    QCOMPARE(QSize(facts.width, facts.height), QSize(320, 240));
    // Compares numbers and order at once: a lost, doubled or swapped frame fails, and so does one
    // recorded during the pause.
    QCOMPARE(inFile, QList<qint64>{firstShown} + recorded);
    // The thumbnail shares the video's base name: a video x.mp4 has the thumbnail x.jpg.
    QCOMPARE(f.files("thumbnails"), QStringList{QFileInfo(*path).completeBaseName() + ".jpg"});
    f.source->dispose();
    QVERIFY(f.release());
}

// The camera drops during a recording: the video is finished first, with the
// texts in order, and only then the picture goes; the camera comes back by itself.
void TestMoLinkWifiCameraSource::streamLossDuringRecordingSavesFirst() {
    Fixture f;
    QVERIFY(f.startSimAndSource());
    test::runTask(f.source->start());
    QVERIFY(f.waitLiveWithPicture());
    int received = 0;
    connect(f.source->client(), &MoLinkClient::rawFrames, [&] { ++received; });
    test::runTask(f.source->startRecording());
    received = 0; // from here on every frame is recorded
    QVERIFY(QTest::qWaitFor([&] { return received >= 8; }, 10000));
    // Set before the drop, so that it is already in force when the source tries to connect again.
    QCOMPARE(f.sim.sim->execute("refuse 1"), QString("ok"));
    QCOMPARE(f.sim.sim->execute("drop"), QString("ok"));

    QVERIFY(QTest::qWaitFor([&] { return f.statusIndex("Video saved (") >= 0; }, 30000));
    // A text that never appeared gives index -1, which fails the order check below just like a
    // wrong order does.
    const int lost = f.statuses.indexOf(kLost);
    const int saving = f.statuses.indexOf(kSaving);
    QVERIFY2(lost >= 0 && lost < saving && saving < f.statusIndex("Video saved ("),
             qPrintable(f.statuses.join(" | ")));
    QVERIFY(!f.previewClearedBeforeSave);
    QVERIFY(QTest::qWaitFor([&] { return f.source->previewImage().isNull(); }, 5000));
    QVERIFY(!f.source->isRecording() && !f.source->isBusy());

    const QStringList videos = f.files("videos");
    QCOMPARE(videos.size(), 1);
    const QString saved = f.statuses.at(f.statusIndex("Video saved ("));
    QVERIFY(saved.endsWith(f.folder("videos") + '/' + videos.first()));
    const test::Mp4Facts facts = test::probeMp4(f.folder("videos") + '/' + videos.first());
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    // The number told to the user must match the frames really found in the file.
    QVERIFY(saved.contains(QStringLiteral(" captured, %1 frames): ").arg(facts.frames())));
    // Eight frames were received after the recording began, and the one on screen at its start
    // makes nine.
    QVERIFY(facts.frames() >= 9);

    // Back once the camera takes connections again; the ratio is learned anew.
    QVERIFY(f.waitLiveWithPicture());
    QCOMPARE(f.source->previewAspectRatio(), std::optional<double>(320.0 / 240.0));
    f.source->dispose();
    QVERIFY(f.release());
}

void TestMoLinkWifiCameraSource::nothingToRecordOrPhotographWithoutAFrame() {
    Fixture f;
    f.makeSource(f.options());
    test::runTask(f.source->startRecording());
    QCOMPARE(f.source->statusMessage(), QString("No frame available to start recording."));
    QVERIFY(!f.source->isRecording() && !f.source->isBusy());
    // Stopping when nothing is recorded gives no path and is not an error.
    QCOMPARE(test::runTask(f.source->stopRecording()), std::nullopt);
    // A photo without a frame says nothing.
    const int seen = f.notifications;
    QCOMPARE(test::runTask(f.source->capturePhoto(std::nullopt)), std::nullopt);
    QCOMPARE(f.notifications, seen);
    // With no frame there is nothing to hold still, so the request has no effect.
    test::runTask(f.source->setFrozen(true));
    QVERIFY(!f.source->isFrozen());
    QVERIFY(f.files("videos").isEmpty() && f.files("photos").isEmpty());
    f.source->dispose();
    QVERIFY(f.release());
}

void TestMoLinkWifiCameraSource::workerThatNeverAnnouncesItself() {
    Fixture f;
    auto o = f.options();
    // Replaces the 2 s of the shared options, since this test has to sit through the whole
    // timeout.
    o.client.timings.readyTimeout = 300ms;
    o.client.workerMain = silentWorker();
    f.makeSource(std::move(o));
    // The failure is turned into a value here, so its text can be compared instead of ending the
    // test.
    const auto outcome = test::runTask(captureOutcome(f.source->start()));
    QCOMPARE(outcome.error, QString("MoLink worker failed to start."));
    // Busy until stopped.
    QVERIFY(f.source->isBusy() && !f.source->isRunning());
    test::runTask(f.source->stop());
    QVERIFY(!f.source->isBusy() && !f.source->isRunning());
    QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
    f.source->dispose();
    QVERIFY(f.release());
}

void TestMoLinkWifiCameraSource::operationsInFlight_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("ending");
    QTest::newRow("dispose while the worker starts") << "starting"
                                                     << "dispose";
    QTest::newRow("dispose while recording") << "recording"
                                             << "dispose";
    QTest::newRow("dispose while saving a video") << "saving"
                                                  << "dispose";
    QTest::newRow("dispose while a photo is written") << "photo"
                                                      << "dispose";
    QTest::newRow("stop while recording") << "recording"
                                          << "stop";
    QTest::newRow("stop while saving a video") << "saving"
                                               << "stop";
    QTest::newRow("stop while saving after a stream loss") << "lost"
                                                           << "stop";
    QTest::newRow("stop while a photo is written") << "photo"
                                                   << "stop";
}

// Whatever is under way when the source is stopped or disposed ends cleanly: a
// recording becomes a whole file, a photo is written, no observer hears anything
// after dispose, and the source, its client and the worker thread all go.
void TestMoLinkWifiCameraSource::operationsInFlight() {
    QFETCH(QString, operation);
    QFETCH(QString, ending);
    Fixture f;
    QVERIFY(f.sim.start(30));
    auto o = f.options();
    if (operation == "starting") {
        // Far longer than the test runs, so the start is still pending when the source is disposed
        // and does not end by its own timeout.
        o.client.timings.readyTimeout = 60s;
        o.client.workerMain = silentWorker();
    }
    f.makeSource(std::move(o));
    // Declared after the fixture and so destroyed before it: when a check fails early, held work
    // is let go and finished while the fixture still exists.
    PoolGate pool;

    std::optional<Outcome<bool>> startOutcome;
    std::optional<Outcome<std::optional<QString>>> opOutcome;
    if (operation == "starting") {
        // Started in the background, because waiting for it here would last until the ready
        // timeout.
        spawn(
            [](std::shared_ptr<MoLinkWifiCameraSource> s, auto& out) -> QCoro::Task<> {
                out = co_await captureOutcome(s->start());
            }(f.source, startOutcome),
            "start");
        test::spinFor(50ms);
    } else {
        test::runTask(f.source->start());
        QVERIFY(f.waitLiveWithPicture());
        if (operation == "photo") {
            // A turned photo is baked on the thread pool, which is held: the
            // photo is in flight until the pool is let go.
            pool.close();
            LiveViewTransformSnapshot turned;
            turned.quarterTurns = 1;
            spawn(
                [](std::shared_ptr<MoLinkWifiCameraSource> s, LiveViewTransformSnapshot t,
                   auto& out) -> QCoro::Task<> {
                    out = co_await captureOutcome(s->capturePhoto(t));
                }(f.source, turned, opOutcome),
                "photo");
        } else {
            test::runTask(f.source->startRecording());
            QVERIFY(f.source->isRecording());
            // At 30 frames a second this is about nine frames, well above the two the finished
            // file must have.
            test::spinFor(300ms);
            if (operation == "lost") {
                // The save the loss starts waits for the held pool.
                pool.close();
                QCOMPARE(f.sim.sim->execute("refuse 3"), QString("ok"));
                QCOMPARE(f.sim.sim->execute("drop"), QString("ok"));
                // The stream loss itself must have begun the save; nobody calls stopRecording() in
                // this case.
                QVERIFY(QTest::qWaitFor([&] { return f.source->isSavingVideo(); }, 10000));
            }
            if (operation == "saving")
                spawn(
                    [](std::shared_ptr<MoLinkWifiCameraSource> s, auto& out) -> QCoro::Task<> {
                        out = co_await captureOutcome(s->stopRecording());
                    }(f.source, opOutcome),
                    "stop recording");
        }
        if (operation != "recording")
            QVERIFY2(f.source->isBusy() && !opOutcome, qPrintable(f.source->statusMessage()));
    }

    if (ending == "stop") {
        bool stopped = false;
        // Not awaited in place: the stop may have to wait for a save that needs the pool, and the
        // pool opens only after this call.
        spawn(
            [](std::shared_ptr<MoLinkWifiCameraSource> s, bool& done) -> QCoro::Task<> {
                co_await s->stop();
                done = true;
            }(f.source, stopped),
            "stop");
        pool.open();
        QVERIFY(QTest::qWaitFor([&] { return stopped; }, 60000));
        QVERIFY(!f.source->isRunning() && !f.source->isLive());
        if (operation == "saving" || operation == "lost") {
            // The stop came back only once the save had written the whole file,
            // so quitting right after it loses nothing.
            QVERIFY(operation == "lost" || opOutcome.has_value());
            QCOMPARE(f.files("videos").size(), 1);
            QVERIFY(test::probeMp4(f.folder("videos") + '/' + f.files("videos").first()).error.isEmpty());
            const int saved = f.statusIndex("Video saved (");
            // The last "Disconnected." is the one looked up, so the saved text must come before
            // the stop's final word.
            QVERIFY2(saved >= 0 && saved < f.statuses.lastIndexOf("Disconnected."),
                     qPrintable(f.statuses.join(" | ")));
        }
        if (operation == "lost")
            QVERIFY(f.statuses.contains(kLost));
        // A recording's save comes before the stop's own text; a photo may
        // still be written after it.
        if (operation != "photo")
            QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
        if (operation == "photo")
            QVERIFY(QTest::qWaitFor([&] { return opOutcome.has_value(); }, 30000));
        QVERIFY(!f.source->isRecording() && !f.source->isBusy() && !f.source->isSavingVideo());
    }
    f.source->dispose();
    // Read directly after dispose(). Everything that finishes from here on, including work the
    // pool still held, must leave the count as it is.
    const int seen = f.notifications;
    // For the rows that only dispose, the pool is still held until here, so their photo is
    // finished after the source was disposed.
    pool.open();
    QVERIFY(f.release());
    QCOMPARE(f.notifications, seen);

    if (operation == "starting") {
        // A start cut off by dispose() must come back with a failure and not leave its caller
        // waiting.
        QVERIFY(startOutcome && !startOutcome->ok());
        return;
    }
    if (operation == "photo") {
        QVERIFY(QTest::qWaitFor([&] { return opOutcome.has_value(); }, 5000));
        QVERIFY(opOutcome->ok() && *opOutcome->value);
        // The swapped sides show that the turn was applied although the source was stopped or
        // disposed meanwhile.
        QCOMPARE(QImage(**opOutcome->value).size(), QSize(240, 320));
        QVERIFY(f.files("videos").isEmpty());
        return;
    }
    // The recording was finished into a whole file (the encoder service
    // finishes the file it was given even if nobody waits for it).
    QVERIFY(QTest::qWaitFor([&] { return f.files("videos").size() == 1; }, 10000));
    const QString video = f.folder("videos") + '/' + f.files("videos").first();
    // The file can be found by name before it is complete, so it is probed again until it reads
    // without an error.
    QVERIFY(QTest::qWaitFor([&] { return test::probeMp4(video).error.isEmpty(); }, 30000));
    QVERIFY(test::probeMp4(video).frames() >= 2);
    if (operation == "saving") {
        QVERIFY(QTest::qWaitFor([&] { return opOutcome.has_value(); }, 30000));
        // The caller who asked for the stop still gets the path of the file, even when the source
        // was disposed during the save.
        QCOMPARE(*opOutcome->value, std::optional<QString>(video));
    }
}

QTEST_MAIN(TestMoLinkWifiCameraSource)
#include "tst_molink_wifi_camera_source.moc"
