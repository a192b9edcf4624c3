// ctest-label: e2e
#include "host/mp4_probe.h"
#include "program_test_support.h"
#include "testlib/jpeg_fixtures.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>

#include <sched.h>
#include <sys/mount.h>

using namespace ivro;

namespace {

// The scopes' shipped address; the simulator serves it only inside the private
// network namespace of the test script.
const QString kScopeAddress = "192.168.5.1";

QString capturePath() {
    return test::builtProgram("tools/capture/ivro_capture");
}

QStringList videosIn(const QString& output) {
    QDir folder(output + "/Vek/Ivro-View/videos");
    QStringList paths;
    for (const QString& name : folder.entryList({"*.mp4"}, QDir::Files))
        paths << folder.filePath(name);
    return paths;
}

// What a player makes of a file: frames decoded and anything ffmpeg says about it.
QString playability(const QString& path, int* frames) {
    const test::Mp4Facts facts = test::probeMp4(path);
    *frames = facts.frames();
    if (!facts.error.isEmpty())
        return facts.error;
    const test::FfmpegCheck check = test::decodeWithFfmpeg(path);
    return check.exitCode == 0 ? check.output
                               : QString("ffmpeg exit %1: %2").arg(check.exitCode).arg(check.output);
}

// Frames of noise: they take the encoder's whole bit rate, so a small disk fills
// within seconds.
void writeNoiseFrames(const QString& folder) {
    quint32 seed = 1;
    for (int n = 0; n < 8; ++n) {
        QImage image(1280, 720, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = 0xFF000000u | (seed >> 8);
            }
        }
        QFile file(QString("%1/%2.jpg").arg(folder).arg(n));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::encodeJpeg(image));
    }
}

} // namespace

// Whatever ends a recording of ivro_capture against the simulated legacy scope,
// what it recorded up to then plays.
class TestCaptureRecordingFaultsE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!QNetworkInterface::allAddresses().contains(QHostAddress(kScopeAddress)))
            QSKIP("needs 192.168.5.1 on the loopback of a private network namespace (scripts/test)");
        QVERIFY2(QFile::exists(capturePath()), qPrintable(capturePath()));
    }

    // A capture folder on a 5 MB disk: the disk fills during the recording, the
    // recording stops at once saying so, and the part written plays.
    void fullDiskStopsTheRecordingAndKeepsWhatWasWritten() {
        QTemporaryDir mountPoint;
        // A mount namespace of our own (the programs started from here share it),
        // so the small disk is seen by nobody else and goes with the test.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP("needs a private mount namespace (root in the test script's namespace)");
        QCOMPARE(mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=5m"), 0);
        const auto unmount =
            qScopeGuard([&] { umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH); });

        QTemporaryDir noise;
        writeNoiseFrames(noise.path());
        test::Simulator scope(kScopeAddress, {"--fps", "20", "--frames", noise.path()});
        QVERIFY2(scope.start(), qPrintable(scope.program.describe()));
        test::Program capture(capturePath(), {"--method", "ivroScope", "--record", "45", "--trace",
                                              "--output", mountPoint.path()});
        QVERIFY(capture.waitFinished(120000));
        // Exit 3: live, but the recording was not saved as asked.
        QVERIFY2(capture.exitCode() == 3, qPrintable(capture.describe()));
        const QString prefix = "Recording stopped. Could not write the video: the disk is full 0xFFFFFFE4. "
                               "The video up to there "
                               "is saved (";
        QString stopped;
        for (const QString& line : capture.values("trace")) {
            if (line.startsWith(prefix))
                stopped = line;
        }
        QVERIFY2(!stopped.isEmpty(), qPrintable(capture.describe()));
        const QString path = stopped.mid(stopped.indexOf("): ") + 3);
        QCOMPARE(videosIn(mountPoint.path()), QStringList{path});
        int frames = 0;
        const QString complaints = playability(path, &frames);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
        // Several seconds of video fit before the disk is full.
        QVERIFY2(frames >= 40, qPrintable(QString::number(frames)));
    }

    // The tool killed in the middle of a recording leaves a file that plays up
    // to its last complete second.
    void killedMidRecordingLeavesAPlayableFile() {
        test::Simulator scope(kScopeAddress, {"--fps", "20"});
        QVERIFY2(scope.start(), qPrintable(scope.program.describe()));
        QTemporaryDir output;
        test::Program capture(
            capturePath(), {"--method", "ivroScope", "--record", "60", "--trace", "--output", output.path()});
        QVERIFY(QTest::qWaitFor(
            [&] { return capture.values("trace").contains("Recording… tap Stop when finished."); }, 30000));
        QTest::qWait(5000);
        capture.process.kill(); // SIGKILL: nothing of the tool runs after it
        QVERIFY(capture.waitFinished(10000));

        const QStringList videos = videosIn(output.path());
        QCOMPARE(videos.size(), 1);
        int frames = 0;
        const QString complaints = playability(videos.first(), &frames);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
        // Five seconds at 20 frames/s, less the fragment that was being written.
        QVERIFY2(frames >= 60, qPrintable(QString::number(frames)));
    }

    // A photo from the encrypted scope and out: the source and everything its
    // start was waiting on are let go (a sanitized build checks for leaks).
    void encryptedPhotoExitsClean() {
        test::Simulator scope(kScopeAddress, {"--devices", "encrypted"});
        QVERIFY2(scope.start(), qPrintable(scope.program.describe()));
        QCOMPARE(scope.control.send("unlock"), QString("ok"));
        QTemporaryDir output;
        test::Program capture(capturePath(),
                              {"--method", "encrypted", "--photos", "1", "--output", output.path()});
        QVERIFY(capture.waitFinished(60000));
        QVERIFY2(capture.exitCode() == 0, qPrintable(capture.describe()));
        QCOMPARE(capture.values("photo").size(), 1);
        QVERIFY2(!capture.err.contains("LeakSanitizer"), qPrintable(capture.describe()));
    }
};

QTEST_GUILESS_MAIN(TestCaptureRecordingFaultsE2e)
#include "tst_capture_recording_faults_e2e.moc"
