// ctest-label: net
#include "core/camera/ivro_scope_camera_source.h"
#include "core/media/rgba_mp4_encoder.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/shared_qobject.h"
#include "dev_sim.h"
#include "testlib/test_support.h"
#include "tools/devsim_test_support.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace ivro;
using namespace ivro::devsim;
using namespace std::chrono_literals;

namespace {

// Counts what a recording sends to the encoder; writes no file.
struct FakeEncoder : RgbaMp4Encoder {
    // The tests read these counters while a coroutine may still be suspended. For that reason each
    // method raises its counter before it waits, so a count says that the call has begun, not that
    // it has ended.
    int setups = 0, frames = 0, finishes = 0;
    QSize size;
    // Opening the file takes this long (a slow disk, a busy encoder).
    std::chrono::milliseconds setupTakes{0};
    // The counter and the size are set before the sleep. A test can wait for setups to become 1
    // and know that the recorder is still inside setup for the rest of setupTakes.
    QCoro::Task<> setup(int width, int height, int, int, QString, VideoFrameFormat) override {
        ++setups;
        size = QSize(width, height);
        if (setupTakes > 0ms)
            co_await QCoro::sleepFor(setupTakes);
    }
    QCoro::Task<> appendVideoFrame(QByteArray, std::optional<Micros>) override {
        ++frames;
        co_return;
    }
    // Finishing takes a moment, as writing the file's index does.
    QCoro::Task<> finish(std::optional<Micros>) override {
        // Counted before the 50 ms wait, so a second finish that came during the first would show
        // up as 2 instead of being hidden.
        ++finishes;
        co_await QCoro::sleepFor(50ms);
    }
};

// Simulator, fake encoder and source of one test. startSim() fills in the ports that makeSource()
// reads, so it has to run first unless the test brings its own ports. The source holds its own
// reference to the encoder through the recorder factory, and the test reads the counters through
// the fixture's reference.
struct Fixture {
    QTemporaryDir root;
    std::unique_ptr<DevSim> sim;
    quint16 httpPort = 0, shutterPort = 0;
    std::shared_ptr<FakeEncoder> encoder = std::make_shared<FakeEncoder>();
    std::shared_ptr<IvroScopeCameraSource> source;
    // Texts in the order they were shown, with direct repeats folded into one. Comparing two
    // indexes therefore tells which text came first.
    QStringList statuses;
    int notifications = 0;

    MediaCapturePaths paths() const {
        MediaCapturePaths::Providers p;
        const QString base = root.path();
        // The provider keeps its own copy of the path, so the returned object does not point back
        // into the fixture.
        p.baseFolder = [base] { return base; };
        return MediaCapturePaths(p);
    }

    // The simulator picks free ports, so they are looked up by service name once it has started.
    // The result is false if the start fails or if either port is still 0.
    bool startSim(double fps = 25) {
        DevSimOptions options;
        options.freePorts = true;
        options.frameSize = QSize(160, 120);
        options.fps = fps;
        sim = std::make_unique<DevSim>(options);
        QString error;
        if (!sim->start(&error))
            return false;
        for (const auto& s : sim->services()) {
            if (s.name == "legacy-http")
                httpPort = s.port;
            if (s.name == "legacy-shutter")
                shutterPort = s.port;
        }
        return httpPort && shutterPort;
    }

