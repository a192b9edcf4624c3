// ctest-label: e2e
#include "devsim_test_support.h"
#include "frame_stamp.h"
#include "host/mp4_probe.h"
#include "program_test_support.h"
#include "program_window.h"

#include "features/chrome/chrome_halo_button.h"
#include "features/session/capture_series_panel.h"
#include "features/session/connect_session_screen.h"
#include "features/session/session_screen_parts.h"
#include "features/shell/app_shell.h"
#include "features/shell/ivro_view_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

using namespace ivro;
using namespace ivro::test;

namespace {

// Gives absolute paths sorted by name, so a listing can be compared directly with the paths a run
// reports. An empty filter list matches every file.
QStringList filesIn(const QString& folder, const QStringList& filters = {}) {
    QStringList paths;
    for (const QFileInfo& info : QDir(folder).entryInfoList(filters, QDir::Files, QDir::Name))
        paths << info.absoluteFilePath();
    return paths;
}

// The frame number the simulated device stamped into a photo, or -1.
qint64 stampOf(const QString& photo) {
    const std::optional<quint32> number =
        devsim::FrameStamp::read(QImage(photo).convertToFormat(QImage::Format_Grayscale8));
    // A qint64 holds every quint32 stamp and still leaves -1 free to mean "no stamp read".
    return number ? qint64(*number) : -1;
}

} // namespace

