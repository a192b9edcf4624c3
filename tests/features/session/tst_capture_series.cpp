// ctest-label: ui
#include "core/media/photo_format.h"
#include "core/media/photo_series_video.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"
#include "features/chrome/chrome_halo_button.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_square_button.h"
#include "features/session/burst_run.h"
#include "features/session/capture_series_panel.h"
#include "features/session/connect_session_screen.h"
#include "features/session/session_screen_parts.h"
#include "features/session/time_lapse_run.h"
#include "features/shell/app_shell.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/page_stack.h"
#include "features/shell/shell_navigation.h"
#include "testlib/session_source_double.h"
#include "testlib/test_support.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace ivro;
using namespace ivro::test;
using namespace std::chrono_literals;

namespace {

// A picture that is frame `n` of a camera: each number its own pixels.
QImage frame(int n) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 47) % 360, 200, 60 + (n * 13) % 180));
    return image;
}

// An encoder that only counts what it is given.
struct CountingEncoder : RgbaMp4Encoder {
    int fps = 0, frames = 0, finishes = 0;
    QSize size;
    RecordingFacts facts;
    void setRecordingFacts(RecordingFacts given) override { facts = std::move(given); }
    QCoro::Task<> setup(int width, int height, int framesPerSecond, int, QString path,
                        VideoFrameFormat) override {
        size = QSize(width, height);
        fps = framesPerSecond;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("mp4");
        co_return;
    }
    QCoro::Task<> appendVideoFrame(QByteArray, std::optional<Micros>) override {
        ++frames;
        co_return;
    }
    QCoro::Task<> finish(std::optional<Micros>) override {
        ++finishes;
        co_return;
    }
};

// The capture folders, clock and encoder of a run, and a photo path that writes
// the source's current picture as the photo path does (a reserved time-stamp
// name, then the bytes), or fails as a full disk makes it.
struct Rig {
    QTemporaryDir dir;
    // 10:00:00 local time, so the names are the same in every time zone.
    FakeClock clock{
        WallTime(std::chrono::milliseconds(QDateTime(QDate(2027, 1, 2), QTime(10, 0)).toMSecsSinceEpoch()))};
    std::shared_ptr<SessionSourceDouble> source = makeShared<SessionSourceDouble>();
    std::shared_ptr<CountingEncoder> encoder = std::make_shared<CountingEncoder>();
    bool diskFull = false;
    int shots = 0;

    Rig() {
        source->live = source->running = true;
        source->picture = frame(0);
    }
    MediaCapturePaths paths() {
        MediaCapturePaths::Providers providers;
        providers.baseFolder = [root = dir.path()] { return root; };
        providers.clock = &clock;
        return MediaCapturePaths(providers);
    }
    CaptureSeriesServices services() {
        return {paths(), &clock, [this] { return encoder; }, QStringLiteral("Wi-Fi camera 192.168.10.123")};
    }
    ShootPhoto shoot() {
        return [this] { return _shoot(); };
    }
    QString photosFolder() { return runTask(paths().directory(MediaCapturePaths::kPhotos)); }
    QStringList photoNames() { return QDir(photosFolder()).entryList(QDir::Files, QDir::Name); }

private:
    QCoro::Task<std::optional<QString>> _shoot() {
        ++shots;
        if (diskFull) {
            source->status = QStringLiteral("Photo failed: No space left on device");
            co_return std::nullopt;
        }
        auto reserving = paths().newCaptureFile(MediaCapturePaths::kPhotos, QStringLiteral(".jpg"));
        const QString path = co_await std::move(reserving);
        source->picture.save(path, "JPEG", 95);
        co_return path;
    }
};

} // namespace

