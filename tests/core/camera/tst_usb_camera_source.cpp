// ctest-label: unit
#include "core/camera/usb_camera_source.h"
#include "core/support/shared_qobject.h"
#include "fake_usb_camera.h"
#include "features/camera/live_preview.h"
#include "testlib/test_support.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

using namespace ivro;
using namespace std::chrono_literals;

// The data-driven tests carry these types through addColumn and QFETCH, which need a declared
// metatype. The macro has to stand at global scope, so the types are written with their namespace.
Q_DECLARE_METATYPE(QList<ivro::UsbCameraDescription>)
Q_DECLARE_METATYPE(std::optional<ivro::LiveViewTransformSnapshot>)

namespace {

// The name keeps its device path on purpose: the tests compare cameras and status texts by this
// raw name, not by the shortened one that usbCameraDisplayName returns.
const UsbCameraDescription kMicroscope{"USB Microscope (\\\\?\\usb#vid_1bcf&pid_2c99#5&1e3b)",
                                       UsbCameraLensDirection::external};
// A front camera is passed over by the preselection as long as another kind is listed, so putting
// this one first shows that list order alone does not decide.
const UsbCameraDescription kLaptop{"Integrated Webcam (0x1f)", UsbCameraLensDirection::front};
const UsbCameraDescription kSecondFront{"Rear-panel Webcam", UsbCameraLensDirection::front};
const UsbCameraDescription kBack{"Document Camera", UsbCameraLensDirection::back};

const QString kLostText = "Camera disconnected. Select a camera and tap Connect.";

// Shortens the one-second defaults so that the QTRY waits see several presence checks and
// recording ticks within their timeout. Two missed checks in a row, for example, come within
// roughly 40 ms instead of two seconds.
UsbCameraSourceTimings quick() {
    UsbCameraSourceTimings t;
    t.presenceCheckInterval = 20ms;
    t.recordingTickInterval = 10ms;
    return t;
}

// A source on the fake camera layer, filing its captures in a temporary folder.
struct Rig {
    // Members are destroyed in reverse order, so the folder and the clock outlive the source,
    // which holds a pointer to the clock and writes its captures below the folder.
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<FakeUsbCameraPlatform> platform;
    std::shared_ptr<UsbCameraSource> source;
    QStringList statuses; // each new status text, in order
    int notifications = 0;
    // These two flags latch: saving and busy are passing states that are over by the time a
    // finished task returns, so the observer notes them as they happen. A test that cares about
    // one later step resets the flag first.
    bool sawSaving = false;
    bool sawBusy = false;
    MediaCapturePaths paths;

    // An empty baseFolder, which a nullptr argument also gives, means the temporary folder. The
    // observer registered below captures this, so a Rig has to stay where it was built.
    explicit Rig(QList<UsbCameraDescription> cameras = {kMicroscope},
                 UsbCameraSourceTimings timings = quick(), std::function<QString()> baseFolder = {},
                 std::shared_ptr<AppSettings> settings = {}) {
        platform = std::make_shared<FakeUsbCameraPlatform>(std::move(cameras));
        MediaCapturePaths::Providers providers;
        // The lambda keeps its own copy of the path instead of a reference to the Rig, so the
        // provider stays valid wherever the paths object is copied to.
        providers.baseFolder = baseFolder ? baseFolder : [path = dir.path()] { return path; };
        providers.clock = &clock;
        paths = MediaCapturePaths(providers);
        source =
            makeShared<UsbCameraSource>(UsbCameraSource::Options{platform, paths, timings, &clock, settings});
        // Runs on each notification of the source. A status is appended when it differs from the
        // last one noted, so notifications that change something else do not add duplicates, and a
        // test can compare the exact sequence of texts.
        source->addObserver([this] {
            ++notifications;
            sawSaving |= source->isSavingVideo();
            sawBusy |= source->isBusy();
            if (statuses.isEmpty() || statuses.last() != source->statusMessage())
                statuses << source->statusMessage();
        });
    }

    // Dispose starts the closing, and the wait keeps the event loop turning until the controllers
    // report that they are disposed. With no controllers all_of is true at once. The result of the
    // wait is dropped, so a controller that stays open costs the timeout but does not fail the
    // test here.
    ~Rig() {
        source->dispose();
        // Let the closing finish so no coroutine is left hanging at exit.
        (void)QTest::qWaitFor([&] {
            return std::all_of(platform->controllers().begin(), platform->controllers().end(),
                               [](const auto& c) { return c->isDisposed(); });
        });
        source.reset();
        // Gives work that was queued while the source was released a few more event loop turns
        // before the clock, the platform and the folder go.
        test::spinFor(5ms);
    }

    // The controller opened most recently. Tests that hold a start halfway wait for this to become
    // non-null, which tells them that the source has reached the opening step.
    std::shared_ptr<FakeUsbCameraController> controller() const { return platform->lastController(); }

    void refresh() { test::runTask(source->refreshCameras()); }

    // The listing has to come first, because it makes the selection that start needs; without a
    // selection start does nothing. Start hands back no result, so success is read from isLive.
    bool goLive() {
        refresh();
        test::runTask(source->start());
        return source->isLive();
    }