// The program's window with the host's encoder against the simulated MoLink
// camera: a time-lapse of ten shots a second apart and its video, and a burst.
class TestTimeLapseProgramE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The simulator takes a fixed address, so the test needs a network of its own; a skip here
        // skips the test function as well.
        if (const QString why = test::whyNotInPrivateNamespace({"192.168.10.123"}); !why.isEmpty())
            QSKIP(qPrintable("needs the private network namespace of scripts/test: " + why));
        QVERIFY2(QFile::exists(test::builtProgram("tools/devsim/ivro_devsim")), "ivro_devsim not built");
    }

    void aTimeLapseAndABurstFromTheLivePage() {
        // Declared first so that it is destroyed last: the folder outlives the simulator and the
        // window that writes into it.
        QTemporaryDir data;
        // Set before the window and its app context exist, so that captures land in the temporary
        // folder and not in the user's own.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const QString root = data.path() + "/Vek/Ivro-View/";
        // The checks below depend on these values: the photo and video size, and the frame rate
        // behind the stamp distance.
        test::Simulator device(QStringLiteral("192.168.10.123"),
                               {"--devices", "molink", "--fps", "30", "--size", "640x480"});
        QVERIFY2(device.start(), qPrintable(device.program.describe()));

        HostWindow window;
        AppShell* shell = test::showProgramWindow(window, [](const HostServices& services) {
            return makeAppContext({}, services, AppVariant::ivroView);
        });
        QVERIFY(shell);
        QPointer<ConnectSessionScreen> screen = test::chooseWifi(*shell);
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->source()->isLive(), 30000);
        // Being live is not enough: a Wi-Fi source can take a photo only once its first frame is
        // in.
        QTRY_VERIFY_WITH_TIMEOUT(screen->source()->canCapturePhoto(), 10000);

        part<ChromeHaloButton>(screen, "seriesButton")->click();
        QWidget* panel = part(screen, "seriesPanel");
        QTRY_VERIFY(panel->isVisible());
        part<QSpinBox>(panel, "seriesInterval")->setValue(1);
        part<QComboBox>(panel, "seriesIntervalUnit")->setCurrentIndex(0);
        part<QComboBox>(panel, "seriesEnd")->setCurrentIndex(0);
        part<QSpinBox>(panel, "seriesCount")->setValue(10);
        part<QSpinBox>(panel, "seriesVideoFps")->setValue(5);
        part<QCheckBox>(panel, "seriesMakeVideo")->setChecked(true);
        part<QPushButton>(panel, "seriesStart")->click();

        TimeLapseRun* run = screen->seriesPanel()->timeLapse();
        // Checked without waiting, so the click must have started the run before it returns.
        QVERIFY(run->running());
        auto* status = part<QLabel>(shell->captureBar(), "seriesStatus");
        QTRY_VERIFY(status->isVisible());
        // The missed part appears only when shots were missed. With a one-second interval the
        // countdown can read only 0:01 or 0:00.
        QVERIFY2(QRegularExpression(R"(^\d+ of 10( · \d+ missed)? · next in 0:0[01]$)")
                     .match(status->text())
                     .hasMatch(),
                 qPrintable(status->text()));
        // The order matters: makingVideo() must already be true when running() turns false, or the
        // second wait would pass at once and the video checks would come too early.
        QTRY_VERIFY_WITH_TIMEOUT(!run->running(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!run->makingVideo(), 60000);

        // Every shot the program could take is there, named by its place in the
        // series; on a slow machine a shot may be missed, and is then counted.
        const QStringList photos = filesIn(root + "photos", {"*.jpg"});
        // For example, 8 photos and 2 missed shots make 10.
        QCOMPARE(int(photos.size()) + run->missed(), 10);
        // The sum above would also hold with no photos and 10 missed, so at least half must exist.
        QVERIFY2(photos.size() >= 5, qPrintable(QString::number(photos.size())));
        // Compares order as well as content: the sorted listing must match the order in which the
        // run reports its shots.
        QCOMPARE(photos, run->shots());
        const QRegularExpression name(R"(/\d{8}-\d{6}_(\d{4})\.jpg$)");
        qint64 previousStamp = -1;
        for (const QString& photo : photos) {
            QVERIFY2(name.match(photo).hasMatch(), qPrintable(photo));
            QCOMPARE(QImageReader(photo).size(), QSize(640, 480));
            // A second apart on a 30 fps camera: well apart in frame numbers.
            const qint64 stamp = stampOf(photo);
            QVERIFY(stamp >= 0);
            if (previousStamp >= 0)
                QVERIFY2(stamp - previousStamp >= 15,
                         qPrintable(QString("%1 → %2").arg(previousStamp).arg(stamp)));
            previousStamp = stamp;
        }

        const QStringList videos = filesIn(root + "videos", {"*.mp4"});
        QCOMPARE(videos.size(), 1);
        QCOMPARE(videos.first(), run->lastVideo());
        const test::Mp4Facts facts = test::probeMp4(videos.first());
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        // One frame per photo: a missed shot leaves no filler frame in the video.
        QCOMPARE(facts.frames(), int(photos.size()));
        QCOMPARE(QSize(facts.width, facts.height), QSize(640, 480));
        // At 5 frames a second, 10 photos last 2.0 s and 8 last 1.6 s. The tolerance is half of
        // one 0.2 s frame, so one frame too many or too few fails.
        QVERIFY2(qAbs(facts.durationSeconds - photos.size() / 5.0) < 0.1,
                 qPrintable(QString::number(facts.durationSeconds)));
        QVERIFY(QFile::exists(root + "thumbnails/" + MediaCapturePaths::videoThumbnailName(videos.first())));

        // A burst of five: five photos of five different frames of the device.
        const QStringList before = filesIn(root + "photos", {"*.jpg"});
        part<QSpinBox>(panel, "burstCount")->setValue(5);
        part<QPushButton>(panel, "burstStart")->click();
        BurstRun* burst = screen->seriesPanel()->burst();
        QTRY_VERIFY_WITH_TIMEOUT(!burst->running(), 30000);
        QCOMPARE(burst->shots().size(), 5);
        QSet<qint64> stamps;
        for (const QString& shot : burst->shots()) {
            QVERIFY(!before.contains(shot));
            stamps.insert(stampOf(shot));
        }
        // An unreadable stamp would count as a distinct value: four good stamps and one -1 also
        // make a set of five.
        QVERIFY(!stamps.contains(-1));
        // The set drops duplicates, so stamps 40, 41, 41, 42, 43 would leave four and fail.
        QCOMPARE(stamps.size(), 5);
        qunsetenv("XDG_DATA_HOME");
    }
};

QTEST_MAIN(TestTimeLapseProgramE2e)
#include "tst_time_lapse_program_e2e.moc"