    // An override of 0 means the simulator's own stream port. Without a simulator shutterPort is
    // still 0 and port 1 is used instead, which does for tests that need no shutter. The timings
    // are short so that a loss and a reconnect fit into the five seconds that the QTRY macros wait
    // by default.
    void makeSource(quint16 httpPortOverride = 0) {
        IvroScopeCameraSource::Options o;
        o.endpoints.host = "127.0.0.1";
        o.endpoints.streamPort = httpPortOverride ? httpPortOverride : httpPort;
        o.endpoints.shutterPort = shutterPort ? shutterPort : 1;
        o.endpoints.streamTimings.connectTimeout = 1000ms;
        o.endpoints.streamTimings.frameWatchdog = 500ms;
        o.endpoints.streamTimings.reconnectDelay = 200ms;
        o.endpoints.shutterTimings.reconnectDelay = 200ms;
        o.environment.paths = paths();
        // A local copy of the pointer lets the factory below capture the encoder itself instead of
        // the fixture. Every recorder the factory makes shares this one encoder, so its counts add
        // up over all recordings of a test.
        auto encoder = this->encoder;
        const auto p = paths();
        o.environment.makeRecorder = [encoder, p] {
            WifiJpegVideoRecorder::Options ro;
            ro.paths = p;
            return WifiJpegVideoRecorder::create(encoder, ro);
        };
        source = makeShared<IvroScopeCameraSource>(o);
        source->addObserver([this] {
            ++notifications;
            // Only a change against the last text is stored. The same text can still appear twice
            // in the list when another one was shown in between.
            if (statuses.isEmpty() || statuses.last() != source->statusMessage())
                statuses << source->statusMessage();
        });
    }

    // Live state and picture are awaited together, since the tests that follow need a frame to
    // photograph or record and not just an open stream.
    bool waitLiveWithPicture() {
        return QTest::qWaitFor([&] { return source->isLive() && !source->previewImage().isNull(); }, 5000);
    }
    // Index of the first text with this prefix, or -1. A prefix is used because the saved texts go
    // on with counts and a path that the test cannot know beforehand.
    int statusIndex(const QString& prefix) const {
        for (int i = 0; i < statuses.size(); ++i)
            if (statuses[i].startsWith(prefix))
                return i;
        return -1;
    }
};

} // namespace

// Each test builds its own fixture, runs the source's coroutines to their end with runTask, and
// uses spawn where an operation has to stay open while something else happens. State that arrives
// through the event loop is polled with the QTRY macros; fixed waits are kept for checks that
// something does not happen or that frames pile up.
class TestIvroScopeCameraSource : public QObject {
    Q_OBJECT
private slots:
    void initialStateAndTexts() {
        Fixture f;
        // The source is never started here, so the port needs no listener.
        f.makeSource(1);
        const auto& s = *f.source;
        QCOMPARE(s.statusMessage(), QString("Join the Ivro-Scope Wi-Fi network. Connecting automatically."));
        QVERIFY(!s.isLive() && !s.isRunning() && !s.isBusy() && !s.canCapturePhoto());
        QVERIFY(s.supportsVideoRecording() && s.supportsPauseRecording());
        QVERIFY(s.enableHardwareShutter());
        QCOMPARE(f.source->previewEmptyText(), QString("No Ivro-Scope preview"));
    }

    // Live picture, aspect ratio from the first frame, photos plain and baked.
    void streamsAndTakesPhotos() {
        Fixture f;
        QVERIFY(f.startSim());
        f.makeSource();
        test::runTask(f.source->start());
        QVERIFY(f.source->isRunning());
        QVERIFY(f.waitLiveWithPicture());
        // The frames are 160 by 120, so the ratio is 1.333 and has to come from the picture, as no
        // option passed to the source names a size.
        QCOMPARE(f.source->previewAspectRatio(), std::optional<double>(160.0 / 120.0));
        QTRY_VERIFY(f.source->canCapturePhoto());

        const auto plain = test::runTask(f.source->capturePhoto(std::nullopt));
        QVERIFY(plain);
        QVERIFY(plain->startsWith(QDir(f.root.path()).absolutePath()));
        QCOMPARE(f.source->statusMessage(), "Photo saved: " + *plain);
        QCOMPARE(QImage(*plain).size(), QSize(160, 120));

        LiveViewTransformSnapshot turned;
        // One quarter turn swaps the sides, so the 160 by 120 frame has to be saved as 120 by 160.
        // The path must differ as well, or the second photo would have replaced the first.
        turned.quarterTurns = 1;
        const auto baked = test::runTask(f.source->capturePhoto(turned));
        QVERIFY(baked && *baked != *plain);
        QCOMPARE(QImage(*baked).size(), QSize(120, 160));
        QVERIFY(!f.source->isBusy());
        test::runTask(f.source->stop());
        QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
        QVERIFY(!f.source->isRunning() && !f.source->isLive());
        QVERIFY(f.source->previewImage().isNull());
    }

