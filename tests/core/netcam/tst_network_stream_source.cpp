// ctest-label: net
// The FFmpeg-read source against GStreamer's own RTSP server, fed an H.264 test
// stream: a server nobody here wrote.
#include "core/camera/network_stream_camera_source.h"
#include "core/media/photo_format.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/shared_qobject.h"
#include "netcam_test_support.h"
#include "testlib/test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

struct RtspServer {
    QProcess process;
    quint16 port = 0;

    bool start(quint16 onPort, const QStringList& extra = {}) {
        port = onPort;
        const QString script = qEnvironmentVariable("IVRO_SOURCE_DIR") + "/tools/rtsp/rtsp_test_server.py";
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(script, QStringList{"--port", QString::number(port), "--size", "640x360", "--fps", "30",
                                          "--keyint", "15"} +
                                  extra);
        if (!process.waitForStarted(5000))
            return false;
        // "ready rtsp://…" once it listens.
        return QTest::qWaitFor([&] { return process.canReadLine() || process.state() != QProcess::Running; },
                               10000) &&
               process.readLine().startsWith("ready");
    }
    void kill() {
        process.kill();
        process.waitForFinished(3000);
    }
    ~RtspServer() { kill(); }
};

struct Probe {
    QString codec, profile;
    int width = 0, height = 0, frames = 0;
    double duration = 0;
    QString creationTime, comment; // the container's
};

// What ffprobe reads in a file: the codec's parameters and its frame count.
Probe probe(const QString& path) {
    QProcess ffprobe;
    const bool live = path.startsWith("rtsp:");
    QStringList args{"-v",
                     "error",
                     "-select_streams",
                     "v:0",
                     "-of",
                     "default=noprint_wrappers=1",
                     "-show_entries",
                     "stream=codec_name,profile,width,height,nb_read_packets:format=duration:format_tags="
                     "creation_time,comment"};
    args << (live ? QStringList{"-rtsp_transport", "tcp"} : QStringList{"-count_packets"}) << path;
    ffprobe.start("ffprobe", args);
    ffprobe.waitForFinished(20000);
    Probe p;
    for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n')) {
        const QString text = QString::fromUtf8(line);
        const QString value = text.section('=', 1);
        if (text.startsWith("codec_name="))
            p.codec = value;
        else if (text.startsWith("profile="))
            p.profile = value;
        else if (text.startsWith("width="))
            p.width = value.toInt();
        else if (text.startsWith("height="))
            p.height = value.toInt();
        else if (text.startsWith("nb_read_packets="))
            p.frames = value.toInt();
        else if (text.startsWith("duration="))
            p.duration = value.toDouble();
        else if (text.startsWith("TAG:creation_time="))
            p.creationTime = value;
        else if (text.startsWith("TAG:comment="))
            p.comment = value;
    }
    return p;
}

// The picture-carrying NAL units (slices) of a file's H.264, in order, as
// Annex B bytes without their start codes: what a copy must keep as it is.
QList<QByteArray> sliceUnits(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-bsf:v",
                            "h264_mp4toannexb", "-f", "h264", "-"});
    ffmpeg.waitForFinished(20000);
    const QByteArray stream = ffmpeg.readAllStandardOutput();
    QList<QByteArray> units;
    qsizetype at = stream.indexOf(QByteArray("\0\0\1", 3));
    while (at >= 0) {
        const qsizetype begin = at + 3;
        at = stream.indexOf(QByteArray("\0\0\1", 3), begin);
        QByteArray unit = stream.mid(begin, at < 0 ? -1 : at - begin);
        // Zeros before the next start code belong to it, not to this unit.
        while (unit.endsWith('\0'))
            unit.chop(1);
        const int type = unit.isEmpty() ? 0 : (unit[0] & 0x1F);
        if (type >= 1 && type <= 5)
            units << unit;
    }
    return units;
}

// Counts what a recording of JPEG frames sends to the encoder; writes no file.
struct CountingEncoder : RgbaMp4Encoder {
    int frames = 0;
    QSize size;
    RecordingFacts facts;
    void setRecordingFacts(RecordingFacts given) override { facts = std::move(given); }
    QCoro::Task<> setup(int width, int height, int, int, QString, VideoFrameFormat) override {
        size = QSize(width, height);
        co_return;
    }
    QCoro::Task<> appendVideoFrame(QByteArray, std::optional<Micros>) override {
        ++frames;
        co_return;
    }
    QCoro::Task<> finish(std::optional<Micros>) override { co_return; }
};

