// ctest-label: ui
#include "core/camera/usb_camera_source.h"
#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"
#include "fake_usb_camera.h"
#include "features/camera/live_view_tools_bar.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/camera/recording_status_badge.h"
#include "features/chrome/chrome_action_button.h"
#include "features/chrome/chrome_back_button.h"
#include "features/chrome/chrome_halo_button.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"
#include "features/session/connect_session_screen.h"
#include "features/session/live_session_page.h"
#include "features/session/photo_format_toggle.h"
#include "features/session/session_screen_parts.h"
#include "features/session/video_quality_toggle.h"
#include "features/shell/app_shell.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/page_stack.h"
#include "features/shell/shell_navigation.h"
#include "features/shell/source_choice_screen.h"
#include "features/shell/video_saving_overlay.h"
#include "testlib/accessibility_walk.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/session_source_double.h"
#include "testlib/test_support.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace ivro;
using namespace ivro::test;
using ivro::test::SessionSourceDouble;

Q_DECLARE_METATYPE(ConnectionMethod)

namespace {

// Opens the system's Wi-Fi settings in name only.
struct FakeWifiSettingsOpener : WifiSettingsOpener {
    bool answer = false;
    int calls = 0;
    QCoro::Task<bool> openWifiSettings() override {
        ++calls;
        co_return answer;
    }
    QString failedHint() const override {
        return QStringLiteral("Open the Wi-Fi settings of this computer.");
    }
};

// A shell whose connect page runs on a source double, opened from the source choice.
struct Session {
    std::shared_ptr<SessionSourceDouble> source = makeShared<SessionSourceDouble>();
    std::shared_ptr<RecordingQualitySetting> quality;
    std::shared_ptr<FakeWifiSettingsOpener> opener = std::make_shared<FakeWifiSettingsOpener>();
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<PhotoFormatSetting> photoFormat = std::make_shared<PhotoFormatSetting>();
    FakeClock clock{WallTime{} + std::chrono::seconds(1'772'874'902)}; // 2026-03-07 09:15:02 UTC
    std::unique_ptr<AppShell> shell;
    QPointer<ConnectSessionScreen> screen;

    explicit Session(
        ConnectionMethod method = ConnectionMethod::ivroScope, QSize window = {1280, 720},
        std::shared_ptr<RecordingQualitySetting> setting = std::make_shared<RecordingQualitySetting>(),
        std::shared_ptr<AppSettings> kept = std::make_shared<AppSettings>())
        : quality(std::move(setting)), settings(std::move(kept)) {
        auto app = std::make_shared<AppContext>();
        app->connectPage = [this](ConnectionMethod m) -> QWidget* {
            ConnectSessionOptions options;
            options.method = m;
            options.source = {source, {}, QStringLiteral("192.168.5.1"), m != ConnectionMethod::usb};
            options.recordingQuality = quality;
            options.wifiSettings = opener;
            options.settings = settings;
            options.photoFormat = photoFormat;
            options.clock = &clock;
            return new ConnectSessionScreen(std::move(options));
        };
        shell = std::make_unique<AppShell>(app);
        shell->resize(window);
        shell->show();
        ShellNavigation::pushConnect(shell->navigator()->top(), method);
        screen = qobject_cast<ConnectSessionScreen*>(shell->navigator()->top());
        settle();
    }
    ~Session() {
        // Photos still running end as failures, as a closing source's would.
        for (int i = 0; i < 4 && source->photosRunning() > 0; ++i) {
            source->finishPhoto(std::nullopt);
            settle();
        }
        shell.reset();
        QCoreApplication::processEvents();
    }
    static void settle() {
        // A saved photo is finished (its facts written) on the thread pool.
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }
    LiveCaptureController& controller() { return *shell->controller(); }
    void goLive() {
        source->running = true;
        source->set(true);
        settle();
    }
    QString snack() const {
        ChromeSnackBar* bar = ChromeSnackBar::of(screen, false);
        return bar ? bar->message() : QString();
    }
};

// Moves the session's shell into `window`, a top-level window as the host's is.
void inWindow(Session& s, QWidget& window) {
    s.shell->setParent(&window);
    window.resize(1280, 720);
    s.shell->resize(window.size());
    s.shell->show();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Session::settle();
}

} // namespace

class TestConnectSessionScreen : public QObject {
    Q_OBJECT

private slots:
    // The source choice's buttons open a session page that attaches itself to the
    // shell, and a Wi-Fi method starts its source once the page has been shown.
    void choosingAMethodOpensASessionThatConnects() {
        Session s(ConnectionMethod::wifi);
        QVERIFY(s.screen);
        QCOMPARE(s.controller().host(), static_cast<LiveCaptureHost*>(s.screen.data()));
        QTRY_COMPARE(s.source->starts, 1);
        QVERIFY(part(s.screen, "instructionsPage")->isVisible());
        s.goLive();
        QVERIFY(showsLive(s.screen));
        QVERIFY(part<LiveViewTransformLayer>(s.screen)->isVisible());
        QVERIFY(!part(s.screen, "instructionsPage")->isVisible());
    }