    QString folder(const QString& name) const { return dir.path() + "/Vek/Ivro-View/" + name; }
    // A folder that was never created gives an empty list as well, so an isEmpty check holds
    // whether or not the source made the folder.
    QStringList filesIn(const QString& name) const {
        return QDir(folder(name)).entryList(QDir::Files, QDir::Name);
    }
};

// A file that cannot be opened reads as empty. Callers check for a size above zero or a known
// beginning, so a missing file fails those checks too.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data fills the rows for
// the one it is named after. Each test that needs a source builds its own Rig, so no camera, clock
// or folder carries over from one to the next.
class TestUsbCameraSource : public QObject {
    Q_OBJECT
private slots:
    // Pins the defaults themselves, since the other tests replace them with the values from
    // quick().
    void timingDefaults() {
        const UsbCameraSourceTimings t;
        QCOMPARE(t.presenceCheckInterval, 1000ms);
        QCOMPARE(t.recordingTickInterval, 1000ms);
    }

    // The rows describe which suffixes are cut from a name: a parenthesised hex number or a USB
    // device path, and just at the very end. The same text in the middle of a name stays.
    void displayName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hex, lower digits") << "USB Camera (0x1f2e3d)"
                                           << "USB Camera";
        QTest::newRow("hex, upper digits") << "USB Camera (0xABCDEF01)"
                                           << "USB Camera";
        QTest::newRow("hex, no space") << "USB Camera(0x1)"
                                       << "USB Camera";
        // The 0x prefix is matched by case although the hex digits are not: 0X1F stays, while
        // 0xABCDEF01 goes.
        QTest::newRow("upper-case X stays") << "USB Camera (0X1F)"
                                            << "USB Camera (0X1F)";
        QTest::newRow("not hex stays") << "USB Camera (0x1g)"
                                       << "USB Camera (0x1g)";
        QTest::newRow("device path") << "HD Scope (\\\\?\\usb#vid_0c45&pid_6366#6&2d1c#0)"
                                     << "HD Scope";
        QTest::newRow("device path, upper USB#") << "HD Scope (\\\\?\\USB#VID_0C45)"
                                                 << "HD Scope";
        // Together with the next row this fixes the order of the two cuts. The hex number goes
        // first, which brings the device path to the end of the name, where it is cut as well.
        QTest::newRow("path then hex") << "HD Scope (\\\\?\\usb#vid_1) (0x2)"
                                       << "HD Scope";
        // Here the hex number is not at the end when its turn comes. Cutting the path afterwards
        // exposes it, but the name is not gone through a second time, so it stays.
        QTest::newRow("hex before path: path only") << "HD Scope (0x2) (\\\\?\\usb#vid_1)"
                                                    << "HD Scope (0x2)";
        QTest::newRow("middle parenthesis") << "Scope (0x12) Pro"
                                            << "Scope (0x12) Pro";
        QTest::newRow("middle device path") << "Scope (usb#1) Pro"
                                            << "Scope (usb#1) Pro";
        QTest::newRow("plain, trimmed") << "  Document Camera \t"
                                        << "Document Camera";
        QTest::newRow("device node stays") << "UVC Camera (/dev/video0)"
                                           << "UVC Camera (/dev/video0)";
        QTest::newRow("only a suffix") << "(0xff)"
                                       << "";
    }
    void displayName() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(usbCameraDisplayName(name), expected);
    }

    // The expected choice is the first camera that is not a front one, and failing that the first
    // in the list.
    void enumerationPreselects_data() {
        QTest::addColumn<QList<UsbCameraDescription>>("cameras");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("status");
        QTest::newRow("laptop first, microscope second")
            << QList<UsbCameraDescription>{kLaptop, kMicroscope} << kMicroscope.name << "2 camera(s) found.";
        QTest::newRow("only front cameras")
            << QList<UsbCameraDescription>{kLaptop, kSecondFront} << kLaptop.name << "2 camera(s) found.";
        // Both the second and the third camera qualify, so the earlier one wins: an external
        // camera gets no preference over a back one.
        QTest::newRow("back counts as not front")
            << QList<UsbCameraDescription>{kLaptop, kBack, kMicroscope} << kBack.name << "3 camera(s) found.";
        QTest::newRow("one external")
            << QList<UsbCameraDescription>{kMicroscope} << kMicroscope.name << "1 camera(s) found.";
        QTest::newRow("none") << QList<UsbCameraDescription>{} << QString()
                              << "No cameras found. Plug in a USB scope and tap Refresh.";
    }
    void enumerationPreselects() {
        QFETCH(QList<UsbCameraDescription>, cameras);
        QFETCH(QString, selected);
        QFETCH(QString, status);
        Rig rig(cameras);
        // Read straight from the source: the observer was added after construction, so this
        // opening text is not among the noted statuses.
        QCOMPARE(rig.source->statusMessage(), QString("Select a USB camera and tap Connect."));
        rig.refresh();
        QCOMPARE(rig.statuses, QStringList({"Enumerating cameras...", status}));
        // Busy has to be seen during the listing and be gone after it. The latched flag proves the
        // first half, the next check the second.
        QVERIFY(rig.sawBusy);
        QVERIFY(!rig.source->isBusy());
        QCOMPARE(rig.source->cameras(), cameras);
        // No selection is turned into an empty string here so that the row without cameras can
        // share the comparison with the others.
        QCOMPARE(rig.source->selectedCamera() ? rig.source->selectedCamera()->name : QString(), selected);
    }

    // The camera that opened last is preselected next time while it is plugged in,
    // over the usual choice; a camera that failed to open is not remembered.
    void theCameraThatOpenedLastIsPreselected() {
        const QList<UsbCameraDescription> cameras{kLaptop, kMicroscope, kBack};
        // The settings live outside the Rigs, so they survive the end of one source and reach the
        // next, as they would across two runs of the application.
        auto settings = std::make_shared<AppSettings>();
        {
            Rig rig(cameras, quick(), {}, settings);
            rig.refresh();
            rig.source->selectCamera(kLaptop);
            rig.platform->initializeError = "busy";
            test::runTask(rig.source->start());
            // The failed start leaves nothing remembered. It also leaves no preview open, which is
            // why the selection can be changed again below.
            QCOMPARE(settings->lastUsbCamera(), std::nullopt);
            rig.platform->initializeError = std::nullopt;
            rig.source->selectCamera(kBack);
            test::runTask(rig.source->start());
            QVERIFY(rig.source->isLive());
        }
        QCOMPARE(settings->lastUsbCamera(), std::optional<QString>(kBack.name));
        {
            Rig rig(cameras, quick(), {}, settings);
            rig.refresh();
            // Without the remembered name this list would give the back camera only if it came
            // before the microscope; here the microscope is listed first, so the setting must have
            // decided.
            QCOMPARE(rig.source->selectedCamera(), std::optional<UsbCameraDescription>(kBack));
        }
        Rig unplugged(QList<UsbCameraDescription>{kLaptop, kMicroscope}, quick(), {}, settings);
        unplugged.refresh();
        // The remembered camera is not in the list, so the usual rule applies: the laptop camera
        // is a front one, and the microscope is taken.
        QCOMPARE(unplugged.source->selectedCamera(), std::optional<UsbCameraDescription>(kMicroscope));
    }

    // A listing that fails has to clear the busy state just as a successful one does, and must
    // leave no selection behind for start to use.
    void enumerationFailure() {
        Rig rig;
        rig.platform->listError = "no capture service";
        rig.refresh();
        QCOMPARE(rig.source->statusMessage(), QString("Failed to list cameras: no capture service"));
        QVERIFY(!rig.source->isBusy());
        QVERIFY(!rig.source->selectedCamera());
    }

    void startStreams_data() {
        QTest::addColumn<QSize>("previewSize");
        QTest::addColumn<QString>("status");
        QTest::newRow("size known") << QSize(1920, 1080) << "Streaming: " + kMicroscope.name + " — 1920x1080";
        // A default QSize is -1 by -1. The expected text shows 0x0, so the negative values must
        // not reach the user.
        QTest::newRow("no size reported") << QSize() << "Streaming: " + kMicroscope.name + " — 0x0";
    }
    void startStreams() {
        QFETCH(QSize, previewSize);
        QFETCH(QString, status);
        Rig rig;
        rig.platform->previewSize = previewSize;
        rig.refresh();
        // Drops the texts of the listing, so the comparison below covers the start alone and would
        // show an extra status in between.
        rig.statuses.clear();
        test::runTask(rig.source->start());
        QCOMPARE(rig.statuses, QStringList({"Starting preview...", status}));
        QVERIFY(rig.source->isLive());
        QVERIFY(rig.source->isRunning());
        QVERIFY(!rig.source->isBusy());
        QVERIFY(rig.source->canCapturePhoto());
        QCOMPARE(rig.controller()->camera(), kMicroscope);
    }

    void startWithoutSelectionDoesNothing() {
        Rig rig(QList<UsbCameraDescription>{});
        rig.refresh();
        // The count is compared as well as the controllers: a start that briefly turned busy, or
        // set a status and took it back, would show up here.
        const int before = rig.notifications;
        test::runTask(rig.source->start());
        QVERIFY(rig.platform->controllers().isEmpty());
        QCOMPARE(rig.notifications, before);
    }

    void startFailureClosesTheController() {
        Rig rig;
        rig.platform->initializeError = "device busy";
        rig.refresh();
        test::runTask(rig.source->start());
        QCOMPARE(rig.source->statusMessage(), QString("Failed to start camera: device busy"));
        QVERIFY(!rig.source->isRunning());
        QVERIFY(!rig.source->isBusy());
        // The controller exists before its initialisation fails, so the source has to close it
        // itself; otherwise the device would stay held after an unsuccessful start.
        QVERIFY(rig.controller()->isDisposed());
    }

    // A second start closes the first preview before it opens the next.
    void restartClosesThePreviousPreview() {
        Rig rig;
        QVERIFY(rig.goLive());
        const auto first = rig.controller();
        test::runTask(rig.source->start());
        // The fake's list still contains the closed controller, so it counts the openings: one
        // from goLive and one from the second start.
        QCOMPARE(rig.platform->controllers().size(), 2);
        QVERIFY(first->isDisposed());
        QVERIFY(rig.source->isLive());
        // The cast brings both sides to the same pointer type, which QCOMPARE requires.
        QCOMPARE(rig.source->controller(), std::static_pointer_cast<UsbCameraController>(rig.controller()));
    }

    void selectionIsIgnoredWhilePreviewing() {
        Rig rig({kMicroscope, kBack});
        rig.refresh();
        rig.source->selectCamera(kBack);
        QCOMPARE(rig.source->selectedCamera()->name, kBack.name);
        rig.source->selectCamera(kMicroscope);
        test::runTask(rig.source->start());
        QVERIFY(rig.source->isLive());
        // The same call that worked before the start now changes nothing, so the selection goes on
        // naming the camera whose picture is shown.
        rig.source->selectCamera(kBack);
        QCOMPARE(rig.source->selectedCamera()->name, kMicroscope.name);
    }

    void stopClosesThePreview() {
        Rig rig;
        QVERIFY(rig.goLive());
        // Freezing first puts the preview in a paused state, so that stop has something to undo;
        // the list of calls below checks that the resume comes before the dispose.
        test::runTask(rig.source->setFrozen(true));
        test::runTask(rig.source->stop());
        QCOMPARE(rig.source->statusMessage(), QString("Preview stopped."));
        QVERIFY(!rig.source->isRunning());
        QVERIFY(!rig.source->isFrozen());
        // A frozen preview is let go before the camera is closed.
        QCOMPARE(rig.controller()->calls(),
                 QStringList({"initialize", "pausePreview", "resumePreview", "dispose"}));
        // And it can be started again.
        test::runTask(rig.source->start());
        QVERIFY(rig.source->isLive());
    }

    // Unplugged: two presence checks in a row without the camera, then the
    // preview closes and the cameras are listed again; nothing restarts.
    void unplugDuringPreview() {
        // The laptop camera stays plugged in throughout, so the new listing after the loss has
        // something to select.
        Rig rig({kLaptop, kMicroscope});
        QVERIFY(rig.goLive());
        // Listings are counted from here because refresh has already used one. The loss must take
        // at least two more, one for each missed check.
        const int listingsBefore = rig.platform->listCount;
        rig.platform->cameras = {kLaptop};
        QTRY_COMPARE(rig.source->statusMessage(), kLostText);
        QVERIFY(rig.platform->listCount >= listingsBefore + 2);
        QTRY_VERIFY(rig.controller()->isDisposed());
        QVERIFY(!rig.source->isRunning());
        // The list is renewed after the loss is announced, hence the separate waits. It selects
        // the laptop camera, but its usual count of cameras found must not replace the text about
        // the lost one.
        QTRY_COMPARE(rig.source->cameras(), QList<UsbCameraDescription>{kLaptop});
        QCOMPARE(rig.source->selectedCamera()->name, kLaptop.name);
        QTRY_VERIFY(!rig.source->isBusy());

        // Plugged back in: the user connects again by hand.
        rig.platform->cameras = {kLaptop, kMicroscope};
        // About five presence intervals, time enough for a source that reconnected by itself to
        // open a second controller.
        test::spinFor(100ms);
        QCOMPARE(rig.platform->controllers().size(), 1);
        QCOMPARE(rig.source->statusMessage(), kLostText);
    }

    // One check without the camera (a slow re-enumeration) is forgiven.
    void singleMissIsForgiven() {
        Rig rig;
        QVERIFY(rig.goLive());
        const int listingsBefore = rig.platform->listCount;
        // Two misses, but with the camera back in between. A counter that added up misses without
        // resetting on a hit would reach two here and close the preview.
        rig.platform->nextListings = {{}, {kMicroscope}, {}, {kMicroscope}};
        // Six listings go beyond the four scripted ones, so the source is also seen to stay live
        // once the script has run out.
        QTRY_VERIFY(rig.platform->listCount >= listingsBefore + 6);
        QVERIFY(rig.source->isLive());
        QVERIFY(rig.source->statusMessage().startsWith("Streaming: "));
    }

    void presenceListingFailureChangesNothing() {
        Rig rig;
        QVERIFY(rig.goLive());
        // This does more than hide the message: Qt Test fails the test if the message does not
        // appear.
        QTest::ignoreMessage(QtDebugMsg, "USB presence check failed: enumeration stalled");
        const int listingsBefore = rig.platform->listCount;
        rig.platform->listError = "enumeration stalled";
        // Three failed listings in a row are more than the two misses that count as a loss, so a
        // failed check must not be taken for a missing camera.
        QTRY_VERIFY(rig.platform->listCount >= listingsBefore + 3);
        QVERIFY(rig.source->isLive());
        QVERIFY(rig.source->statusMessage().startsWith("Streaming: "));
    }

    // A listing slower than the watch interval does not pile checks up.
    void presenceChecksDoNotOverlap() {
        Rig rig;
        QVERIFY(rig.goLive());
        // At 70 ms a listing lasts longer than three of the 20 ms intervals, so checks started on
        // every tick would overlap. The delay is set after goLive so that opening the camera is
        // not slowed.
        rig.platform->operationDelay = 70ms;
        const int listingsBefore = rig.platform->listCount;
        QTRY_VERIFY(rig.platform->listCount >= listingsBefore + 3);
        QCOMPARE(rig.platform->mostListingsAtOnce, 1);
    }

    void controllerErrorIsALossAtOnce_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("status");
        QTest::newRow("error text") << "USB device removed"
                                    << "Camera disconnected: USB device removed";
        // The row without an error text takes the other way to a loss: the test marks the
        // controller as no longer initialised, and the source falls back to its general text.
        QTest::newRow("no longer initialised") << QString() << kLostText;
    }
    void controllerErrorIsALossAtOnce() {
        QFETCH(QString, error);
        QFETCH(QString, status);
        Rig rig;
        QVERIFY(rig.goLive());
        if (error.isEmpty())
            rig.controller()->setInitialized(false);
        else
            rig.controller()->reportError(error);
        // No event loop turn in between.
        QCOMPARE(rig.source->statusMessage(), status);
        // The status changes inside the controller's own call, while the closing runs later on the
        // event loop. The text is therefore compared again afterwards, to show that closing and
        // listing do not overwrite it.
        QTRY_VERIFY(rig.controller()->isDisposed());
        QVERIFY(!rig.source->isRunning());
        QCOMPARE(rig.source->statusMessage(), status);
    }

    void unplugDuringRecordingSavesNothing() {
        Rig rig;
        QVERIFY(rig.goLive());
        test::runTask(rig.source->startRecording());
        QVERIFY(rig.source->isRecording());
        // Elapsed time comes from the fake clock, which moves just when told. The source notices
        // it on its next recording tick, every 10 ms of real time here, so the comparison has to
        // wait for one.
        rig.clock.advance(3s);
        QTRY_COMPARE(rig.source->recordingElapsed(), Micros(3s));

        rig.platform->cameras = {};
        QTRY_COMPARE(rig.source->statusMessage(), kLostText);
        QTRY_VERIFY(rig.controller()->isDisposed());
        QVERIFY(!rig.source->isRecording());
        QCOMPARE(rig.source->recordingElapsed(), Micros(0));
        // Even a recording that will be discarded is stopped on the controller first, so that the
        // camera is not closed in the middle of one.
        QVERIFY(rig.controller()->calls().contains("stopVideoRecording"));
        QVERIFY(rig.filesIn("videos").isEmpty());
        QVERIFY(rig.filesIn("thumbnails").isEmpty());
        // The platform's recording was thrown away too.
        for (const QString& file : rig.controller()->files())
            QVERIFY2(!QFile::exists(file), qPrintable(file));
    }

    void photoRefusedWhileNotInitialised() {
        Rig rig;
        rig.refresh();
        const QString status = rig.source->statusMessage();
        const int before = rig.notifications;
        QCOMPARE(test::runTask(rig.source->capturePhoto()), std::optional<QString>());
        // A refusal is silent: no status, no busy state and no notification, so a press at the
        // wrong moment leaves the display as it was.
        QCOMPARE(rig.notifications, before);
        QCOMPARE(rig.source->statusMessage(), status);

        // Nor while the camera is still opening.
        rig.platform->holdInitialize = true;
        // Spawn lets the start run without waiting for it. The held initialisation then keeps it
        // suspended, with a controller that exists but is not yet ready.
        spawn(rig.source->start(), "start");
        QTRY_VERIFY(rig.controller());
        QCOMPARE(test::runTask(rig.source->capturePhoto()), std::optional<QString>());
        QCOMPARE(rig.source->statusMessage(), QString("Starting preview..."));
        rig.platform->releaseInitialize();
        QTRY_VERIFY(rig.source->isLive());
        // The refused photo was not queued for later either: after the camera has opened,
        // initialize is still the one call it received.
        QCOMPARE(rig.controller()->calls(), QStringList({"initialize"}));
        QVERIFY(rig.filesIn("photos").isEmpty());
    }

    // The sizes follow from the fake's 1280x720 picture. A quarter turn swaps the sides to
    // 720x1280, a zoom of 2 keeps half of each side, 640x360, and a cover paints over the picture
    // without changing its size.
    void photoSaved_data() {
        QTest::addColumn<std::optional<LiveViewTransformSnapshot>>("snapshot");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("sameBytes");
        LiveViewTransformSnapshot turned;
        turned.quarterTurns = 1;
        LiveViewTransformSnapshot zoomed;
        zoomed.scale = 2.0;
        LiveViewTransformSnapshot covered;
        // The cover's edges are fractions of the picture, so 0 to 1 both ways hides the whole of
        // it and the sampled corner must come out black.
        covered.coverLeft = 0.0;
        covered.coverTop = 0.0;
        covered.coverRight = 1.0;
        covered.coverBottom = 1.0;
        QTest::newRow("no snapshot") << std::optional<LiveViewTransformSnapshot>() << QSize(1280, 720)
                                     << true;
        QTest::newRow("identity") << std::optional(LiveViewTransformSnapshot{}) << QSize(1280, 720) << true;
        QTest::newRow("quarter turn") << std::optional(turned) << QSize(720, 1280) << false;
        QTest::newRow("zoom 2") << std::optional(zoomed) << QSize(640, 360) << false;
        QTest::newRow("cover") << std::optional(covered) << QSize(1280, 720) << false;
    }
    void photoSaved() {
        QFETCH(std::optional<LiveViewTransformSnapshot>, snapshot);
        QFETCH(QSize, size);
        QFETCH(bool, sameBytes);
        Rig rig;
        QVERIFY(rig.goLive());
        // Opening the camera has already set this flag, so it is cleared to make the check below
        // speak for the photo alone.
        rig.sawBusy = false;
        const auto path = test::runTask(rig.source->capturePhoto(snapshot));
        QVERIFY(path);
        QVERIFY(rig.sawBusy);
        QVERIFY(!rig.source->isBusy());
        QCOMPARE(QFileInfo(*path).absolutePath(), rig.folder("photos"));
        // The clock has not moved since the capture, so asking for the timestamp now gives the
        // same name the photo was filed under.
        QCOMPARE(QFileInfo(*path).fileName(), rig.paths.timestamp() + ".jpg");
        QCOMPARE(rig.source->statusMessage(), "Photo saved: " + *path);
        const QImage photo(*path);
        QCOMPARE(photo.size(), size);
        const QString picture = rig.controller()->files().last();
        QVERIFY2(!QFile::exists(picture), "the platform's picture is left behind");
        if (sameBytes) {
            // Copied as the camera took it; the fake's pictures are red top-left.
            QCOMPARE(QColor(photo.pixel(5, 5)).red() > 200, true);
        } else if (snapshot->hasCover()) {
            QCOMPARE(photo.pixel(5, 5), qRgb(0, 0, 0));
        }
    }

    // Two photos in one second keep apart.
    void photosOfOneSecond() {
        // The fake clock stands still for the whole test, so the photos share one timestamp and
        // the source has to tell their names apart.
        Rig rig;
        QVERIFY(rig.goLive());
        const auto first = test::runTask(rig.source->capturePhoto());
        const auto second = test::runTask(rig.source->capturePhoto());
        QVERIFY(first && second);
        QVERIFY(*first != *second);
        QCOMPARE(rig.filesIn("photos").size(), 2);

        // Two at once: each takes its own name before either file is written.
        auto third = rig.source->capturePhoto();
        // A QCoro task starts running when it is called, so both captures are under way before
        // either is awaited below. A name chosen by looking for existing files alone could be
        // given out twice here.
        auto fourth = rig.source->capturePhoto();
        const auto thirdPath = test::runTask(std::move(third));
        const auto fourthPath = test::runTask(std::move(fourth));
        QVERIFY(thirdPath && fourthPath);
        QVERIFY(*thirdPath != *fourthPath);
        QCOMPARE(rig.filesIn("photos").size(), 4);
        QVERIFY(readAll(*thirdPath).size() > 0);
        QVERIFY(readAll(*fourthPath).size() > 0);
    }

    void photoFailure_data() {
        QTest::addColumn<bool>("noFolder");
        QTest::addColumn<QString>("pictureError");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("tookPicture");
        QTest::newRow("camera fails") << false << "shutter jammed"
                                      << "Photo failed: shutter jammed" << true;
        // The folder is looked up before the camera is asked, so the last column expects no
        // picture to have been taken at all.
        QTest::newRow("no capture folder")
            << true << QString() << "Photo failed: Unable to get application cache directory" << false;
    }
    void photoFailure() {
        QFETCH(bool, noFolder);
        QFETCH(QString, pictureError);
        QFETCH(QString, status);
        QFETCH(bool, tookPicture);
        Rig rig({kMicroscope}, quick(),
                noFolder ? std::function<QString()>([] { return QString(); }) : nullptr);
        QVERIFY(rig.goLive());
        if (!pictureError.isEmpty())
            rig.controller()->pictureError = pictureError;
        QCOMPARE(test::runTask(rig.source->capturePhoto()), std::optional<QString>());
        QCOMPARE(rig.source->statusMessage(), status);
        QVERIFY(!rig.source->isBusy());
        QCOMPARE(rig.controller()->calls().contains("takePicture"), tookPicture);
        QVERIFY(rig.filesIn("photos").isEmpty());
    }

    void freeze() {
        Rig rig;
        // With no camera open there is nothing to pause, and the source must not remember the wish
        // for later.
        test::runTask(rig.source->setFrozen(true));
        QVERIFY(!rig.source->isFrozen());

        QVERIFY(rig.goLive());
        const auto controller = rig.controller();
        test::runTask(rig.source->setFrozen(true));
        QVERIFY(rig.source->isFrozen());
        QVERIFY(controller->isPreviewPaused());
        test::runTask(rig.source->setFrozen(true));
        // The second freeze finds the preview already frozen and does not reach the camera.
        QCOMPARE(controller->calls().count("pausePreview"), 1);

        controller->resumeError = "preview pipeline stuck";
        test::runTask(rig.source->setFrozen(false));
        QCOMPARE(rig.source->statusMessage(), QString("Unfreeze failed: preview pipeline stuck"));
        // The state follows what the camera really did: after a failed resume the preview is still
        // paused, so it goes on counting as frozen and can be released by another try.
        QVERIFY(rig.source->isFrozen());
        controller->resumeError.reset();
        test::runTask(rig.source->setFrozen(false));
        QVERIFY(!rig.source->isFrozen());
        QVERIFY(!controller->isPreviewPaused());

        controller->pauseError = "not supported";
        test::runTask(rig.source->setFrozen(true));
        QCOMPARE(rig.source->statusMessage(), QString("Freeze failed: not supported"));
        QVERIFY(!rig.source->isFrozen());
    }

    void recordAndSave() {
        Rig rig;
        QVERIFY(rig.goLive());
        QVERIFY(rig.source->supportsVideoRecording());
        QVERIFY(!rig.source->supportsPauseRecording());
        test::runTask(rig.source->startRecording());
        QCOMPARE(rig.source->statusMessage(), QString("Recording... tap Stop record when finished."));
        QVERIFY(rig.source->isRecording());
        QVERIFY(!rig.source->isSavingVideo());
        QVERIFY(!rig.source->canCapturePhoto());

        // Pause and resume are not offered and do nothing.
        test::runTask(rig.source->pauseRecording());
        QVERIFY(!rig.source->isRecordingPaused());
        rig.clock.advance(2s);
        QTRY_COMPARE(rig.source->recordingElapsed(), Micros(2s));
        test::runTask(rig.source->resumeRecording());
        rig.clock.advance(3s);
        // The 2 s and 3 s add up to 5 s. Had the pause request taken effect, the time that passed
        // before the resume would be missing.
        QTRY_COMPARE(rig.source->recordingElapsed(), Micros(5s));

        const auto path = test::runTask(rig.source->stopRecording());
        QVERIFY(path);
        // Saving is over once stop has returned, so the observer's flag is what shows that it was
        // reported in between.
        QVERIFY(rig.sawSaving);
        QVERIFY(!rig.source->isSavingVideo());
        QCOMPARE(QFileInfo(*path).absolutePath(), rig.folder("videos"));
        QVERIFY(path->endsWith(".mp4"));
        QCOMPARE(rig.source->statusMessage(), "Video saved: " + *path);
        QVERIFY(readAll(*path).startsWith("placeholder recording from " + kMicroscope.name.toUtf8()));
        QVERIFY(!rig.source->isRecording());
        QCOMPARE(rig.source->recordingElapsed(), Micros(0));
        QVERIFY(rig.source->canCapturePhoto());

        // The thumbnail is a still taken right after, under the video's name.
        const QString thumbnail =
            rig.folder("thumbnails") + "/" + QFileInfo(*path).completeBaseName() + ".jpg";
        QCOMPARE(QImage(thumbnail).size(), QSize(640, 360));
        // Leaves out the initialize call. The still for the thumbnail comes after the recording
        // has stopped, not during it.
        QCOMPARE(rig.controller()->calls().mid(1),
                 QStringList({"startVideoRecording", "stopVideoRecording", "takePicture"}));
        // Covers the recording as well as the thumbnail's still: both were copied or scaled into
        // the capture folders, and the camera's own files are removed.
        for (const QString& file : rig.controller()->files())
            QVERIFY2(!QFile::exists(file), qPrintable(file));
    }

    void thumbnailFailureIsNotFatal() {
        Rig rig;
        QVERIFY(rig.goLive());
        test::runTask(rig.source->startRecording());
        // Set once the recording runs, so the one picture it can spoil is the thumbnail's. The
        // video is already filed by then and its path is still returned.
        rig.controller()->pictureError = "sensor asleep";
        QTest::ignoreMessage(QtDebugMsg, "USB video thumbnail failed: sensor asleep");
        const auto path = test::runTask(rig.source->stopRecording());
        QVERIFY(path);
        QCOMPARE(rig.source->statusMessage(), "Video saved: " + *path);
        QVERIFY(rig.filesIn("thumbnails").isEmpty());
        QVERIFY(!rig.source->isRecording());
    }

    void recordingStartFailure() {
        Rig rig;
        QVERIFY(rig.goLive());
        rig.controller()->startRecordingError = "no space left on device";
        test::runTask(rig.source->startRecording());
        QCOMPARE(rig.source->statusMessage(), QString("Recording error: no space left on device"));
        QVERIFY(!rig.source->isRecording());
        QVERIFY(!rig.source->isBusy());
        QCOMPARE(rig.source->recordingElapsed(), Micros(0));
    }

    // A failed stop keeps the recording open: the badge goes on and Stop can be
    // tried again.
    void stopFailureKeepsRecording() {
        Rig rig;
        QVERIFY(rig.goLive());
        test::runTask(rig.source->startRecording());
        rig.controller()->stopRecordingError = "muxer refused";
        QCOMPARE(test::runTask(rig.source->stopRecording()), std::optional<QString>());
        QCOMPARE(rig.source->statusMessage(), QString("Recording error: muxer refused"));
        QVERIFY(rig.source->isRecording());
        QVERIFY(!rig.source->isBusy());
        // The clock has not moved since the recording began, so the 4 s appear only if the ticks
        // go on after the failed stop.
        rig.clock.advance(4s);
        QTRY_COMPARE(rig.source->recordingElapsed(), Micros(4s));
        QVERIFY(rig.filesIn("videos").isEmpty());

        rig.controller()->stopRecordingError.reset();
        QVERIFY(test::runTask(rig.source->stopRecording()));
        QCOMPARE(rig.filesIn("videos").size(), 1);
    }

    // Once the camera has stopped, a file that cannot be filed ends the recording
    // all the same: the badge goes, the error shows, and the recorded file stays
    // where the camera wrote it instead of going with its folder.
    void copyFailureEndsTheRecordingAndKeepsTheFile() {
        Rig rig;
        QVERIFY(rig.goLive());
        test::runTask(rig.source->startRecording());
        rig.clock.advance(3s);
        QTRY_COMPARE(rig.source->recordingElapsed(), Micros(3s));
        // A file where the videos folder should be: the folder cannot be made.
        QVERIFY(QDir().mkpath(rig.folder("")));
        // An ordinary file with the folder's name makes creating the folder fail on every
        // platform, without depending on access rights.
        QFile blocker(rig.folder("videos"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QCOMPARE(test::runTask(rig.source->stopRecording()), std::optional<QString>());
        QVERIFY2(rig.source->statusMessage().startsWith("Recording error: "),
                 qPrintable(rig.source->statusMessage()));
        QVERIFY(!rig.source->isRecording());
        QVERIFY(!rig.source->isBusy());
        QCOMPARE(rig.source->recordingElapsed(), Micros(0));
        QVERIFY(rig.source->canCapturePhoto());
        const QString recorded = rig.controller()->files().last();
        QVERIFY(readAll(recorded).startsWith("placeholder recording"));
        // The status has to name the kept file, since the user has no other way to learn where the
        // recording is.
        QVERIFY2(rig.source->statusMessage().contains(recorded), qPrintable(rig.source->statusMessage()));

        // Nothing is left to stop; the next recording works once the folder can be made.
        QCOMPARE(test::runTask(rig.source->stopRecording()), std::optional<QString>());
        // The second stop returned without reaching the camera. The recording ended with the first
        // one even though its file could not be filed.
        QCOMPARE(rig.controller()->calls().count("stopVideoRecording"), 1);
        QVERIFY(QFile::remove(rig.folder("videos")));
        test::runTask(rig.source->startRecording());
        QVERIFY(test::runTask(rig.source->stopRecording()));
        QCOMPARE(rig.filesIn("videos").size(), 1);
        // The later, successful recording clears up after itself and must not take the earlier
        // kept file with it.
        QVERIFY(QFile::exists(recorded));
    }

    void stopRecordingWithoutRecording() {
        Rig rig;
        // Asked twice: here before a camera has been opened, and below with a live preview but no
        // recording.
        QCOMPARE(test::runTask(rig.source->stopRecording()), std::optional<QString>());
        QVERIFY(rig.goLive());
        const QString status = rig.source->statusMessage();
        QCOMPARE(test::runTask(rig.source->stopRecording()), std::optional<QString>());
        QCOMPARE(rig.source->statusMessage(), status);
        QVERIFY(!rig.controller()->calls().contains("stopVideoRecording"));
    }

    void stopDuringRecordingDiscardsIt() {
        Rig rig;
        QVERIFY(rig.goLive());
        test::runTask(rig.source->startRecording());
        // Stopping the preview is not a way of saving: the recording is dropped, and the final
        // status speaks of the preview rather than of a video.
        test::runTask(rig.source->stop());
        QVERIFY(!rig.source->isRecording());
        QCOMPARE(rig.source->recordingElapsed(), Micros(0));
        QCOMPARE(rig.source->statusMessage(), QString("Preview stopped."));
        QVERIFY(rig.filesIn("videos").isEmpty());
    }

    // Disposed while the camera opens: the camera is closed all the same and
    // nobody hears of it.
    void disposeDuringStart() {
        Rig rig;
        rig.refresh();
        rig.platform->holdInitialize = true;
        bool finished = false;
        // The source and the flag are passed as parameters because the lambda object is gone at
        // the end of this statement. Captures would go with it, while parameters live in the
        // coroutine's frame, where the copied pointer also keeps the source alive until start
        // returns.
        spawn(
            [](std::shared_ptr<UsbCameraSource> source, bool& done) -> QCoro::Task<> {
                co_await source->start();
                done = true;
            }(rig.source, finished),
            "start");
        QTRY_VERIFY(rig.controller());
        QVERIFY(rig.source->isBusy());
        rig.source->dispose();
        // Counted after dispose and before the release, so a notification sent by the start as it
        // resumes would be caught.
        const int notifications = rig.notifications;
        rig.platform->releaseInitialize();
        QTRY_VERIFY(finished);
        QTRY_VERIFY(rig.controller()->isDisposed());
        QVERIFY(!rig.source->isRunning());
        QCOMPARE(rig.notifications, notifications);
    }

    void disposeIsSilentAndClosesTheCamera() {
        Rig rig;
        QVERIFY(rig.goLive());
        test::runTask(rig.source->startRecording());
        const int notifications = rig.notifications;
        rig.source->dispose();
        // The missing camera and the moved clock would each cause a notification if the presence
        // checks or the recording ticks still ran; 100 ms leaves room for about five checks and
        // ten ticks.
        rig.platform->cameras = {};
        rig.clock.advance(5s);
        test::spinFor(100ms);
        QVERIFY(rig.controller()->isDisposed());
        QCOMPARE(rig.notifications, notifications);
        QVERIFY(rig.filesIn("videos").isEmpty());
    }

    void previewFollowsTheSource() {
        Rig rig;
        rig.refresh();
        // The preview is given a plain pointer to the source. Being declared after the Rig, it is
        // destroyed first.
        LivePreview preview(rig.source.get());
        preview.resize(400, 400);
        preview.show();
        QCOMPARE(preview.emptyText(), QString("No preview"));
        QVERIFY(!rig.source->previewVideoSink() && !preview.hasPicture());

        rig.platform->holdInitialize = true;
        spawn(rig.source->start(), "start");
        QTRY_COMPARE(preview.emptyText(), QString("Loading..."));
        rig.platform->releaseInitialize();
        QTRY_VERIFY(preview.hasPicture());
        QVERIFY(rig.source->previewVideoSink());
        QCOMPARE(rig.source->previewAspectRatio(), std::optional<double>(16.0 / 9.0));
        // The camera's picture sits in a 16:9 box, centred, the right way round.
        QCOMPARE(preview.pictureRect(), QRectF(0, 87.5, 400, 225));
        const QImage shown = preview.currentPicture();
        QCOMPARE(shown.size(), QSize(1280, 720));
        QCOMPARE(QColor(shown.pixel(10, 10)), QColor(Qt::red));
        // Integer arithmetic makes this 253. Sampling near the opposite corner as well shows that
        // the picture is neither mirrored nor cut off.
        QCOMPARE(qRed(shown.pixel(1270, 700)), 255 * 1270 / 1279);

        // A loss reported by the controller has to reach the widget too: it lets go of the last
        // picture instead of leaving it on screen as if it were live.
        rig.controller()->reportError("gone");
        QTRY_COMPARE(preview.emptyText(), QString("No preview"));
        QVERIFY(!preview.hasPicture() && !rig.source->previewVideoSink());
    }
};

// Supplies main together with the application object that the preview widget needs. The moc file
// is included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestUsbCameraSource)
#include "tst_usb_camera_source.moc"
