// ctest-label: e2e
#include "devsim_test_support.h"
#include "frame_stamp.h"
#include "host/mp4_probe.h"
#include "program_test_support.h"
#include "program_window.h"

#include "features/camera/live_preview.h"
#include "features/camera/live_view_tools_bar.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_square_button.h"
#include "features/session/connect_session_screen.h"
#include "features/session/session_screen_parts.h"
#include "features/shell/app_shell.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/ivro_view_app.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/page_stack.h"
#include "features/shell/unattended_run.h"

#include <QHostAddress>
#include <QImageReader>
#include <QNetworkInterface>

using namespace ivro;
using namespace ivro::test;

// Lets the enum travel in a QVariant, which the test's data column and QFETCH need. The macro has
// to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(AppVariant)

namespace {

QString simulatorPath() {
    return test::builtProgram("tools/devsim/ivro_devsim");
}

// The simulated `devices` sending 640×480 at 30 fps.
QStringList simulatorArguments(const QString& devices) {
    // The frame rate sets what the recordings can hold: three seconds give about 90 frames, two
    // seconds about 60.
    return {"--devices", devices, "--fps", "30", "--size", "640x480"};
}

AppShell* showProgram(HostWindow& window, AppVariant variant) {
    return test::showProgramWindow(
        window, [&](const HostServices& services) { return makeAppContext({}, services, variant); });
}

// Sorted by name, without subfolders or hidden files. A folder that does not exist yet gives an
// empty list, so counting works before anything was saved.
QStringList filesIn(const QString& folder) {
    QStringList paths;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        paths << info.absoluteFilePath();
    return paths;
}

} // namespace

// The program's window with the host's encoder, against the simulated device of
// each variant's Wi-Fi choice: from the source choice to live, a turned photo, a
// recording, the device's button and a lost stream.
class TestSessionProgramE2e : public QObject {
    Q_OBJECT
private slots:
    // A skip here skips every test of the class. Both addresses are needed because the rows of
    // wifiSession use one each.
    void initTestCase() {
        if (const QString why = test::whyNotInPrivateNamespace({"192.168.10.123", "192.168.5.1"});
            !why.isEmpty())
            QSKIP(qPrintable("needs the private network namespace of scripts/test: " + why));
        QVERIFY2(QFile::exists(simulatorPath()), qPrintable(simulatorPath()));
    }

