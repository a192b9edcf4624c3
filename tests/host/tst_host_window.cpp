// ctest-label: ui
#include "core/media/rgba_mp4_encoder.h"
#include "core/media/video_save_tracker.h"
#include "host_window.h"
#include "mp4_probe.h"
#include "testlib/test_support.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>

using namespace ivro;

namespace {

// Stands in for an app widget that still talks to the host while it is destroyed.
class MessengerUser : public QWidget {
public:
    MessengerUser(QWidget* parent, BinaryMessenger* messenger, bool* messengerAliveAtDeath)
        : QWidget(parent), _messenger(messenger), _alive(messengerAliveAtDeath) {}
    ~MessengerUser() override { *_alive = !_messenger.isNull(); }

private:
    QPointer<BinaryMessenger> _messenger;
    bool* _alive;
};

} // namespace

class TestHostWindow : public QObject {
    Q_OBJECT
private slots:
    void opensHiddenAtItsPlaceWithItsServices() {
        HostWindow window;
        QVERIFY(window.createWindow());
        QVERIFY(window.windowHandle());
        QVERIFY(!window.isVisible());
        QCOMPARE(window.windowTitle(), QString("ivro_view"));
        QCOMPARE(window.pos(), QPoint(10, 10));
        QCOMPARE(window.size(), QSize(1280, 720));
        QVERIFY(window.services().messenger);
        QCOMPARE(window.services().messenger, window.messenger());
    }

    // The window opens where it was left, unless no screen shows its title bar
    // any more; a size larger than the screen is cut to the screen.
    void opensWhereItWasLeft_data() {
        QTest::addColumn<QRect>("left");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QRect>("opened");
        const QRect defaults(HostWindow::kOrigin, HostWindow::kSize);
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QTest::newRow("never left") << QRect() << false << defaults;
        QTest::newRow("moved and resized") << QRect(40, 30, 500, 300) << false << QRect(40, 30, 500, 300);
        QTest::newRow("maximized") << QRect(40, 30, 500, 300) << true << QRect(40, 30, 500, 300);
        QTest::newRow("on a monitor now gone") << QRect(20000, 50, 500, 300) << true << defaults;
        QTest::newRow("title bar above the screen") << QRect(40, -400, 500, 300) << false << defaults;
        QTest::newRow("larger than the screen") << QRect(0, 0, screen.width() + 500, screen.height() + 500)
                                                << false << QRect(QPoint(0, 0), screen);
    }
    void opensWhereItWasLeft() {
        QFETCH(QRect, left);
        QFETCH(bool, maximized);
        QFETCH(QRect, opened);
        auto settings = std::make_shared<AppSettings>();
        if (left.isValid())
            settings->setWindowPlacement({left, maximized});
        HostWindow window(settings);
        QCOMPARE(window.services().settings, settings);
        QVERIFY(window.createWindow());
        QCOMPARE(QRect(window.pos(), window.size()), opened);
        window.showAsLeft();
        QCOMPARE(window.isMaximized(), maximized && opened == left);
    }

    // Closing stores the window's normal place and whether it was maximized.
    void closingRemembersThePlace() {
        auto settings = std::make_shared<AppSettings>();
        HostWindow window(settings);
        QVERIFY(window.createWindow());
        window.show();
        window.move(60, 70);
        window.resize(640, 400);
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        QVERIFY(window.close());
        const WindowPlacement expected{QRect(60, 70, 640, 400), true};
        QCOMPARE(settings->windowPlacement(), std::optional<WindowPlacement>(expected));
    }

    // Another start asks for the window: it leaves the task bar and comes up.
    void bringToFrontRestoresAMinimizedWindow() {
        HostWindow window;
        QVERIFY(window.createWindow());
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        window.bringToFront();
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    void appWidgetsGoBeforeTheMessenger() {
        bool messengerAlive = false;
        {
            HostWindow window;
            QVERIFY(window.createWindow());
            new MessengerUser(&window, window.messenger(), &messengerAlive);
        }
        QVERIFY(messengerAlive);
    }

    // The user closes the window while a recording is open: the file is finalized
    // before anything else goes, and the app's later calls fail instead of hanging.
    void closingDuringARecordingLeavesAPlayableFile_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("window closed") << false;
        QTest::newRow("window destroyed") << true;
    }
    void closingDuringARecordingLeavesAPlayableFile() {
        QFETCH(bool, destroy);
        QTemporaryDir dir;
        const QString path = dir.filePath("recording.mp4");
        auto window = std::make_unique<HostWindow>();
        QVERIFY(window->createWindow());
        window->show();
        const auto encoder = RgbaMp4Encoder::platform(window->messenger());
        test::runTask(encoder->setup(320, 240, 14, 2500000, path));
        for (int i = 0; i < 5; ++i)
            test::runTask(encoder->appendVideoFrame(test::quadrantFrame(320, 240)));

        if (destroy)
            window.reset();
        else
            window->close();

        const test::FfmpegCheck check = test::decodeWithFfmpeg(path);
        QCOMPARE(check.output, QString());
        QCOMPARE(check.exitCode, 0);
        QCOMPARE(test::probeMp4(path).frames(), 5);
        if (window) {
            const auto outcome = test::runTask(captureOutcome(encoder->finish()));
            QVERIFY(!outcome.ok());
        }
    }

    // A recording is being saved when the user closes the window: its frames are
    // still on their way, so the window stays (and the encoder service with it)
    // until the save has ended, then closes by itself.
    void closeWaitsForASaveInProgress() {
        QTemporaryDir dir;
        const QString path = dir.filePath("saving.mp4");
        HostWindow window;
        QVERIFY(window.createWindow());
        window.show();
        const auto encoder = RgbaMp4Encoder::platform(window.messenger());
        test::runTask(encoder->setup(320, 240, 14, 2500000, path));
        auto saving = std::make_optional<VideoSaveTracker::Hold>();
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(window.encoderService());
        for (int i = 0; i < 3; ++i)
            test::runTask(encoder->appendVideoFrame(test::quadrantFrame(320, 240)));
        test::runTask(encoder->finish());
        saving.reset();
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!window.encoderService());
        QCOMPARE(test::probeMp4(path).frames(), 3);
    }
};

QTEST_MAIN(TestHostWindow)
#include "tst_host_window.moc"
