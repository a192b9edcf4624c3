// ctest-label: e2e
#include "core/molink/stamped_video_frames.h"
#include "devsim_test_support.h"
#include "frame_stamp.h"
#include "host/mp4_probe.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace ivro;

namespace {

// The MoLink camera's built-in address; it exists only on the loopback of the
// private network namespace scripts/test runs the tests in.
const QString kCameraAddress = QStringLiteral("192.168.10.123");

QString buildPath(const QString& relative) {
    return qEnvironmentVariable("IVRO_BUILD_DIR") + '/' + relative;
}

// Nothing here may broadcast onto a real network: the camera's address must be
// ours, and loopback the only interface that is up.
QString whyNotInPrivateNamespace() {
    if (!QNetworkInterface::allAddresses().contains(QHostAddress(kCameraAddress)))
        return kCameraAddress + " is not a local address";
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if ((interface.flags() & QNetworkInterface::IsUp) &&
            !(interface.flags() & QNetworkInterface::IsLoopBack))
            return "interface " + interface.name() + " is up besides loopback";
    }
    return {};
}

QProcessEnvironment programEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    static QTemporaryDir runtimeDir;
    if (!environment.contains("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    }
    return environment;
}

// The simulator holding the camera's address, at the camera's own ports.
struct Simulator {
    QProcess process;
    QByteArray out;
    quint16 controlPort = 0;

    bool start() {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        process.setProcessEnvironment(programEnvironment());
        process.start(buildPath("tools/devsim/ivro_devsim"),
                      {"--devices", "molink", "--bind", kCameraAddress, "--fps", "30", "--size", "1280x720"});
        if (!QTest::qWaitFor(
                [&] { return out.contains("ready\n") || process.state() == QProcess::NotRunning; }, 20000) ||
            !out.contains("ready\n"))
            return false;
        static const QRegularExpression control("^control 127\\.0\\.0\\.1:(\\d+)$",
                                                QRegularExpression::MultilineOption);
        const auto m = control.match(QString::fromUtf8(out));
        controlPort = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        return controlPort != 0 && out.contains(kCameraAddress.toUtf8() + ":52110") &&
               out.contains(kCameraAddress.toUtf8() + ":7060");
    }
    ~Simulator() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 5000);
        }
    }
};

struct Run {
    int exitCode = -1;
    QString out, err;
    QStringList values(const QString& key) const {
        QStringList found;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
            if (line.startsWith(key + ": "))
                found << line.mid(key.size() + 2);
        return found;
    }
    QString describe() const {
        return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(exitCode).arg(out, err);
    }
};

Run runCapture(const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(programEnvironment());
    process.start(buildPath("tools/capture/ivro_capture"), arguments);
    Run run;
    // The simulator is a program of its own: blocking here holds nothing up.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        run.err = "did not finish";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// ivro_capture --method wifi with its built-in defaults finds the simulated
// MoLink camera by discovery at the camera's address, and what it saves is what
// the camera sent.
class TestCaptureMoLinkE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (const QString why = whyNotInPrivateNamespace(); !why.isEmpty())
            QSKIP(qPrintable("needs the private network namespace of scripts/test (" + why + ")"));
        QVERIFY(QFile::exists(buildPath("tools/capture/ivro_capture")));
        QVERIFY(QFile::exists(buildPath("tools/devsim/ivro_devsim")));
    }

    void photoAndRecordingMatchWhatTheCameraSent() {
        Simulator sim;
        QVERIFY2(sim.start(), sim.out.constData());
        QTemporaryDir output;
        const Run run =
            runCapture({"--method", "wifi", "--photos", "1", "--record", "5", "--output", output.path()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));

        test::ControlClient control;
        QVERIFY(control.open(sim.controlPort));
        const QString counters = control.send("counters");
        const qint64 sent = test::counterValue(counters, "frames_sent");
        QVERIFY2(test::counterValue(counters, "replies") >= 1, qPrintable(counters)); // found by discovery
        // One viewer that kept up: every frame made went to it, numbered from 0.
        QCOMPARE(test::counterValue(counters, "frames_skipped"), qint64(0));
        QCOMPARE(test::counterValue(counters, "frames"), sent);
        QCOMPARE(test::counterValue(counters, "connections"), qint64(0));

        QCOMPARE(run.values("live"), QStringList{QStringLiteral("Connected \u2014 receiving stream")});
        const QString root = output.path() + "/Vek/Ivro-View/";
        const QStringList photos = run.values("photo");
        QCOMPARE(photos.size(), 1);
        QVERIFY(photos.first().startsWith(root + "photos/"));
        QFile photoFile(photos.first());
        QVERIFY(photoFile.open(QIODevice::ReadOnly));
        const auto photo = test::decodeJpegGrey(photoFile.readAll());
        QVERIFY(photo);
        QCOMPARE(photo->size(), QSize(1280, 720));
        const auto photoNumber = devsim::FrameStamp::read(*photo);
        QVERIFY(photoNumber && qint64(*photoNumber) < sent);

        const QStringList videos = run.values("video");
        QCOMPARE(videos.size(), 1);
        const QString video = videos.first();
        QVERIFY(video.startsWith(root + "videos/"));
        QVERIFY(QFile::exists(root + "thumbnails/" + QFileInfo(video).completeBaseName() + ".jpg"));
        const QStringList status = run.values("status");
        QCOMPARE(status.size(), 1);
        static const QRegularExpression saved("^Video saved \\((.+) captured, (\\d+) frames\\): (.+)$");
        const auto m = saved.match(status.first());
        QVERIFY2(m.hasMatch() && m.captured(3) == video, qPrintable(status.first()));
        const qint64 frameCount = m.captured(2).toLongLong();

        const test::Mp4Facts facts = test::probeMp4(video);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(QSize(facts.width, facts.height), QSize(1280, 720));
        QCOMPARE(qint64(facts.frames()), frameCount);

        // The video opens with the frame on screen when recording began, then
        // holds every frame the camera sent from then until the stop, in order,
        // none missing and none twice.
        const QList<qint64> numbers = test::videoFrameNumbers(video);
        QCOMPARE(qint64(numbers.size()), frameCount);
        QVERIFY2(!numbers.contains(-1), "a video frame's stamp does not read");
        QVERIFY(frameCount > 30); // seconds of stream, not a few frames
        const qint64 first = numbers.at(1);
        for (qsizetype i = 1; i < numbers.size(); ++i)
            QCOMPARE(numbers.at(i), first + i - 1);
        QVERIFY(numbers.first() < first);
        QVERIFY(numbers.last() < sent);
    }
};

QTEST_GUILESS_MAIN(TestCaptureMoLinkE2e)
#include "tst_capture_molink_e2e.moc"