    void wifiSession_data() {
        QTest::addColumn<AppVariant>("variant");
        QTest::addColumn<QString>("devices");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("hasButton");
        QTest::newRow("viewer, MoLink camera") << AppVariant::ivroView << "molink"
                                               << "192.168.10.123" << false;
        QTest::newRow("microscope, probed scope") << AppVariant::ivroScope << "legacy"
                                                  << "192.168.5.1" << true;
    }
    void wifiSession() {
        QFETCH(AppVariant, variant);
        QFETCH(QString, devices);
        QFETCH(QString, address);
        QFETCH(bool, hasButton);
        QTemporaryDir data;
        // Set before the program starts, so that its photos and videos land in a fresh temporary
        // folder and the file counts below start from nothing.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const QString root = data.path() + "/Vek/Ivro-View/";

        // Declared before the window, so it is destroyed after it: the device stays up while the
        // program closes.
        test::Simulator device(address, simulatorArguments(devices));
        QVERIFY2(device.start(), qPrintable(device.program.describe()));
        test::ControlClient& control = device.control;

        HostWindow window;
        AppShell* shell = showProgram(window, variant);
        QVERIFY(shell);

        // The program owns the screen and may delete it; the QPointer then turns null instead of
        // dangling.
        QPointer<ConnectSessionScreen> screen = test::chooseWifi(*shell);
        QVERIFY(screen);
        QVERIFY(part(screen, "instructionsPage")->isVisible());
        // Two waits, because a live source need not have delivered a picture yet, and the photo
        // needs one. The times are upper limits, not delays.
        QTRY_VERIFY_WITH_TIMEOUT(screen->source()->isLive(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(part<LiveViewTransformLayer>(screen)->preview()->hasPicture(), 10000);

        // Turned once: the photo is saved turned.
        part<LiveViewToolsBar>(screen)->button(LiveViewToolsBar::rotateClockwise)->click();
        QVERIFY(pressCaptureButton(*shell, "photoButton"));
        QVERIFY(pressCaptureButton(*shell, "takePhotoButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shownPhoto(screen).has_value(), 15000);
        const QString photo = *shownPhoto(screen);
        QVERIFY(photo.startsWith(root + "photos/"));
        // A quarter turn makes 480×640 out of 640×480. QImageReader reports the stored size
        // without applying an orientation tag, so the pixels themselves must have been turned.
        QCOMPARE(QImageReader(photo).size(), QSize(480, 640));
        QCOMPARE(ChromeSnackBar::of(screen, false)->message(), QStringLiteral("Photo saved"));

        // Three seconds of video: a playable MP4 of the device's own frames.
        QVERIFY(pressCaptureButton(*shell, "videoButton"));
        QVERIFY(pressCaptureButton(*shell, "recordButton"));
        QTRY_VERIFY(screen->source()->isRecording());
        QTest::qWait(3000);
        QVERIFY(pressCaptureButton(*shell, "stopButton"));
        // The bar may still show "Photo saved" from before, so the text is waited for. Only after
        // it is the file complete enough to list and probe.
        QTRY_COMPARE_WITH_TIMEOUT(ChromeSnackBar::of(screen, false)->message(), QStringLiteral("Video saved"),
                                  30000);
        const QStringList videos = filesIn(root + "videos");
        QCOMPARE(videos.size(), 1);
        QList<qint64> numbers;
        // The callback runs for the decoded frames and reads the device's number from their
        // brightness. -1 marks a frame whose number could not be read; the numbers are unsigned,
        // so it cannot clash with a real one.
        const test::Mp4Facts facts = test::probeMp4(videos.first(), [&](const QImage& luma) {
            const auto number = devsim::FrameStamp::read(luma);
            numbers << (number ? qint64(*number) : -1);
        });
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        // Nothing has turned the view back since the photo, yet the video is expected in the
        // device's own orientation.
        QCOMPARE(QSize(facts.width, facts.height), QSize(640, 480));
        // A third of the roughly 90 frames sent is enough on a slow machine. It also keeps the two
        // checks below from passing on an empty list.
        QVERIFY2(numbers.size() >= 30, qPrintable(QString::number(numbers.size())));
        QVERIFY(!numbers.contains(-1));
        // Starts by comparing the third frame with the second, so the first two may share a
        // number. Gaps are allowed, repeats and steps back are not: 41, 41, 42, 45 passes, 41, 42,
        // 42 fails.
        for (qsizetype i = 2; i < numbers.size(); ++i)
            QVERIFY(numbers.at(i) > numbers.at(i - 1));
        // A second decoder has to get through the whole file too.
        QCOMPARE(test::decodeWithFfmpeg(videos.first()).exitCode, 0);

        // The device's own button takes a photo.
        if (hasButton) {
            const qsizetype before = filesIn(root + "photos").size();
            // The program connects to the button in its own time; a press before that would have
            // no listener.
            QTRY_VERIFY_WITH_TIMEOUT(test::counterValue(control.send("counters"), "shutter_clients") >= 1,
                                     10000);
            QVERIFY(control.send("press").startsWith("ok"));
            // Exactly one more than before: a single press must not save two photos.
            QTRY_COMPARE_WITH_TIMEOUT(filesIn(root + "photos").size(), before + 1, 15000);
        }

        // The stream drops and stays away a while: the instructions return.
        QVERIFY(control.send("refuse 6").startsWith("ok"));
        // The refusal was set first; otherwise the program could reconnect at once and the
        // instructions might never be seen.
        QVERIFY(control.send("drop").startsWith("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!showsLive(screen), 15000);
        QVERIFY(part(screen, "instructionsPage")->isVisible());
        // The quarter turn made at the start must not carry over to the next connection.
        QVERIFY(screen->transform()->isDefault());
        qunsetenv("XDG_DATA_HOME");
    }

    // Closing the program's window while recording: the recording is stopped and
    // written with every frame it took before the window goes by itself.
    void closingWhileRecordingKeepsEveryFrame() {
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const QString root = data.path() + "/Vek/Ivro-View/";
        test::Simulator device(QStringLiteral("192.168.10.123"), simulatorArguments("molink"));
        QVERIFY2(device.start(), qPrintable(device.program.describe()));

        HostWindow window;
        AppShell* shell = showProgram(window, AppVariant::ivroView);
        QVERIFY(shell);
        QPointer<ConnectSessionScreen> screen = test::chooseWifi(*shell);
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->source()->isLive(), 30000);
        QVERIFY(pressCaptureButton(*shell, "videoButton"));
        QVERIFY(pressCaptureButton(*shell, "recordButton"));
        QTRY_VERIFY(screen->source()->isRecording());
        QTest::qWait(2000);

        // The first close is refused and starts the saving. The second, while that is under way,
        // must be refused too and not cut it short.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(!window.close());
        // No third close is sent: the window has to go by itself once the video is written.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
        QVERIFY(!window.encoderService());
        QVERIFY(screen);
        const QString status = screen->source()->statusMessage();
        // Takes the number of frames the program says it saved, such as 58 from ", 58 frames): ",
        // to hold it against the file.
        const QRegularExpressionMatch saved = QRegularExpression(R"(, (\d+) frames\): )").match(status);
        QVERIFY2(saved.hasMatch(), qPrintable(status));
        const QStringList videos = filesIn(root + "videos");
        QCOMPARE(videos.size(), 1);
        const test::Mp4Facts facts = test::probeMp4(videos.first());
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QVERIFY2(facts.frames() >= 30, qPrintable(QString::number(facts.frames())));
        // The file must hold exactly the number reported, so a frame lost while closing shows up
        // here.
        QCOMPARE(facts.frames(), saved.captured(1).toInt());
        qunsetenv("XDG_DATA_HOME");
    }

    // A benchmark's unattended run: "Wi-Fi" pressed, a short recording made and
    // saved, and the new pictures painted written once a second.
    void unattendedRunRecordsAndCountsPaints() {
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const QString stats = data.filePath("paints.txt");
        // These have to be in place before startUnattendedRun and are removed right after it, so
        // that later tests in this process do not run unattended.
        qputenv("IVRO_AUTOSTART", "wifi");
        qputenv("IVRO_AUTORECORD", "2");
        qputenv("IVRO_PAINT_STATS", stats.toUtf8());
        test::Simulator device(QStringLiteral("192.168.10.123"), simulatorArguments("molink"));
        QVERIFY2(device.start(), qPrintable(device.program.describe()));

        HostWindow window;
        AppShell* shell = showProgram(window, AppVariant::ivroView);
        QVERIFY(shell);
        startUnattendedRun(&window);
        for (const char* name : {"IVRO_AUTOSTART", "IVRO_AUTORECORD", "IVRO_PAINT_STATS"})
            qunsetenv(name);

        LiveCaptureController* controller = shell->controller();
        // The start is waited for first; the wait for the end would otherwise succeed at once,
        // before any recording began. The source is null until there is one.
        QTRY_VERIFY_WITH_TIMEOUT(controller->source() && controller->source()->isRecording(), 40000);
        // Saving goes on after the recording stops, so both must be over before the file is looked
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(!(controller->source() && (controller->source()->isRecording() ||
                                                            controller->source()->isSavingVideo())),
                                 30000);
        const QStringList videos = filesIn(data.path() + "/Vek/Ivro-View/videos");
        QCOMPARE(videos.size(), 1);
        QVERIFY(test::probeMp4(videos.first()).frames() > 0);
        // Slightly longer than the one second between lines, so that a line written after the end
        // gets into the file.
        QTest::qWait(1100);
        QFile file(stats);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // "<ms> <painted> <recording> <saving>": the count grows, and a recording
        // was reported, then its end (a short save may fall between two looks).
        quint64 lastPainted = 0;
        bool recorded = false, ended = false;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // Passes over the empty piece after the last line break and any line without all four
            // fields.
            if (fields.size() != 4)
                continue;
            // Equal counts are fine, as no new picture may have been painted between two lines.
            QVERIFY(fields[1].toULongLong() >= lastPainted);
            lastPainted = fields[1].toULongLong();
            recorded |= fields[2] == "1";
            // `recorded` stays set once seen, while `ended` is worked out anew for each line and
            // so tells how the file ends: states 0, 1, 1, 0 give true, 0, 1, 1 give false.
            ended = recorded && fields[2] == "0";
        }
        QVERIFY(lastPainted > 0);
        QVERIFY(recorded);
        QVERIFY(ended);
        qunsetenv("XDG_DATA_HOME");
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestSessionProgramE2e)
#include "tst_session_program_e2e.moc"
