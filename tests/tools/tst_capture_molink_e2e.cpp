// ctest-label: e2e
#include "devsim_test_support.h"
#include "frame_stamp.h"
#include "host/mp4_probe.h"
#include "program_test_support.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

using namespace ivro;

namespace {

// The MoLink camera's built-in address. The simulator holds it only on the
// loopback of the private network namespace scripts/test runs the tests in.
const QString kCameraAddress = QStringLiteral("192.168.10.123");

QString capturePath() {
    return test::builtProgram("tools/capture/ivro_capture");
}
QString simulatorPath() {
    return test::builtProgram("tools/devsim/ivro_devsim");
}

// The simulated camera at its built-in address and ports, and its control port.
struct Camera {
    test::Program program{
        simulatorPath(),
        {"--devices", "molink", "--bind", kCameraAddress, "--fps", "30", "--size", "1280x720"}};
    test::ControlClient control;

    bool start() {
        if (!QTest::qWaitFor([&] { return !program.services(kCameraAddress).isEmpty(); }, 10000))
            return false;
        return program.servicePort("molink-discovery", kCameraAddress) == 52110 &&
               program.servicePort("molink-stream", kCameraAddress) == 7060 &&
               control.open(program.servicePort("control", kCameraAddress));
    }
};

} // namespace

// ivro_capture --method wifi with its built-in defaults: discovery finds the
// simulated MoLink camera at the camera's address, and what the tool saves is
// what the camera sent.
class TestCaptureMoLinkE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (const QString why = test::whyNotInPrivateNamespace({kCameraAddress}); !why.isEmpty())
            QSKIP(qPrintable("needs the private network namespace of scripts/test: " + why));
        QVERIFY2(QFile::exists(capturePath()), qPrintable(capturePath()));
        QVERIFY2(QFile::exists(simulatorPath()), qPrintable(simulatorPath()));
    }

    void photoAndRecordingHoldWhatTheCameraSent() {
        Camera camera;
        QVERIFY2(camera.start(), qPrintable(camera.program.describe()));
        QTemporaryDir output;
        test::Program capture(
            capturePath(), {"--method", "wifi", "--photos", "1", "--record", "5", "--output", output.path()});
        QVERIFY(capture.waitFinished(180000));
        QVERIFY2(capture.exitCode() == 0, qPrintable(capture.describe()));

        const QString counters = camera.control.send("counters");
        const qint64 sent = test::counterValue(counters, "frames_sent");
        // Found by its answer to a probe, not only by the fallback address.
        QVERIFY2(test::counterValue(counters, "replies") >= 1, qPrintable(counters));
        // One viewer that kept up: every frame made went to it, numbered from 0.
        QCOMPARE(test::counterValue(counters, "frames_skipped"), 0);
        QCOMPARE(test::counterValue(counters, "frames"), sent);
        QCOMPARE(test::counterValue(counters, "connections"), 0);
        QCOMPARE(capture.values("live"), QStringList{QStringLiteral("Connected \u2014 receiving stream")});

        const QString root = output.path() + "/Vek/Ivro-View/";
        const QStringList photos = capture.values("photo");
        QCOMPARE(photos.size(), 1);
        QVERIFY(photos.first().startsWith(root + "photos/"));
        QFile photoFile(photos.first());
        QVERIFY(photoFile.open(QIODevice::ReadOnly));
        const auto photo = test::decodeJpegGrey(photoFile.readAll());
        QVERIFY(photo);
        QCOMPARE(photo->size(), QSize(1280, 720));
        const auto photoNumber = devsim::FrameStamp::read(*photo);
        QVERIFY2(photoNumber && qint64(*photoNumber) < sent, "the photo is one of the camera's frames");

        const QStringList videos = capture.values("video");
        QCOMPARE(videos.size(), 1);
        const QString video = videos.first();
        QVERIFY(video.startsWith(root + "videos/"));
        QVERIFY(QFile::exists(root + "thumbnails/" + QFileInfo(video).completeBaseName() + ".jpg"));
        static const QRegularExpression saved(
            "^Video saved \\(\\d+:\\d\\d captured, (\\d+) frames\\): (.+)$");
        const auto status = saved.match(capture.values("status").value(0));
        QVERIFY2(status.hasMatch() && status.captured(2) == video, qPrintable(capture.describe()));

        QList<qint64> numbers;
        const test::Mp4Facts facts = test::probeMp4(video, [&](const QImage& luma) {
            const auto number = devsim::FrameStamp::read(luma);
            numbers << (number ? qint64(*number) : -1);
        });
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(QSize(facts.width, facts.height), QSize(1280, 720));
        QCOMPARE(facts.frames(), status.captured(1).toInt());
        QVERIFY2(!numbers.contains(-1), "a video frame's stamp does not read");
        // How many frames five seconds hold is up to how fast a loaded machine
        // makes and reads them; what counts is that the file holds what was sent.
        QVERIFY2(numbers.size() >= 5, qPrintable(QString("frames: %1").arg(numbers.size())));

        // The video opens with the frame on screen when recording began; then
        // come the frames the camera sent from the moment the recorder had its
        // file open until the stop: every one, in order, none twice.
        const qint64 first = numbers.at(1);
        for (qsizetype i = 2; i < numbers.size(); ++i)
            QVERIFY2(numbers.at(i) == numbers.at(i - 1) + 1,
                     qPrintable(QString("frame %1 after %2").arg(numbers.at(i)).arg(numbers.at(i - 1))));
        QVERIFY(numbers.first() < first);
        QVERIFY(numbers.last() < sent);
        const auto ffmpeg = test::decodeWithFfmpeg(video);
        QCOMPARE(ffmpeg.exitCode, 0);
        QCOMPARE(ffmpeg.output, QString());
    }

    // No camera answers and nothing listens at its address: the tool gives up
    // after its time-out with the source's own text.
    void noCamera() {
        QTemporaryDir output;
        test::Program capture(capturePath(),
                              {"--method", "wifi", "--timeout", "3", "--trace", "--output", output.path()});
        QVERIFY(capture.waitFinished(60000));
        QCOMPARE(capture.exitCode(), 1);
        const QStringList trace = capture.values("trace");
        QVERIFY2(trace.contains("Discovery timed out; using manual IP 192.168.10.123"),
                 qPrintable(capture.describe()));
        QVERIFY2(trace.contains("Connecting to 192.168.10.123:7060..."), qPrintable(capture.describe()));
        QVERIFY2(capture.errLines().contains(trace.last()), qPrintable(capture.describe()));
        QVERIFY(capture.values("photo").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCaptureMoLinkE2e)
#include "tst_capture_molink_e2e.moc"