    void frozenFrameIsWhatThePhotoSaves() {
        Fixture f;
        QVERIFY(f.startSim(30));
        f.makeSource();
        test::runTask(f.source->start());
        QVERIFY(f.waitLiveWithPicture());
        test::runTask(f.source->setFrozen(true));
        QVERIFY(f.source->isFrozen());
        // QImage::cacheKey changes when an image is replaced or altered, so an equal key later
        // shows that the very same picture is still on display.
        const QImage shown = f.source->previewImage();
        // The bytes are copied out now because the client's latest frame moves on while the view
        // is frozen.
        const QByteArray frozenAt = *f.source->client()->latestJpeg();
        test::spinFor(200ms); // frames keep coming in
        // At 30 frames a second about six frames arrive in 200 ms. Without this check a stalled
        // stream would let the test pass without proving that the freeze holds anything back.
        QVERIFY(*f.source->client()->latestJpeg() != frozenAt);
        QCOMPARE(f.source->previewImage().cacheKey(), shown.cacheKey());
        const auto path = test::runTask(f.source->capturePhoto(std::nullopt));
        QVERIFY(path);
        QFile saved(*path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // A photo without a transform is the received JPEG byte for byte; decoding and encoding it
        // again would fail here.
        QCOMPARE(saved.readAll(), frozenAt);
        test::runTask(f.source->setFrozen(false));
        QVERIFY(!f.source->isFrozen());
        test::runTask(f.source->stop());
    }

    void recordingWithPauseAndSingleFlightStop() {
        Fixture f;
        QVERIFY(f.startSim(30));
        f.makeSource();
        test::runTask(f.source->start());
        QVERIFY(f.waitLiveWithPicture());
        test::runTask(f.source->startRecording());
        QVERIFY(f.source->isRecording());
        QCOMPARE(f.source->statusMessage(), QString("Recording… tap Stop when finished."));
        QCOMPARE(f.encoder->size, QSize(160, 120));
        test::spinFor(200ms);
        test::runTask(f.source->pauseRecording());
        QVERIFY(f.source->isRecordingPaused());
        QCOMPARE(f.source->statusMessage(), QString("Recording paused. Tap Record to resume."));
        // The same call that starts a recording resumes a paused one, so the pause must be ended
        // by this call and not by a separate one.
        test::runTask(f.source->startRecording()); // resumes
        QVERIFY(!f.source->isRecordingPaused());
        test::spinFor(200ms);

        // A user's stop and a second stop together: one save, one result.
        std::optional<QString> first, second;
        bool firstDone = false, secondDone = false;
        // The lambda is kept in a named variable because a coroutine reads its captures from the
        // lambda object. That object has to live until both calls are done, which the wait below
        // makes sure of.
        auto stopOnce = [&](std::optional<QString>& out, bool& done) -> QCoro::Task<> {
            out = co_await f.source->stopRecording();
            done = true;
        };
        auto a = stopOnce(first, firstDone);
        // The call has run up to its first suspension by now, so the saving state must already be
        // set. That is what lets the second stop join the save in progress instead of starting
        // another.
        QVERIFY(f.source->isSavingVideo());
        auto b = stopOnce(second, secondDone);
        QTRY_VERIFY(firstDone && secondDone);
        QVERIFY(first);
        QCOMPARE(second, first);
        QCOMPARE(f.encoder->finishes, 1);
        // Some 400 ms are recorded at 30 frames a second, about twelve frames. The bound of 3
        // leaves room for a slow machine.
        QVERIFY(f.encoder->frames > 3);
        QVERIFY(f.source->statusMessage().startsWith("Video saved ("));
        QVERIFY(f.source->statusMessage().endsWith(QString(" frames): ") + *first));
        QVERIFY(!f.source->isRecording() && !f.source->isSavingVideo() && !f.source->isBusy());
        QCOMPARE(f.source->recordingElapsed(), Micros(0));
        test::runTask(f.source->stop());
    }

    // The device drops during a recording: the file is finished first, then the
    // preview clears; the texts come in this order.
    void streamLossSavesTheRecordingFirst() {
        Fixture f;
        QVERIFY(f.startSim(30));
        f.makeSource();
        test::runTask(f.source->start());
        QVERIFY(f.waitLiveWithPicture());
        test::runTask(f.source->startRecording());
        test::spinFor(200ms);
        // The refusal is set before the drop, so that no reconnect can slip in between the two
        // commands.
        QVERIFY(f.sim->execute("refuse 1").startsWith("ok"));
        QVERIFY(f.sim->execute("drop").startsWith("ok"));
        QTRY_VERIFY(f.statusIndex("Video saved (") >= 0);
        const int lost = f.statuses.indexOf("Connection lost — finishing video save…");
        const int saving = f.statusIndex("Saving video…");
        QVERIFY(lost >= 0);
        // With lost known to be 0 or more, this chain also proves that the other two texts were
        // shown, because a missing one would be -1 and break the order.
        QVERIFY(lost < saving);
        QVERIFY(saving < f.statusIndex("Video saved ("));
        QCOMPARE(f.encoder->finishes, 1);
        QTRY_VERIFY(f.source->previewImage().isNull());
        QVERIFY(!f.source->isRecording());
        test::runTask(f.source->stop());
    }

    // The device drops while the recorder is still opening its file: the loss
    // finds no recording to save, so the recording must be saved as soon as it
    // is open instead of staying open with no stream.
    void streamLostWhileTheRecordingOpens() {
        Fixture f;
        QVERIFY(f.startSim(30));
        f.makeSource();
        test::runTask(f.source->start());
        QVERIFY(f.waitLiveWithPicture());
        // Set only now, after the stream is live, so that the half second of opening is there for
        // the loss to fall into.
        f.encoder->setupTakes = 500ms;
        bool started = false;
        // The lambda captures nothing and takes the source and the flag as parameters. Parameters
        // are kept in the coroutine's own frame, while the temporary lambda is gone at the end of
        // this statement.
        spawn(
            [](std::shared_ptr<IvroScopeCameraSource> source, bool& done) -> QCoro::Task<> {
                co_await source->startRecording();
                done = true;
            }(f.source, started),
            "start recording");
        // Setup has begun and is still sleeping, so the commands below hit the recording while it
        // opens.
        QTRY_COMPARE(f.encoder->setups, 1);
        QVERIFY(f.sim->execute("refuse 2").startsWith("ok"));
        QVERIFY(f.sim->execute("drop").startsWith("ok"));
        QTRY_VERIFY(!f.source->isLive());
        QTRY_VERIFY(started);
        QTRY_VERIFY(f.statusIndex("Video saved (") >= 0);
        const int recording = f.statuses.indexOf("Recording… tap Stop when finished.");
        // The last loss text is the one that counts, since one may already have been shown when
        // the stream went and the recording was not open yet.
        const int lost = f.statuses.lastIndexOf("Connection lost — finishing video save…");
        QVERIFY2(recording >= 0 && recording < lost && lost < f.statusIndex("Video saved ("),
                 qPrintable(f.statuses.join(" | ")));
        QVERIFY(!f.source->isRecording() && !f.source->isSavingVideo() && !f.source->isBusy());
        QCOMPARE(f.encoder->finishes, 1);
        test::runTask(f.source->stop());
    }

    // Without a frame a recording ends in a status text before the encoder is touched, and
    // stopping or taking a photo returns no path instead of failing.
    void recordingNeedsAFrame() {
        Fixture f;
        f.makeSource(1);
        test::runTask(f.source->startRecording());
        QCOMPARE(f.source->statusMessage(), QString("No frame available to start recording."));
        QVERIFY(!f.source->isRecording() && !f.source->isBusy());
        QCOMPARE(f.encoder->setups, 0);
        QCOMPARE(test::runTask(f.source->stopRecording()), std::nullopt);
        QCOMPARE(test::runTask(f.source->capturePhoto(std::nullopt)), std::nullopt);
    }

    // Never reached since start: the Wi-Fi settings are suggested.
    void unreachableScopeSuggestsWifiSettings() {
        Fixture f;
        // Listening and closing again yields a port on which nobody answers, so the connection
        // attempt fails at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        f.makeSource(port);
        test::runTask(f.source->start());
        QTRY_VERIFY(f.source->suggestOpenWifiSettings());
        QVERIFY(f.source->statusMessage().startsWith("Connect failed: "));
        test::runTask(f.source->stop());
    }

    // stop() finishes while start() still waits for the stream's headers: the
    // start that comes back afterwards must not bring the shutter client up.
    void stopWhileTheStreamHeadersAreAwaited() {
        QTcpServer silentStream, shutter;
        QList<QTcpSocket*> held;
        int shutterConnections = 0;
        QObject::connect(&silentStream, &QTcpServer::newConnection, [&] {
            // The sockets are accepted and kept open but never written to, which leaves start()
            // waiting for headers.
            while (auto* s = silentStream.nextPendingConnection())
                held << s;
        });
        QObject::connect(&shutter, &QTcpServer::newConnection, [&] {
            while (auto* s = shutter.nextPendingConnection()) {
                ++shutterConnections;
                s->deleteLater();
            }
        });
        QVERIFY(silentStream.listen(QHostAddress::LocalHost));
        QVERIFY(shutter.listen(QHostAddress::LocalHost));
        Fixture f;
        // The shutter port really listens, so a shutter client that came up by mistake would
        // connect and be counted.
        f.shutterPort = shutter.serverPort();
        f.makeSource(silentStream.serverPort());
        bool started = false;
        spawn(
            [](std::shared_ptr<IvroScopeCameraSource> source, bool& done) -> QCoro::Task<> {
                co_await source->start();
                done = true;
            }(f.source, started),
            "start");
        // One held connection and an unfinished start show that the source is waiting for the
        // reply at the moment stop() is called.
        QTRY_COMPARE(held.size(), 1);
        QVERIFY(!started);
        test::runTask(f.source->stop());
        QTRY_VERIFY(started);
        test::spinFor(600ms); // three of the shutter client's reconnect delays
        QVERIFY(!f.source->shutterClient()->isRunning());
        QCOMPARE(shutterConnections, 0);
        QVERIFY(!f.source->isRunning() && !f.source->isBusy());
        QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
    }

    void shutterPressesReachTheSource() {
        Fixture f;
        QVERIFY(f.startSim());
        f.makeSource();
        int presses = 0;
        QObject::connect(f.source.get(), &IvroScopeCameraSource::hardwareShutterPressed, [&] { ++presses; });
        test::runTask(f.source->start());
        QTRY_VERIFY(f.source->shutterClient()->isConnected());
        // The scope presses for the connections it has taken in, which may be a
        // turn after ours is up.
        QTRY_COMPARE(test::counterValue(f.sim->execute("counters"), "shutter_clients"), 1);
        QVERIFY(f.sim->execute("press").startsWith("ok"));
        QTRY_COMPARE(presses, 1);
        test::runTask(f.source->stop());
    }

    void noObserverAfterDispose() {
        Fixture f;
        QVERIFY(f.startSim(30));
        f.makeSource();
        test::runTask(f.source->start());
        QVERIFY(f.waitLiveWithPicture());
        test::runTask(f.source->startRecording());
        f.source->dispose();
        // Taken after dispose(), so a notification sent by dispose() itself is not counted against
        // the source.
        const int seen = f.notifications;
        // A QPointer turns null when its object is deleted, which shows that the still open
        // recording does not keep the source alive for good.
        QPointer<QObject> watch(f.source.get());
        f.source.reset();
        test::spinFor(300ms);
        // Deletions asked for with deleteLater are delivered here by hand, so the last check does
        // not depend on when an event loop gets to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.notifications, seen);
        QTRY_COMPARE(f.encoder->finishes, 1); // the open recording is finished, not lost
        QVERIFY(!watch);
    }
};

QTEST_MAIN(TestIvroScopeCameraSource)
#include "tst_ivro_scope_camera_source.moc"