    void usbWaitsForConnect() {
        Session s(ConnectionMethod::usb);
        Session::settle();
        QCOMPARE(s.source->starts, 0);
    }

    // Presses while a photo runs, or while the source cannot take one, collapse
    // into one pending photo. It is served when the running one ends, or on the
    // first change after which the source can take it: going live before the
    // first frame is not enough, and the press is never forgotten.
    void takePhoto_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("capturable");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("startedAtOnce");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("log");
        QTest::newRow("ready, one press") << true << false << true << 1 << 1 << false << "";
        QTest::newRow("ready, five presses")
            << true << false << true << 5 << 1 << true << "[ConnectSession] takePhoto queued (in flight)";
        QTest::newRow("busy") << true << true << true << 1 << 0 << true
                              << "[ConnectSession] takePhoto deferred (not ready)";
        QTest::newRow("cannot capture")
            << true << false << false << 3 << 0 << true << "[ConnectSession] takePhoto deferred (not ready)";
        QTest::newRow("press while connecting → photo on first capturable change")
            << false << false << false << 2 << 0 << true << "[ConnectSession] takePhoto deferred (not ready)";
    }
    void takePhoto() {
        QFETCH(bool, live);
        QFETCH(bool, busy);
        QFETCH(bool, capturable);
        QFETCH(int, presses);
        QFETCH(int, startedAtOnce);
        QFETCH(bool, queued);
        QFETCH(QString, log);
        test::LogCapture logs;
        Session s;
        if (live)
            s.goLive();
        s.source->busy = busy;
        s.source->capturable = capturable;
        for (int i = 0; i < presses; ++i)
            spawn(s.screen->takePhoto(), "press");
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), startedAtOnce);
        QCOMPARE(s.screen->photoRequests().pending(), queued);
        QVERIFY(logs.mentions(
            QStringLiteral("[ConnectSession] takePhoto (busy=%1, canCapture=%2, live=%3, "
                           "recording=false, inFlight=false)")
                .arg(busy ? "true" : "false", capturable ? "true" : "false", live ? "true" : "false")));
        if (!log.isEmpty())
            QVERIFY(logs.mentions(log));