struct Fixture {
    QTemporaryDir root;
    std::shared_ptr<CountingEncoder> encoder = std::make_shared<CountingEncoder>();
    RtspServer server;
    std::shared_ptr<NetworkStreamCameraSource> source;
    QStringList statuses;

    MediaCapturePaths paths() const {
        MediaCapturePaths::Providers p;
        const QString base = root.path();
        p.baseFolder = [base] { return base; };
        return MediaCapturePaths(p);
    }
    void makeSource(quint16 port, const QString& path = "/test", const QString& user = {},
                    const QString& password = {}, bool udp = false) {
        NetworkStreamCameraSource::Options o;
        o.rtspOverTcp = !udp;
        o.address.userName = user;
        o.address.password = password;
        o.address.url = QUrl(QStringLiteral("rtsp://127.0.0.1:%1%2").arg(port).arg(path));
        o.address.protocol = NetworkCameraProtocol::rtsp;
        o.timings.connectTimeout = 5000ms;
        o.timings.frameWatchdog = 1500ms;
        o.timings.reconnectDelay = 300ms;
        o.environment.paths = paths();
        o.environment.makeRecorder = [encoder = encoder, p = paths()] {
            return WifiJpegVideoRecorder::create(encoder, {.paths = p});
        };
        source = makeShared<NetworkStreamCameraSource>(o);
        source->addObserver([this] {
            if (statuses.isEmpty() || statuses.last() != source->statusMessage())
                statuses << source->statusMessage();
        });
    }
    bool waitForPicture() {
        return QTest::qWaitFor([&] { return source->isLive() && !source->previewImage().isNull(); }, 10000);
    }
    // The server on a free port and the source showing its picture.
    bool startLive() {
        port = test::freeLoopbackPort();
        if (!server.start(port))
            return false;
        makeSource(port);
        test::runTask(source->start());
        return waitForPicture();
    }
    quint16 port = 0;
};

} // namespace