class TestCaptureSeries : public QObject {
    Q_OBJECT

private slots:
    // Shots on the steady clock, named as a series after the start's time stamp;
    // a stream lost in the middle leaves its shots missed (counted, never faked,
    // their numbers left free) and the run goes on when the picture is back; the
    // end makes the video of the shots taken at the chosen rate.
    void aTimeLapseGoesOnThroughAStreamLoss() {
        Rig rig;
        TimeLapseRun run(rig.source, rig.services(), rig.shoot());
        QSignalSpy messages(&run, &TimeLapseRun::message);
        TimeLapseRequest request;
        request.plan.interval = 2s;
        request.plan.count = 6;
        request.videoFramesPerSecond = 24;
        const WallTime startedAt = rig.clock.now();
        QCOMPARE(run.start(request), std::nullopt);
        QTRY_COMPARE(run.shots().size(), 1);
        QVERIFY(run.running());
        QCOMPARE(run.statusText(), QStringLiteral("1 of 6 · next in 0:02"));

        const auto step = [&](bool live) {
            rig.source->live = live;
            rig.clock.advance(2s);
            run.poll();
        };
        step(true);
        QTRY_COMPARE(run.shots().size(), 2);
        step(false);
        step(false);
        QCOMPARE(run.missed(), 2);
        QCOMPARE(run.statusText(), QStringLiteral("2 of 6 · 2 missed · next in 0:02"));
        step(true);
        QTRY_COMPARE(run.shots().size(), 3);
        step(true);
        QTRY_VERIFY(!run.running());
        QCOMPARE(run.shots().size(), 4);
        QCOMPARE(rig.shots, 4);
        QCOMPARE(rig.photoNames(), QStringList({"20270102-100000_0001.jpg", "20270102-100000_0002.jpg",
                                                "20270102-100000_0005.jpg", "20270102-100000_0006.jpg"}));
        QCOMPARE(messages.first().first().toString(),
                 QStringLiteral("Time-lapse done — 4 shots kept, 2 missed"));
        QTRY_COMPARE(rig.encoder->finishes, 1);
        QCOMPARE(rig.encoder->frames, 4);
        QCOMPARE(rig.encoder->fps, 24);
        QCOMPARE(rig.encoder->size, QSize(64, 48));
        // The video says when the series began and from which device.
        QCOMPARE(rig.encoder->facts.created, std::optional<WallTime>(startedAt));
        QCOMPARE(rig.encoder->facts.device, QStringLiteral("Wi-Fi camera 192.168.10.123"));
        QTRY_VERIFY(!run.makingVideo());
        QVERIFY(run.lastVideo().endsWith(".mp4"));
        QVERIFY(QFile::exists(run.lastVideo()));
    }