        if (startedAtOnce == 1) {
            // Readiness does not start a second photo beside the running one.
            s.source->changed();
            Session::settle();
            QCOMPARE(s.source->photoRequests.size(), 1);
            // The running photo ends: exactly one more follows when one was pending.
            s.source->finishPhoto(QStringLiteral("/nowhere/photo-1.jpg"));
            Session::settle();
            QCOMPARE(s.source->photoRequests.size(), queued ? 2 : 1);
            QCOMPARE(s.snack(), QStringLiteral("Photo saved"));
            s.source->finishPhoto(QStringLiteral("/nowhere/photo-2.jpg"));
            Session::settle();
            QCOMPARE(s.source->photoRequests.size(), queued ? 2 : 1);
            QVERIFY(!s.screen->photoRequests().pending());
            QVERIFY(!s.screen->photoRequests().inFlight());
            return;
        }
        // The wait is said, not silent.
        QCOMPARE(s.snack(), QStringLiteral("The photo follows once the camera is ready"));
        // Live again but still without a frame: the photo keeps waiting.
        s.source->set(true);
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), 0);
        QVERIFY(s.screen->photoRequests().pending());
        // The first change after which it can capture serves it, once.
        s.source->busy = false;
        s.source->capturable = true;
        s.source->changed();
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), 1);
        QVERIFY(!s.screen->photoRequests().pending());
        s.source->changed();
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), 1);
    }

    // press while saving → photo after the save: the video's save ends and the
    // photo is taken of the picture then, not at the next reconnect.
    void pressWhileSavingGivesPhotoAfterTheSave() {
        Session s;
        s.goLive();
        s.source->holdVideoSave = true;
        spawn(s.screen->startRecord(), "record");
        Session::settle();
        // The video names the session's device.
        QCOMPARE(s.source->recordingDevice(), QStringLiteral("Wi-Fi scope (HTTP) 192.168.5.1"));
        spawn(s.screen->stopRecord(), "stop");
        Session::settle();
        QVERIFY(s.source->isSavingVideo());
        spawn(s.screen->takePhoto(), "press");
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), 0);
        QVERIFY(s.screen->photoRequests().pending());
        QCOMPARE(s.snack(), QStringLiteral("The photo follows once the video is saved"));
        s.source->finishVideoSave();
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), 1);
        s.source->finishPhoto(QStringLiteral("/nowhere/after-save.jpg"));
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), 1);
    }

    // Each tool's tooltip shows its words: the column's transparent panel does not
    // reach into the tooltip and paint it over.
    void toolsTooltipsAreReadable() {
        Session s;
        s.goLive();
        const QList<ChromeSquareButton*> tools =
            part<LiveViewToolsBar>(s.screen)->findChildren<ChromeSquareButton*>();
        QCOMPARE(tools.size(), 9);
        for (ChromeSquareButton* tool : tools) {
            const QImage tip = shownTooltip(tool);
            QVERIFY2(!tip.isNull(), qPrintable(tool->toolTip()));
            QVERIFY2(!isOneFlatColour(tip), qPrintable(tool->toolTip()));
        }
    }

    // What assistive technology reads of each screen: every control has a name
    // and the role and actions of what it is, toggles say whether they are on,
    // messages and the recording badge are in the tree.
    void accessibilityTree_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("press");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("checked");
        const int button = QAccessible::Button;
        // A button that stays on or off reads as a check box.
        const int toggle = QAccessible::CheckBox;
        QTest::newRow("source choice: USB") << "source choice"
                                            << "USB" << button << true << false << false;
        QTest::newRow("source choice: Wi-Fi") << "source choice"
                                              << "Wi-Fi" << button << true << false << false;
        QTest::newRow("instructions: Back") << "instructions"
                                            << "Back" << button << true << false << false;
        QTest::newRow("live: Gallery") << "live"
                                       << "Gallery" << button << true << false << false;
        QTest::newRow("live: Photo") << "live"
                                     << "Photo" << button << true << false << false;
        QTest::newRow("live: Video") << "live"
                                     << "Video" << button << true << false << false;
        QTest::newRow("live: Rotate") << "live"
                                      << "Rotate clockwise" << button << true << false << false;
        QTest::newRow("live: Flip off") << "live"
                                        << "Flip horizontal" << toggle << true << true << false;
        QTest::newRow("live: Flip on") << "flipped"
                                       << "Flip horizontal" << toggle << true << true << true;
        QTest::newRow("live: Cover") << "live"
                                     << "Cover region" << toggle << true << true << false;
        QTest::newRow("live: Freeze") << "live"
                                      << "Freeze frame" << toggle << true << true << false;
        QTest::newRow("photo row: Take photo") << "photo row"
                                               << "Take photo" << button << true << false << false;
        QTest::newRow("video row: Record") << "video row"
                                           << "Record" << button << true << false << false;
        QTest::newRow("message") << "message"
                                 << "Photo saved" << int(QAccessible::AlertMessage) << false << false
                                 << false;
        QTest::newRow("recording badge") << "recording"
                                         << "REC" << int(QAccessible::StaticText) << false << false << false;
    }
    void accessibilityTree() {
        QFETCH(QString, screen);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(bool, press);
        QFETCH(bool, checkable);
        QFETCH(bool, checked);
        std::unique_ptr<AppShell> bare;
        std::unique_ptr<Session> s;
        QWidget* root = nullptr;
        if (screen == QLatin1String("source choice")) {
            bare = std::make_unique<AppShell>(std::make_shared<AppContext>());
            bare->resize(1280, 720);
            bare->show();
            root = bare.get();
        } else {
            s = std::make_unique<Session>();
            root = s->shell.get();
            if (screen != QLatin1String("instructions"))
                s->goLive();
            if (screen == QLatin1String("flipped"))
                s->screen->transform()->toggleFlipX();
            if (screen == QLatin1String("photo row"))
                s->controller().setPhotoMenuOpen(true);
            if (screen == QLatin1String("video row"))
                s->controller().setVideoMenuOpen(true);
            if (screen == QLatin1String("message")) {
                spawn(s->screen->takePhoto(), "press");
                Session::settle();
                s->source->finishPhoto(QStringLiteral("/nowhere/a.jpg"));
            }
            if (screen == QLatin1String("recording")) {
                spawn(s->screen->startRecord(), "record");
                Session::settle();
                // The badge's words, whatever the time shows.
                name = part<RecordingStatusBadge>(s->screen)->text();
                QVERIFY(name.startsWith(QLatin1String("REC ")));
            }
        }
        Session::settle();
        const std::optional<AccessibleNode> node = accessibleNamed(root, name);
        QVERIFY2(node, qPrintable(name));
        QCOMPARE(node->role, QAccessible::Role(role));
        // Buttons press; toggles toggle.
        const QString action = checkable ? QAccessibleActionInterface::toggleAction()
                                         : QAccessibleActionInterface::pressAction();
        QCOMPARE(node->actions.contains(action), press);
        QCOMPARE(bool(node->state.checkable), checkable);
        QCOMPARE(bool(node->state.checked), checked);
        // Nothing on the screen that can be pressed goes without a name.
        QCOMPARE(unnamedPressables(root), QStringList{});
    }

    // The scope's button: five quick presses give one photo and exactly one more;
    // a press while still connecting is served the moment the picture is live.
    void hardwareShutter() {
        test::LogCapture logs;
        Session s;
        s.goLive();
        for (int i = 0; i < 5; ++i)
            s.source->pressShutter();
        Session::settle();
        QVERIFY(logs.mentions(QStringLiteral("[ConnectSession] Hardware shutter → takePhoto")));
        QCOMPARE(s.source->photoRequests.size(), 1);
        s.source->finishPhoto(QStringLiteral("/nowhere/a.jpg"));
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), 2);
        s.source->finishPhoto(QStringLiteral("/nowhere/b.jpg"));
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), 2);

        Session connecting;
        connecting.source->capturable = false; // as every source while not live
        connecting.source->pressShutter();
        Session::settle();
        QCOMPARE(connecting.source->photoRequests.size(), 0);
        QVERIFY(connecting.screen->photoRequests().pending());
        connecting.source->capturable = true;
        connecting.goLive();
        QCOMPARE(connecting.source->photoRequests.size(), 1);
        connecting.source->finishPhoto(std::nullopt);
        Session::settle();
    }

    // An untransformed view bakes nothing; one turn passes a quarter turn. A photo
    // taken with the video row open closes the row; a failure says why.
    void photoSnapshotVideoRowAndFailure() {
        Session s;
        s.goLive();
        s.controller().setVideoMenuOpen(true);
        Session::settle();
        spawn(s.screen->takePhoto(), "press");
        Session::settle();
        QVERIFY(!s.controller().videoMenuOpen());
        QCOMPARE(s.source->photoRequests.size(), 1);
        QVERIFY(!s.source->photoRequests[0].has_value());
        s.source->finishPhoto(std::nullopt);
        Session::settle();
        QCOMPARE(s.snack(), QStringLiteral("Photo failed — no frame available"));

        s.source->status = QStringLiteral("Photo failed: disk full");
        s.screen->transform()->rotateClockwise();
        spawn(s.screen->takePhoto(), "press");
        Session::settle();
        QCOMPARE(s.source->photoRequests.size(), 2);
        QVERIFY(s.source->photoRequests[1].has_value());
        QCOMPARE(s.source->photoRequests[1]->quarterTurns, 1);
        s.source->finishPhoto(std::nullopt);
        Session::settle();
        QCOMPARE(s.snack(), QStringLiteral("Photo failed: disk full"));
    }

    // A saved photo whose size cannot be read is previewed in a 4:3 frame a third
    // of the window wide; a readable one keeps its own size.
    // The format chosen on the live page is the one the photo is taken in, and
    // the saved file then says when, by what and from which device it was taken.
    void photoFormatChosenOnThePage() {
        Session s;
        s.goLive();
        auto* toggle = s.screen->findChild<PhotoFormatToggle*>();
        QVERIFY(toggle);
        QTRY_VERIFY(toggle->isVisible());
        // Every segment and the time-lapse button beside it can be reached: no
        // control of the page lies over another.
        std::vector<QWidget*> reachable{toggle->formatButton(0), toggle->formatButton(1),
                                        toggle->formatButton(2), toggle->qualityButton(0),
                                        toggle->qualityButton(2)};
        if (auto* series = s.screen->findChild<ChromeHaloButton*>(QStringLiteral("seriesButton")))
            reachable.push_back(series);
        QCOMPARE(reachable.size(), std::size_t(6));
        for (QWidget* control : reachable) {
            const QPoint centre = control->mapTo(s.screen, control->rect().center());
            QWidget* hit = s.screen->childAt(centre);
            QVERIFY2(hit == control || control->isAncestorOf(hit),
                     qPrintable(control->objectName() + " is covered by " +
                                (hit ? QString(hit->metaObject()->className()) + " " + hit->objectName()
                                     : QString("nothing"))));
        }
        QTest::mouseClick(toggle->formatButton(2), Qt::LeftButton);
        QCOMPARE(s.photoFormat->output().format, PhotoFormat::tiff);
        QVERIFY(!toggle->qualityButton(0)->isEnabled()); // quality is for JPEG only
        spawn(s.screen->takePhoto(), "press");
        Session::settle();
        QCOMPARE(s.source->photoOutputs, (QList<PhotoOutput>{{PhotoFormat::tiff, 85}}));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("20260307-091502.tif"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(encodePhoto(test::quadrantImage(64, 48), PhotoOutput{PhotoFormat::tiff}));
        }
        s.source->finishPhoto(path);
        Session::settle();
        QTRY_COMPARE(s.snack(), QStringLiteral("Photo saved"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        const QString when = QDateTime::fromSecsSinceEpoch(1'772'874'902, Qt::LocalTime)
                                 .toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        QVERIFY2(saved.contains(when.toLatin1()), qPrintable(when));
        QVERIFY(saved.contains("Wi-Fi scope (HTTP)"));
        QVERIFY(saved.contains("192.168.5.1"));
        QCOMPARE(decodePhoto(saved).size(), QSize(64, 48));
    }

    void photoPreviewSize() {
        QTemporaryDir dir;
        const QString unreadable = dir.filePath("broken.jpg");
        QFile(unreadable).open(QIODevice::WriteOnly);
        const QString readable = dir.filePath("real.jpg");
        QImage(300, 100, QImage::Format_RGB32).save(readable, "JPEG");
        Session s(ConnectionMethod::ivroScope, {1200, 800});
        s.goLive();
        spawn(s.screen->takePhoto(), "press");
        Session::settle();
        s.source->finishPhoto(unreadable);
        Session::settle();
        QCOMPARE(shownPhotoSize(s.screen), std::optional<QSize>(QSize(400, 300)));
        QVERIFY(part<CapturedPhotoPreview>(s.screen)->isVisible());
        spawn(s.screen->takePhoto(), "press");
        Session::settle();
        s.source->finishPhoto(readable);
        Session::settle();
        QCOMPARE(shownPhotoSize(s.screen), std::optional<QSize>(QSize(300, 100)));
    }

    // Losing the picture resets the view, closes the tools and forgets the photo,
    // but a pending photo stays pending.
    void liveLostResetsTheView() {
        Session s;
        s.goLive();
        spawn(s.screen->takePhoto(), "press");
        Session::settle();
        s.source->finishPhoto(QStringLiteral("/nowhere/p.jpg"));
        Session::settle();
        s.screen->transform()->rotateClockwise();
        s.screen->transform()->toggleFlipX();
        QVERIFY(!part(s.screen, "liveToolsPanel")->isHidden());
        s.source->capturable = false;
        spawn(s.screen->takePhoto(), "press");
        Session::settle();
        QVERIFY(s.screen->photoRequests().pending());

        s.source->set(false);
        Session::settle();
        QVERIFY(s.screen->transform()->isDefault());
        QVERIFY(part(s.screen, "liveToolsPanel")->isHidden());
        QVERIFY(!shownPhoto(s.screen));
        QVERIFY(s.screen->photoRequests().pending());
        QVERIFY(part(s.screen, "instructionsPage")->isVisible());
    }

    // The user's choice of tools panel open or closed is the next session's start;
    // the panel closing by itself (the picture lost) is not a choice.
    void theToolsPanelChoiceIsKept() {
        auto settings = std::make_shared<AppSettings>();
        {
            Session s(ConnectionMethod::ivroScope, {1280, 720}, std::make_shared<RecordingQualitySetting>(),
                      settings);
            s.goLive();
            QVERIFY(!part(s.screen, "liveToolsPanel")->isHidden());
            auto* button = part(s.screen, "liveToolsButton");
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            Session::settle();
            QVERIFY(part(s.screen, "liveToolsPanel")->isHidden());
            QCOMPARE(settings->toolsPanelOpen(), std::optional<bool>(false));
        }
        Session next(ConnectionMethod::ivroScope, {1280, 720}, std::make_shared<RecordingQualitySetting>(),
                     settings);
        next.goLive();
        QVERIFY(part(next.screen, "liveToolsPanel")->isHidden());
        auto* button = part(next.screen, "liveToolsButton");
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        Session::settle();
        QCOMPARE(settings->toolsPanelOpen(), std::optional<bool>(true));
        next.source->set(false);
        Session::settle();
        QCOMPARE(settings->toolsPanelOpen(), std::optional<bool>(true));
    }

    // A stream lost while recording: the live page stays while the video is
    // written (under the shell's saving overlay), then the instructions return.
    void streamLostWhileRecording() {
        Session s;
        s.goLive();
        s.source->recording = true;
        s.source->changed();
        Session::settle();
        s.source->recording = false;
        s.source->saving = true;
        s.source->live = false;
        s.source->changed();
        Session::settle();
        QVERIFY(showsLive(s.screen));
        QVERIFY(part<LiveViewTransformLayer>(s.screen)->isVisible());
        QVERIFY(s.shell->savingOverlay() && s.shell->savingOverlay()->isVisible());
        QVERIFY(s.screen->property(PageNavigator::refusesBackProperty).toBool());
        s.source->saving = false;
        s.source->changed();
        Session::settle();
        QVERIFY(!showsLive(s.screen));
        QVERIFY(part(s.screen, "instructionsPage")->isVisible());
        QVERIFY(!s.screen->property(PageNavigator::refusesBackProperty).toBool());
    }

    // Back: refused while recording or saving (the control is disabled, the page
    // refuses keyboard back); otherwise back to the source choice.
    void backRules_data() {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("viaKeyboard");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("idle, control") << false << false << false << true;
        QTest::newRow("idle, keyboard") << false << false << true << true;
        QTest::newRow("recording, control") << true << false << false << false;
        QTest::newRow("recording, keyboard") << true << false << true << false;
        QTest::newRow("saving, control") << false << true << false << false;
        QTest::newRow("saving, keyboard") << false << true << true << false;
    }
    void backRules() {
        QFETCH(bool, recording);
        QFETCH(bool, saving);
        QFETCH(bool, viaKeyboard);
        QFETCH(bool, leaves);
        Session s;
        s.goLive();
        s.source->recording = recording;
        s.source->saving = saving;
        s.source->changed();
        Session::settle();
        QCOMPARE(part<ChromeBackButton>(s.screen, "liveBackButton")->isEnabled(), !recording && !saving);
        if (viaKeyboard) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(s.shell->navigator(), &escape);
        } else {
            pressBack(s.screen);
        }
        Session::settle();
        QCOMPARE(s.shell->navigator()->top() != s.screen.data(), leaves);
        if (leaves)
            QTRY_VERIFY(s.source->isDisposed());
        else
            QVERIFY(!s.source->isDisposed());
    }

    // Record, pause, resume and stop go to the source; a saved video is reported.
    void recordingCommands() {
        Session s(ConnectionMethod::wifi);
        s.goLive();
        spawn(s.screen->startRecord(), "record");
        Session::settle();
        QVERIFY(s.source->recording);
        QVERIFY(part<RecordingStatusBadge>(s.screen)->isVisible());
        spawn(s.screen->pauseRecord(), "pause");
        Session::settle();
        QVERIFY(s.source->paused);
        spawn(s.screen->startRecord(), "resume");
        Session::settle();
        QVERIFY(!s.source->paused);
        spawn(s.screen->stopRecord(), "stop");
        Session::settle();
        QCOMPARE(s.source->recordingStops, 1);
        QCOMPARE(s.snack(), QStringLiteral("Video saved"));
        s.source->recording = true;
        s.source->videoPath.reset();
        s.source->status = QStringLiteral("Recording error: encoder gone");
        spawn(s.screen->stopRecord(), "stop");
        Session::settle();
        QCOMPARE(s.snack(), QStringLiteral("Recording error: encoder gone"));
    }

    // Closing the window while recording stops the recording the way Stop does,
    // under the saving overlay; the window goes by itself once the video is
    // written, and a second close meanwhile changes nothing.
    void closingWhileRecordingSavesTheVideoFirst_data() {
        QTest::addColumn<bool>("paused");
        QTest::newRow("recording") << false;
        QTest::newRow("paused") << true;
    }
    void closingWhileRecordingSavesTheVideoFirst() {
        QFETCH(bool, paused);
        QWidget window;
        Session s(ConnectionMethod::wifi);
        inWindow(s, window);
        s.goLive();
        spawn(s.screen->startRecord(), "record");
        if (paused)
            spawn(s.screen->pauseRecord(), "pause");
        Session::settle();
        QVERIFY(s.source->isRecording());
        QCOMPARE(s.source->isRecordingPaused(), paused);
        s.source->holdVideoSave = true;

        QVERIFY(!window.close());
        Session::settle();
        QCOMPARE(s.source->recordingStops, 1);
        QVERIFY(window.isVisible());
        QVERIFY(s.shell->savingOverlay() && s.shell->savingOverlay()->isVisible());
        QVERIFY(!window.close());
        Session::settle();
        QCOMPARE(s.source->recordingStops, 1);
        QVERIFY(window.isVisible());

        s.source->finishVideoSave();
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!s.source->recording);
        QCOMPARE(s.source->recordingStops, 1);
        QCOMPARE(s.snack(), QStringLiteral("Video saved"));
    }

    // Without a recording a close is not the session's business: the window goes at once.
    void closingWithoutARecordingClosesAtOnce_data() {
        QTest::addColumn<bool>("live");
        QTest::newRow("instructions") << false;
        QTest::newRow("live") << true;
    }
    void closingWithoutARecordingClosesAtOnce() {
        QFETCH(bool, live);
        QWidget window;
        Session s(ConnectionMethod::wifi);
        inWindow(s, window);
        if (live)
            s.goLive();
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        QCOMPARE(s.source->recordingStops, 0);
    }

    // The tools panel never reaches the back control: in a short window its bar
    // scrolls inside the space left.
    void toolsColumnMaximumHeight_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("roomy") << QSize(1280, 900) << false;
        QTest::newRow("720p") << QSize(1280, 720) << false;
        QTest::newRow("low") << QSize(1280, 600) << true;
        QTest::newRow("short") << QSize(640, 360) << true;
        QTest::newRow("tiny") << QSize(200, 120) << true;
    }
    void toolsColumnMaximumHeight() {
        QFETCH(QSize, window);
        QFETCH(bool, scrolls);
        Session s(ConnectionMethod::ivroScope, window);
        s.goLive();
        const double scale = ChromeStyle::scaleOf(s.screen);
        const double maxHeight = part<LiveSessionPage>(s.screen)->toolsPanelMaxHeight();
        const double expected =
            ChromeStyle::liveToolsPanelMaxHeight(true, 0, scale, window.height(), 24 * scale);
        QCOMPARE(maxHeight, expected);
        QVERIFY(part(s.screen, "liveToolsPanel")->isVisible());
        QVERIFY(part(s.screen, "liveToolsPanel")->height() <= qCeil(maxHeight) + 1);
        const int bar = part<LiveViewToolsBar>(s.screen)->height();
        QCOMPARE(part<QScrollArea>(s.screen, "liveToolsScroll")->height() < bar, scrolls);
        if (scrolls)
            QCOMPARE(part<QScrollArea>(s.screen, "liveToolsScroll")->height(),
                     qRound(std::max(maxHeight - 28 * scale, 0.0)));
        // The panel stays below the back control.
        const QRect panel(part(s.screen, "liveToolsPanel")->mapTo(s.screen, QPoint()),
                          part(s.screen, "liveToolsPanel")->size());
        QVERIFY2(panel.top() >= qFloor(24 * scale + 80 * scale) - 1 || maxHeight == 0,
                 qPrintable(QString::number(panel.top())));
        // The Tools button closes and opens the panel.
        part<ChromeHaloButton>(s.screen, "liveToolsButton")->click();
        QVERIFY(part(s.screen, "liveToolsPanel")->isHidden());
        QCOMPARE(part<ChromeHaloButton>(s.screen, "liveToolsButton")->toolTip(), QStringLiteral("Tools"));
    }

    // The quality toggle: only for the MoLink camera with the video row open;
    // it shows and stores the run's setting, which later sessions keep.
    void qualityToggleSelection_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("selected");
        QTest::newRow("480") << 480 << 0;
        QTest::newRow("720") << 720 << 1;
        QTest::newRow("1080") << 1080 << 2;
        QTest::newRow("other") << 600 << 1;
    }
    void qualityToggleSelection() {
        QFETCH(int, stored);
        QFETCH(int, selected);
        QCOMPARE(VideoQualityToggle::selectedIndexFor(stored), selected);
    }

    void qualityTogglePersists() {
        auto quality = std::make_shared<RecordingQualitySetting>();
        {
            Session s(ConnectionMethod::wifi, {1280, 720}, quality);
            s.goLive();
            QVERIFY(!part<VideoQualityToggle>(s.screen)->isVisible());
            s.controller().setVideoMenuOpen(true);
            Session::settle();
            QVERIFY(part<VideoQualityToggle>(s.screen)->isVisible());
            QVERIFY(part<VideoQualityToggle>(s.screen)->isVisible());
            QCOMPARE(part<VideoQualityToggle>(s.screen)->selectedIndex(), 1);
            part<VideoQualityToggle>(s.screen)->segmentButton(2)->click();
            QCOMPARE(quality->maxHeight(), 1080);
            QCOMPARE(part<VideoQualityToggle>(s.screen)->selectedIndex(), 2);
            // While recording the segments ignore taps.
            s.source->recording = true;
            s.source->changed();
            Session::settle();
            part<VideoQualityToggle>(s.screen)->segmentButton(0)->click();
            QCOMPARE(quality->maxHeight(), 1080);
        }
        Session later(ConnectionMethod::wifi, {1280, 720}, quality);
        later.goLive();
        later.controller().setVideoMenuOpen(true);
        Session::settle();
        QCOMPARE(part<VideoQualityToggle>(later.screen)->selectedIndex(), 2);

        Session scope(ConnectionMethod::ivroScope);
        scope.goLive();
        scope.controller().setVideoMenuOpen(true);
        Session::settle();
        QVERIFY(!part<VideoQualityToggle>(scope.screen)->isVisible());
    }

    // The Wi-Fi page: "Open Wi-Fi settings" only for the scopes while the source
    // suggests it; when nothing opens, the user is told to open them by hand.
    void openWifiSettings_data() {
        QTest::addColumn<ConnectionMethod>("method");
        QTest::addColumn<bool>("suggest");
        QTest::addColumn<bool>("offered");
        QTest::newRow("molink never") << ConnectionMethod::wifi << true << false;
        QTest::newRow("scope, suggested") << ConnectionMethod::scopeWifi << true << true;
        QTest::newRow("scope, not suggested") << ConnectionMethod::scopeWifi << false << false;
        QTest::newRow("legacy, suggested") << ConnectionMethod::ivroScope << true << true;
    }
    void openWifiSettings() {
        QFETCH(ConnectionMethod, method);
        QFETCH(bool, suggest);
        QFETCH(bool, offered);
        Session s(method);
        s.source->suggestSettings = suggest;
        s.source->status = QStringLiteral("Connecting…");
        s.source->changed();
        Session::settle();
        QCOMPARE(part<QLabel>(s.screen, "statusLine")->text(), QStringLiteral("Connecting…"));
        QCOMPARE(part<ChromeActionButton>(s.screen, "openWifiSettings")->isVisible(), offered);
        if (!offered)
            return;
        part<ChromeActionButton>(s.screen, "openWifiSettings")->click();
        Session::settle();
        QCOMPARE(s.opener->calls, 1);
        QCOMPARE(s.snack(), QStringLiteral("Open the Wi-Fi settings of this computer."));
    }

    // While the scope wants a new password the capture bar goes and the slot for
    // the password panel waits for the scope's settings.
    void passwordSlot() {
        Session s(ConnectionMethod::encrypted);
        s.source->passwordSetup = true;
        s.source->changed();
        Session::settle();
        QVERIFY(s.controller().setupFlowChromeHidden());
        auto* waiting = part(s.screen, "passwordSlot")->findChild<QLabel*>("waitingForWifiSettings");
        QVERIFY(waiting);
        QCOMPARE(waiting->text(), QStringLiteral("Waiting for Wi-Fi settings…"));
        QVERIFY(waiting->isVisible());
        s.source->passwordSetup = false;
        s.source->changed();
        Session::settle();
        QVERIFY(!s.controller().setupFlowChromeHidden());
    }

    // The USB page: "Connect" needs a chosen camera and an idle source, shows a
    // spinner while the camera opens, and gives way to the live page.
    void usbPage() {
        auto platform = std::make_shared<FakeUsbCameraPlatform>();
        UsbCameraSource::Options usbOptions;
        usbOptions.platform = platform;
        auto usb = makeShared<UsbCameraSource>(usbOptions);
        auto app = std::make_shared<AppContext>();
        app->connectPage = [usb](ConnectionMethod method) -> QWidget* {
            ConnectSessionOptions options;
            options.method = method;
            options.source = {usb, {}, std::nullopt, false};
            options.wifiSettings = std::make_shared<FakeWifiSettingsOpener>();
            return new ConnectSessionScreen(std::move(options));
        };
        AppShell shell(app);
        shell.resize(1280, 720);
        shell.show();
        ShellNavigation::pushConnect(shell.navigator()->top(), ConnectionMethod::usb);
        auto* screen = qobject_cast<ConnectSessionScreen*>(shell.navigator()->top());
        QVERIFY(screen);
        QTRY_COMPARE(part<QLabel>(screen, "statusLine")->text(),
                     QStringLiteral("No cameras found. Plug in a USB scope and tap Refresh."));
        QVERIFY(!part<ChromeActionButton>(screen, "connectButton")->isEnabled());
        QCOMPARE(part<QComboBox>(screen, "cameraCombo")->count(), 0);

        const QString longName =
            QStringLiteral("A very long camera name that goes on and on and on and on and on "
                           "and does not fit any field (0x14200000)");
        platform->cameras = {{QStringLiteral("Front camera"), UsbCameraLensDirection::front},
                             {longName, UsbCameraLensDirection::external}};
        QVERIFY(part<ChromeSquareButton>(screen, "refreshCameras")->isEnabled());
        part<ChromeSquareButton>(screen, "refreshCameras")->click();
        QTRY_COMPARE(part<QComboBox>(screen, "cameraCombo")->count(), 2);
        QCOMPARE(part<QComboBox>(screen, "cameraCombo")->itemText(1), usbCameraDisplayName(longName));
        // The camera that does not face the user is chosen first.
        QCOMPARE(part<QComboBox>(screen, "cameraCombo")->currentIndex(), 1);
        QVERIFY(part<ChromeActionButton>(screen, "connectButton")->isEnabled());
        // A long name is cut rather than widening the field past the page; the
        // field fills its column up to its greatest width (1024 at scale 1, less
        // the refresh button beside it).
        QVERIFY(part<QComboBox>(screen, "cameraCombo")->width() < screen->width());
        const double s = ChromeStyle::scaleOf(screen);
        QCOMPARE(part(screen, "cameraSelector")->width(),
                 qMin(qRound(1024 * s), screen->width() - qRound(48 * s)));
        QVERIFY(part<QComboBox>(screen, "cameraCombo")->width() >
                part(screen, "cameraSelector")->width() * 3 / 4);
        part<QComboBox>(screen, "cameraCombo")->activated(0);
        QCOMPARE(usb->selectedCamera()->name, QStringLiteral("Front camera"));

        platform->holdInitialize = true;
        part<ChromeActionButton>(screen, "connectButton")->click();
        QTRY_VERIFY(usb->isBusy());
        QTRY_VERIFY(part<ChromeActionButton>(screen, "connectButton")->isBusy());
        QVERIFY(!part<ChromeActionButton>(screen, "connectButton")->isEnabled());
        QVERIFY(!part<ChromeSquareButton>(screen, "refreshCameras")->isEnabled());
        platform->releaseInitialize();
        QTRY_VERIFY(showsLive(screen));
        QVERIFY(part<LiveViewTransformLayer>(screen)->isVisible());
        // Leaving live on USB is what closing does: back to the source choice.
        pressBack(screen);
        QTRY_VERIFY(usb->isDisposed());
        // The camera closes on its own time; let it finish.
        test::spinFor(std::chrono::milliseconds(300));
    }
};

QTEST_MAIN(TestConnectSessionScreen)
#include "tst_connect_session_screen.moc"
