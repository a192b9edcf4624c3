// ctest-label: e2e
#include "program_test_support.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

namespace {

QString programPath() {
    return test::builtProgram("tools/capture/ivro_capture");
}

// Matched as a whole line of the error output, so a change of wording in the program fails the
// test.
const QString kNoCameras = "No cameras found. Plug in a USB scope and tap Refresh.";
// The full displayed name. The tests also use the part before the bracket, "Sim Scope", which the
// program accepts for --camera and prints as the first column of --list.
const QString kSimulated = "Sim Scope (0x1a)";

// Runs the program to its end (or two minutes).
std::unique_ptr<test::Program> runProgram(const QStringList& arguments) {
    auto program = std::make_unique<test::Program>(programPath(), arguments);
    // The wait's result is dropped here, so each caller has to judge the run by its exit code and
    // output.
    program->waitFinished(120000);
    return program;
}

} // namespace

// ivro_capture as a user runs it: on this machine's real camera layer (which
// has no camera) and on its simulated USB camera.
class TestCaptureProgram : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs no other test function when this one fails, so a missing build shows up once,
    // with its path, and not as a failure in every row.
    void initTestCase() { QVERIFY2(QFile::exists(programPath()), qPrintable(programPath())); }

    // All three rows expect the same outcome. Even a camera asked for by name ends in the "no
    // cameras" text, not in the "No camera named" text that unknownCamera expects when there is
    // one to list.
    void withoutCameras_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("capture") << QStringList{"--method", "usb"};
        QTest::newRow("list") << QStringList{"--method", "usb", "--list"};
        QTest::newRow("named camera") << QStringList{"--method", "usb", "--camera", "USB Microscope"};
    }
    void withoutCameras() {
        QFETCH(QStringList, arguments);
        // Listing succeeds only when a camera is found, and then the expected error cannot come.
        // Asking the program itself keeps the test from failing on a machine that has a camera.
        const auto probe = runProgram({"--method", "usb", "--list"});
        if (probe->exitCode() == 0)
            QSKIP("a camera is attached to this machine");
        const auto run = runProgram(arguments);
        // Checked ahead of the exact code so that an unexpected success prints the whole run; the
        // next line then pins the code to 1.
        QVERIFY2(run->exitCode() != 0, qPrintable(run->describe()));
        QCOMPARE(run->exitCode(), 1);
        QVERIFY2(run->errLines().contains(kNoCameras), qPrintable(run->describe()));
        QVERIFY(run->out.isEmpty());
    }

    // photoSize is the size of the saved file, after turning and zooming. The 1280x720 picture
    // turned by 90 degrees is 720x1280.
    void simulatedCapture_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("photos");
        QTest::addColumn<QSize>("photoSize");
        QTest::addColumn<bool>("video");
        QTest::newRow("one photo by default") << QStringList{} << 1 << QSize(1280, 720) << false;
        QTest::newRow("turned photos and a video")
            << QStringList{"--photos", "2", "--rotate", "90", "--record", "0.5"} << 2 << QSize(720, 1280)
            << true;
        // Zoom 2 keeps half of each side, 1280/2 by 720/2, and is not scaled back up. Mirroring
        // leaves the size alone.
        QTest::newRow("zoomed and mirrored")
            << QStringList{"--zoom", "2", "--flip-x", "--flip-y"} << 1 << QSize(640, 360) << false;
        // With --record and no --photos no photo is taken, so the empty size is never compared.
        QTest::newRow("recording only, asked to pause")
            << QStringList{"--record", "0.5", "--pause", "0.2"} << 0 << QSize() << true;
        // The cover runs from the top left corner to half of each side, which is 640x360 pixels of
        // this photo.
        QTest::newRow("chosen by displayed name")
            << QStringList{"--camera", "Sim Scope", "--cover", "0,0,0.5,0.5"} << 1 << QSize(1280, 720)
            << false;
    }
    void simulatedCapture() {
        QFETCH(QStringList, arguments);
        QFETCH(int, photos);
        QFETCH(QSize, photoSize);
        QFETCH(bool, video);
        QTemporaryDir output;
        // The row's arguments follow the common ones, so a row lists only what sets it apart.
        const auto run = runProgram(
            QStringList{"--method", "usb", "--simulated-camera", kSimulated, "--output", output.path()} +
            arguments);
        QVERIFY2(run->exitCode() == 0, qPrintable(run->describe()));
        const QString root = output.path() + "/Vek/Ivro-View/";

        // The text gives the camera's own size, so it stays 1280x720 in the turned and zoomed rows
        // too. Comparing the whole list also proves that it is printed exactly once.
        QCOMPARE(run->values("live"), QStringList{"Streaming: " + kSimulated + " — 1280x720"});
        const QStringList photoPaths = run->values("photo");
        QCOMPARE(photoPaths.size(), photos);
        // An unreadable file gives a null image of size 0x0, so the size comparison also proves
        // that the photo decodes.
        for (const QString& path : photoPaths) {
            QVERIFY2(path.startsWith(root + "photos/"), qPrintable(path));
            QCOMPARE(QImage(path).size(), photoSize);
        }
        // Pixel (10, 10) lies well inside the covered quarter.
        if (arguments.contains("--cover"))
            QCOMPARE(QImage(photoPaths.first()).pixel(10, 10), qRgb(0, 0, 0));

        const QStringList videos = run->values("video");
        // A failed comparison leaves the function, so first() below is reached only with one video
        // in the list.
        QCOMPARE(videos.size(), video ? 1 : 0);
        if (video) {
            QVERIFY(videos.first().startsWith(root + "videos/"));
            QVERIFY(QFile::exists(videos.first()));
            // The thumbnail is tied to its video only by the shared base name.
            QVERIFY(
                QFile::exists(root + "thumbnails/" + QFileInfo(videos.first()).completeBaseName() + ".jpg"));
            // One status for the whole run: when photos were taken as well, the video's text is
            // the one printed.
            QCOMPARE(run->values("status"), QStringList{"Video saved: " + videos.first()});
        } else {
            // A row without a video must expect at least one photo, or last() would run on an
            // empty list.
            QCOMPARE(run->values("status"), QStringList{"Photo saved: " + photoPaths.last()});
        }
        QCOMPARE(run->outLines().last().startsWith("status: "), true);
        // Checked both ways: the notice appears when a pause was asked for and is absent
        // otherwise. The run has already been seen to exit with 0, so a pause that cannot be done
        // does not fail the recording.
        QCOMPARE(run->err.contains("cannot pause"), arguments.contains("--pause"));
    }

    void simulatedList() {
        const auto run = runProgram({"--method", "usb", "--simulated-camera", kSimulated, "--list"});
        QVERIFY2(run->exitCode() == 0, qPrintable(run->describe()));
        // Tab-separated columns, with the short name ahead of the full one. Comparing the whole
        // output proves that the simulated camera is the only one listed.
        QCOMPARE(run->outLines(), QStringList{"Sim Scope\t" + kSimulated + "\texternal\tpreselected"});
    }

    void unknownCamera() {
        QTemporaryDir output;
        const auto run = runProgram({"--method", "usb", "--simulated-camera", kSimulated, "--output",
                                     output.path(), "--camera", "Other"});
        QCOMPARE(run->exitCode(), 1);
        QVERIFY2(run->errLines().contains("No camera named \"Other\". Cameras: " + kSimulated),
                 qPrintable(run->describe()));
        // A failed choice of camera must leave no folders behind in the output directory.
        QVERIFY(!QFileInfo::exists(output.path() + "/Vek"));
    }

    // Each message is the text after the "ivro_capture: " prefix, which usageErrors adds.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no method") << QStringList{}
                                   << "Missing --method (one of: usb, wifi, ivroScope, encrypted, scopeWifi)";
        QTest::newRow("unknown method")
            << QStringList{"--method", "bluetooth"}
            << "Unknown method: bluetooth (one of: usb, wifi, ivroScope, encrypted, scopeWifi)";
        QTest::newRow("odd rotation")
            << QStringList{"--method", "usb", "--rotate", "45"} << "--rotate takes 0, 90, 180 or 270, not 45";
        QTest::newRow("cover of three")
            << QStringList{"--method", "usb", "--cover", "0,0,1"}
            << "--cover takes left,top,right,bottom fractions from 0 to 1, not 0,0,1";
        // Each number is within 0 to 1, but the right edge 0.2 lies left of the left edge 0.5.
        QTest::newRow("cover inside out")
            << QStringList{"--method", "usb", "--cover", "0.5,0,0.2,1"}
            << "--cover takes left,top,right,bottom fractions from 0 to 1, not 0.5,0,0.2,1";
        QTest::newRow("zoom below 1") << QStringList{"--method", "usb", "--zoom", "0.5"}
                                      << "--zoom takes a number from 1 to 8, not 0.5";
        // The value itself is fine; it is refused because --record is absent.
        QTest::newRow("pause without record") << QStringList{"--method", "usb", "--pause", "2"}
                                              << "--pause takes a number of seconds and goes with --record";
        QTest::newRow("negative photos") << QStringList{"--method", "usb", "--photos", "-1"}
                                         << "--photos takes a count from 0 to 1000, not -1";
        QTest::newRow("zero record") << QStringList{"--method", "usb", "--record", "0"}
                                     << "--record takes a number of seconds above 0, not 0";
        QTest::newRow("host not an address") << QStringList{"--method", "ivroScope", "--host", "scope.local"}
                                             << "--host takes an IP address, not scope.local";
        // The address is valid here, so the refusal comes from the method alone.
        QTest::newRow("host with usb") << QStringList{"--method", "usb", "--host", "192.168.5.1"}
                                       << "--host does not go with --method usb";
        QTest::newRow("stray argument")
            << QStringList{"--method", "usb", "now"} << "Unexpected argument: now";
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const auto run = runProgram(arguments);
        // A bad command line exits with 2, apart from the 1 that withoutCameras and unknownCamera
        // expect when no camera can be used.
        QCOMPARE(run->exitCode(), 2);
        QVERIFY2(run->errLines().contains("ivro_capture: " + message), qPrintable(run->describe()));
    }
};

// Runs without a GUI application, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(TestCaptureProgram)
#include "tst_capture_program.moc"