    // A shot the source could take and did not (a full disk) stops the run with
    // the reason; the shots before stay, no video is made of a broken run, and no
    // more shots are tried.
    void aWriteFailureStopsTheRunAndKeepsItsShots() {
        Rig rig;
        TimeLapseRun run(rig.source, rig.services(), rig.shoot());
        QSignalSpy messages(&run, &TimeLapseRun::message);
        TimeLapseRequest request;
        request.plan.interval = 1s;
        request.plan.end = TimeLapsePlan::End::untilStopped;
        QCOMPARE(run.start(request), std::nullopt);
        rig.clock.advance(1s);
        run.poll();
        QTRY_COMPARE(run.shots().size(), 2);
        rig.diskFull = true;
        rig.clock.advance(1s);
        run.poll();
        QTRY_VERIFY(!run.running());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(),
                 QStringLiteral(
                     "Time-lapse stopped: Photo failed: No space left on device — 2 shots kept, 1 missed"));
        rig.clock.advance(1s);
        run.poll();
        QCOMPARE(rig.shots, 3);
        QCOMPARE(rig.photoNames().size(), 2);
        QCOMPARE(rig.encoder->frames, 0);
    }

    // Stop ends a run; a shot in flight is waited for, so the video has every shot.
    // An interval shorter than the camera's frames is refused before anything runs.
    void stopWaitsForTheShotInFlightAndShortIntervalsAreRefused() {
        Rig rig;
        // Frames every 3 s, as a slow snapshot camera sends them.
        TimeLapseRun slow(rig.source, rig.services(), rig.shoot());
        for (int i = 1; i <= 4; ++i) {
            rig.clock.advance(3s);
            rig.source->showPicture(frame(i));
        }
        TimeLapseRequest request;
        request.plan.interval = 2s;
        QCOMPARE(slow.start(request).value_or(QString()),
                 QStringLiteral("The camera sends a new picture only every 3.0 s: choose a longer interval"));
        QVERIFY(!slow.running());
        QCOMPARE(rig.shots, 0);

        // The screen's photo path: each photo runs until the source ends it.
        TimeLapseRun run(rig.source, rig.services(),
                         [source = rig.source] { return source->capturePhoto({}); });
        request.plan.interval = 5s;
        QCOMPARE(run.start(request), std::nullopt);
        QCOMPARE(rig.source->photosRunning(), 1);
        run.stop();
        QVERIFY(run.running());
        const QString path = rig.photosFolder() + "/20270102-100012.jpg";
        frame(7).save(path, "JPEG");
        rig.source->finishPhoto(path);
        QTRY_VERIFY(!run.running());
        QCOMPARE(run.shots(), QStringList(rig.photosFolder() + "/20270102-100012_0001.jpg"));
        QTRY_COMPARE(rig.encoder->finishes, 1);
        QCOMPARE(rig.encoder->frames, 1);
    }

    // A burst keeps one photo per frame: the same frame sent again is taken, found
    // the same and let go; each new frame gives the next photo.
    void aBurstTakesEveryFrameOnce() {
        Rig rig;
        BurstRun burst(rig.source, rig.services(), rig.shoot());
        QSignalSpy messages(&burst, &BurstRun::message);
        QCOMPARE(burst.start(3), std::nullopt);
        QTRY_COMPARE(burst.shots().size(), 1);
        QCOMPARE(burst.statusText(), QStringLiteral("Burst 1 of 3"));
        QTRY_VERIFY(burst.waitingForFrame());
        rig.source->showPicture(frame(0)); // the same frame again
        QTRY_COMPARE(rig.shots, 2);
        for (int n = 1; n <= 2; ++n) {
            QTRY_VERIFY(burst.waitingForFrame());
            QCOMPARE(burst.shots().size(), n);
            QCOMPARE(rig.photoNames().size(), n);
            rig.source->showPicture(frame(n));
            QTRY_COMPARE(burst.shots().size(), n + 1);
        }
        QTRY_VERIFY(!burst.running());
        QCOMPARE(messages.last().first().toString(), QStringLiteral("Burst saved: 3 photos"));
        QCOMPARE(rig.photoNames(), QStringList({"20270102-100000_0001.jpg", "20270102-100000_0002.jpg",
                                                "20270102-100000_0003.jpg"}));
        // Three different pictures.
        QSet<QRgb> colours;
        for (const QString& shot : burst.shots())
            colours.insert(decodePhotoFileOrNull(shot).pixel(10, 10));
        QCOMPARE(colours.size(), 3);
    }

    // A frozen picture has no new frames: one photo, and the burst says so. A
    // camera that stops sending, or sends one frame again and again, ends the
    // burst with what it has.
    void aBurstWithoutNewFramesEndsWithWhatItHas_data() {
        QTest::addColumn<bool>("frozen");
        QTest::addColumn<bool>("repeating");
        QTest::addColumn<QString>("said");
        QTest::newRow("frozen") << true << false
                                << "The picture is frozen: one photo taken, no new frames for a burst";
        QTest::newRow("no frames") << false << false
                                   << "The camera sent no new picture: burst ended (1 of 5 taken)";
        QTest::newRow("one frame again and again")
            << false << true << "The camera keeps sending the same picture: burst ended (1 of 5 taken)";
    }
    void aBurstWithoutNewFramesEndsWithWhatItHas() {
        QFETCH(bool, frozen);
        QFETCH(bool, repeating);
        QFETCH(QString, said);
        Rig rig;
        rig.source->frozen = frozen;
        BurstRun burst(rig.source, rig.services(), rig.shoot());
        burst.setFrameTimeout(repeating ? 20000 : 300);
        QSignalSpy messages(&burst, &BurstRun::message);
        QCOMPARE(burst.start(5), std::nullopt);
        for (int shots = 1; repeating; ++shots) {
            // Once the one before is let go, the same frame comes again.
            QTRY_VERIFY(burst.waitingForFrame() || !burst.running());
            if (!burst.running())
                break;
            QCOMPARE(rig.shots, shots);
            QVERIFY(shots <= 11);
            rig.source->showPicture(frame(0));
            QTRY_VERIFY(rig.shots == shots + 1);
        }
        QTRY_VERIFY(!burst.running());
        QCOMPARE(burst.shots().size(), 1);
        QCOMPARE(rig.photoNames().size(), 1);
        // Ten repeats in a row were taken and let go before it gave up.
        QCOMPARE(rig.shots, repeating ? 11 : 1);
        QCOMPARE(messages.last().first().toString(), said);
    }

    // Through the real widgets: the panel opens from its button, takes its
    // choices, starts; the capture bar says how far the run is, the gallery and
    // the way back are closed meanwhile, and closing the window stops the run,
    // waits for the shot in flight, and makes the video.
    void theTimeLapseOnTheScreen() {
        Rig rig;
        auto settings = std::make_shared<AppSettings>();
        auto app = std::make_shared<AppContext>();
        app->connectPage = [&](ConnectionMethod m) -> QWidget* {
            ConnectSessionOptions options;
            options.method = m;
            options.source = {rig.source, {}, QStringLiteral("127.0.0.1"), false};
            options.settings = settings;
            options.series = rig.services();
            return new ConnectSessionScreen(std::move(options));
        };
        QWidget window;
        auto* shell = new AppShell(app, &window);
        window.resize(1280, 720);
        shell->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ShellNavigation::pushConnect(shell->navigator()->top(), ConnectionMethod::wifi);
        auto* screen = qobject_cast<ConnectSessionScreen*>(shell->navigator()->top());
        QVERIFY(screen);
        rig.source->set(true);
        QTRY_VERIFY(showsLive(screen));

        auto* open = part<ChromeHaloButton>(screen, "seriesButton");
        QTRY_VERIFY(open->isVisible());
        auto* panel = part(screen, "seriesPanel");
        QVERIFY(!panel->isVisible());
        open->click();
        QTRY_VERIFY(panel->isVisible());
        // Every field can be told apart by a screen reader, labelled row or not.
        for (QWidget* field : panel->findChildren<QWidget*>())
            if (qobject_cast<QSpinBox*>(field) || qobject_cast<QComboBox*>(field))
                QVERIFY2(!QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name).isEmpty(),
                         qPrintable(field->objectName()));
        part<QSpinBox>(panel, "seriesInterval")->setValue(2);
        part<QComboBox>(panel, "seriesIntervalUnit")->setCurrentIndex(1); // minutes
        part<QSpinBox>(panel, "seriesCount")->setValue(3);
        part<QSpinBox>(panel, "seriesVideoFps")->setValue(15);
        part<QPushButton>(panel, "seriesStart")->click();
        QCOMPARE(rig.source->photosRunning(), 1);

        auto* status = part<QLabel>(shell->captureBar(), "seriesStatus");
        QTRY_VERIFY(status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("0 of 3 · next in 2:00"));
        QVERIFY(!part<ChromeSquareButton>(shell->captureBar(), "galleryButton")->isEnabled());
        QVERIFY(screen->property(PageNavigator::refusesBackProperty).toBool());
        QCOMPARE(settings->captureSeries().intervalSeconds, std::optional<int>(120));
        QCOMPARE(settings->captureSeries().count, std::optional<int>(3));

        // The picture is lost: the run goes on, and its Stop stays at hand.
        rig.source->set(false);
        QTRY_VERIFY(!showsLive(screen));
        QVERIFY(part<QPushButton>(panel, "seriesStop")->isVisible());
        QVERIFY(part<QPushButton>(panel, "seriesStop")->isEnabled());

        // Closing waits for the shot in flight, then goes; the video follows.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        const QString path = rig.photosFolder() + "/20270102-100000.jpg";
        frame(3).save(path, "JPEG");
        rig.source->finishPhoto(path);
        QTRY_VERIFY(!window.isVisible());
        QTRY_COMPARE(rig.encoder->finishes, 1);
        QCOMPARE(rig.encoder->frames, 1);
        QCOMPARE(rig.encoder->fps, 15);
        QVERIFY(QFile::exists(rig.photosFolder() + "/20270102-100000_0001.jpg"));
    }
};

QTEST_MAIN(TestCaptureSeries)
#include "tst_capture_series.moc"