class TestNetworkStreamSource : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QProcess::execute("/usr/bin/python3",
                              {"-c", "import gi; gi.require_version('GstRtspServer', '1.0')"}) != 0)
            QFAIL("GStreamer's RTSP server is not installed (scripts/install-deps)");
    }

    void showsThePictureAndTakesPhotos_data() {
        QTest::addColumn<bool>("udp");
        QTest::newRow("RTSP over TCP") << false;
        QTest::newRow("RTSP over UDP") << true;
    }
    // The picture arrives decoded off the UI thread, sized like the stream; a
    // photo is that picture, with the view baked in when it is transformed.
    void showsThePictureAndTakesPhotos() {
        QFETCH(bool, udp);
        Fixture f;
        const quint16 port = test::freeLoopbackPort();
        QVERIFY(f.server.start(port));
        f.makeSource(port, "/test", {}, {}, udp);
        test::runTask(f.source->start());
        QVERIFY(f.source->isLive());
        QVERIFY(f.waitForPicture());
        QCOMPARE(f.source->previewImage().size(), QSize(640, 360));
        QVERIFY(qAbs(*f.source->previewAspectRatio() - 640.0 / 360.0) < 1e-9);
        QCOMPARE(f.source->streamInfo()->codec, QString("h264"));
        QVERIFY(
            f.statuses.contains(QStringLiteral("Streaming H264 from rtsp://127.0.0.1:%1/test.").arg(port)));

        const auto plain = test::runTask(f.source->capturePhoto(std::nullopt));
        QVERIFY(plain.has_value());
        QCOMPARE(QImage(*plain).size(), QSize(640, 360));
        LiveViewTransformSnapshot turned;
        turned.quarterTurns = 1;
        const auto baked = test::runTask(f.source->capturePhoto(turned));
        QVERIFY(baked.has_value());
        QCOMPARE(QImage(*baked).size(), QSize(360, 640));
        // A lossless photo of the newest decoded picture, in the format asked for.
        const auto lossless =
            test::runTask(f.source->capturePhotoInFormat(turned, {.format = PhotoFormat::tiff}));
        QVERIFY2(lossless.has_value(), qPrintable(f.source->statusMessage()));
        QVERIFY(lossless->endsWith(".tif"));
        QCOMPARE(decodePhotoFileOrNull(*lossless).size(), QSize(360, 640));
        test::runTask(f.source->stop());
        QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
        QVERIFY(f.source->previewImage().isNull());
    }

    // The recording is the camera's own H.264, copied: same codec, profile and
    // size as the stream, and a pause leaves no gap in the file.
    void recordsByCopyingAndPausesWithoutAGap() {
        Fixture f;
        QVERIFY(f.startLive());
        const quint16 port = f.port;
        f.source->setRecordingDevice(QStringLiteral("Network camera rtsp://127.0.0.1/test"));
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        test::runTask(f.source->startRecording());
        QVERIFY2(f.source->isRecording(), qPrintable(f.source->statusMessage()));
        // The phases are timed as they ran, so a slow machine moves the bounds with it.
        QElapsedTimer phase;
        phase.start();
        test::spinFor(1500ms);
        test::runTask(f.source->pauseRecording());
        const double firstPart = phase.restart() / 1000.0;
        QVERIFY(f.source->isRecordingPaused());
        test::spinFor(2500ms);
        test::runTask(f.source->resumeRecording());
        const double paused = phase.restart() / 1000.0;
        test::spinFor(1500ms);
        const auto path = test::runTask(f.source->stopRecording());
        const double secondPart = phase.elapsed() / 1000.0;
        QVERIFY2(path.has_value(), qPrintable(f.source->statusMessage()));
        QVERIFY(f.source->statusMessage().startsWith("Video saved ("));
        const Probe p = probe(*path);
        const Probe stream = probe(QStringLiteral("rtsp://127.0.0.1:%1/test").arg(port));
        QCOMPARE(p.codec, QString("h264"));
        QCOMPARE(p.codec, stream.codec);
        QCOMPARE(p.profile, stream.profile);
        QCOMPARE(QSize(p.width, p.height), QSize(640, 360));
        // What was recorded is in the file, less the waits for a keyframe (a
        // second of frames, longer when a loaded machine slows the server); the
        // pause is not: with it the file would be at least `paused` longer than
        // the two parts.
        const QString timing = QStringLiteral("%1 s in %2 frames; recorded %3 s + %4 s around a %5 s pause")
                                   .arg(p.duration)
                                   .arg(p.frames)
                                   .arg(firstPart)
                                   .arg(secondPart)
                                   .arg(paused);
        QVERIFY2(p.duration > 0.5 && p.duration < firstPart + secondPart + 0.5, qPrintable(timing));
        QVERIFY2(p.frames >= 10, qPrintable(timing));
        QVERIFY(f.source->statusMessage().contains(QStringLiteral(", %1 frames)").arg(p.frames)));
        // The file says when it began and from what.
        QCOMPARE(p.comment, QStringLiteral("Network camera rtsp://127.0.0.1/test"));
        const QDateTime created = QDateTime::fromString(p.creationTime, Qt::ISODateWithMs);
        QVERIFY2(created >= before && created <= before.addSecs(10), qPrintable(p.creationTime));
        test::runTask(f.source->stop());
    }

    // A server sending a file's own H.264: the recording holds those bytes, each
    // slice as the file has it, from the keyframe it began at to the file's end
    // (where the stream ends and the loss saves it), with the same codec
    // parameters.
    void recordingHoldsTheServersOwnH264() {
        Fixture f;
        const QString original = f.root.filePath("camera.mp4");
        QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                              "testsrc2=size=640x360:rate=30", "-t", "5", "-c:v", "libx264",
                                              "-preset", "veryfast", "-bf", "0", "-g", "15", original}),
                 0);
        f.port = test::freeLoopbackPort();
        QVERIFY(f.server.start(f.port, {"--file", original}));
        f.makeSource(f.port);
        test::runTask(f.source->start());
        QVERIFY(f.waitForPicture());
        test::runTask(f.source->startRecording());
        QVERIFY2(f.source->isRecording(), qPrintable(f.source->statusMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(!f.source->isRecording() && !f.source->isSavingVideo(), 15000);
        const auto saved = std::find_if(f.statuses.begin(), f.statuses.end(),
                                        [](const QString& s) { return s.startsWith("Video saved ("); });
        QVERIFY2(saved != f.statuses.end(), qPrintable(f.statuses.join('\n')));
        const QString path = saved->section(": ", 1);

        const QList<QByteArray> source = sliceUnits(original);
        const QList<QByteArray> recorded = sliceUnits(path);
        QCOMPARE(source.size(), 150);
        QVERIFY2(recorded.size() >= 30, qPrintable(QString::number(recorded.size())));
        // The recording is the file's tail, unit for unit, from a keyframe on.
        const QList<QByteArray> tail = source.mid(source.size() - recorded.size());
        QCOMPARE(tail.first()[0] & 0x1F, 5);
        QVERIFY(recorded == tail);
        const Probe copy = probe(path);
        const Probe own = probe(original);
        QCOMPARE(copy.frames, recorded.size());
        QCOMPARE(copy.codec, own.codec);
        QCOMPARE(copy.profile, own.profile);
        QCOMPARE(QSize(copy.width, copy.height), QSize(own.width, own.height));
        test::runTask(f.source->stop());
    }

    // An MJPEG stream: every packet is a JPEG, recorded through the JPEG recorder
    // (the same encoder path as the Wi-Fi devices), sized like the stream.
    void recordsMjpegThroughTheEncoder() {
        Fixture f;
        f.port = test::freeLoopbackPort();
        QVERIFY(f.server.start(f.port, {"--codec", "mjpeg"}));
        f.makeSource(f.port);
        test::runTask(f.source->start());
        QVERIFY(f.waitForPicture());
        QCOMPARE(f.source->streamInfo()->codec, QString("mjpeg"));
        f.source->setRecordingDevice(QStringLiteral("Network camera http-like"));
        test::runTask(f.source->startRecording());
        QVERIFY2(f.source->isRecording(), qPrintable(f.source->statusMessage()));
        test::spinFor(1500ms);
        const auto path = test::runTask(f.source->stopRecording());
        QVERIFY2(path.has_value(), qPrintable(f.source->statusMessage()));
        QCOMPARE(f.encoder->size.height(), 360);
        QVERIFY2(f.encoder->frames >= 20, qPrintable(QString::number(f.encoder->frames)));
        QCOMPARE(f.encoder->facts.device, QStringLiteral("Network camera http-like"));
        QVERIFY(f.encoder->facts.created.has_value());
        test::runTask(f.source->stop());
    }

    // The server goes away during a recording: the video is saved first, the
    // source says so and keeps trying, and streams again once the server is back.
    void lossSavesTheRecordingAndReconnects() {
        Fixture f;
        QVERIFY(f.startLive());
        const quint16 port = f.port;
        test::runTask(f.source->startRecording());
        QVERIFY(f.source->isRecording());
        test::spinFor(1000ms);
        f.server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!f.source->isLive(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.source->isRecording(), 5000);
        QVERIFY(f.statuses.contains("Connection lost — finishing video save…"));
        QVERIFY(std::any_of(f.statuses.begin(), f.statuses.end(),
                            [](const QString& s) { return s.startsWith("Video saved ("); }));
        QTRY_VERIFY_WITH_TIMEOUT(f.source->statusMessage().startsWith("Connect failed: "), 5000);
        QVERIFY(f.source->previewImage().isNull());

        RtspServer again;
        QVERIFY(again.start(port));
        QVERIFY(f.waitForPicture());
        test::runTask(f.source->stop());
    }

    void refusalsSaySoAndRetry_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        QTest::newRow("wrong path") << "/nothing-here"
                                    << "viewer"
                                    << "pa ss"
                                    << "Connect failed: nothing at that address (404).";
        QTest::newRow("password wanted")
            << "/test"
            << ""
            << ""
            << "Connect failed: the camera asks for a user name and password (401).";
        QTest::newRow("wrong password")
            << "/test"
            << "viewer"
            << "wrong"
            << "Connect failed: the camera refused the user name or password (401).";
    }
    void refusalsSaySoAndRetry() {
        QFETCH(QString, path);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, status);
        Fixture f;
        const quint16 port = test::freeLoopbackPort();
        QVERIFY(f.server.start(port, {"--user", "viewer", "--password", "pa ss"}));
        f.makeSource(port, path, user, password);
        test::runTask(f.source->start());
        QCOMPARE(f.source->linkState(), NetworkCameraState::reconnecting);
        QCOMPARE(f.source->statusMessage(), status);
        // It tries again after the delay, and is refused again.
        QTRY_VERIFY_WITH_TIMEOUT(f.statuses.count(status) >= 2, 5000);
        test::runTask(f.source->stop());
    }

    // The password goes to the camera and nowhere else: not into a status line
    // or a log line.
    void passwordReachesTheCameraOnly() {
        Fixture f;
        const quint16 port = test::freeLoopbackPort();
        QVERIFY(f.server.start(port, {"--user", "viewer", "--password", "pa ss"}));
        test::LogCapture logs;
        f.makeSource(port, "/test", "viewer", "pa ss");
        test::runTask(f.source->start());
        QVERIFY(f.waitForPicture());
        test::runTask(f.source->stop());
        for (const QString& text : f.statuses + logs.lines)
            QVERIFY2(!text.contains("pa ss") && !text.contains("pa%20ss"), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestNetworkStreamSource)
#include "tst_network_stream_source.moc"
