// ctest-label: net
// Video over HTTP (MPEG-TS as ffmpeg's own HTTP output serves it) told apart
// from pictures by the answer, and read through FFmpeg from our own client.
#include "core/camera/network_stream_camera_source.h"
#include "core/netcam/network_http_video_input.h"
#include "core/support/shared_qobject.h"
#include "netcam_test_support.h"
#include "testlib/test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// Whether something listens on the loopback port, read from the kernel's table
// (connecting would use up a server that takes a single client).
bool isListening(quint16 port) {
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0') + " ";
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && (fields[1] + " ").endsWith(local) && fields[3] == "0A")
            return true;
    }
    return false;
}

// ffmpeg serving one client over HTTP: `format` with `extra` output options.
struct FfmpegServer {
    QProcess process;
    quint16 port = test::freeLoopbackPort();
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/live").arg(port); }
    bool start(const QString& format, const QStringList& extra = {}) {
        const QStringList codec =
            format == "mpjpeg"
                ? QStringList{"-c:v", "mjpeg", "-q:v", "5"}
                : QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "15"};
        return run(QStringList{"-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                               "testsrc2=size=640x360:rate=30"} +
                   codec + extra + QStringList{"-f", format, "-listen", "1", url()});
    }
    // Serves an MPEG-TS file's own packets at their pace.
    bool serveFile(const QString& path) {
        return run({"-nostdin", "-v", "error", "-re", "-i", path, "-c", "copy", "-f", "mpegts", "-listen",
                    "1", url()});
    }
    bool run(const QStringList& args) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("ffmpeg", args);
        return process.waitForStarted(5000) && QTest::qWaitFor([&] { return isListening(port); }, 10000);
    }
    ~FfmpegServer() {
        process.kill();
        process.waitForFinished(3000);
    }
};

// An H.264 MPEG-TS file made by ffmpeg from the test picture `lavfi` at 30
// frames/s for `seconds`, a keyframe every 15 frames, with `extra` output options.
bool makeTs(const QString& path, const QString& lavfi, int seconds, const QStringList& extra = {}) {
    return QProcess::execute("ffmpeg", QStringList{"-y", "-v", "error", "-f", "lavfi", "-i", lavfi, "-t",
                                                   QString::number(seconds), "-c:v", "libx264", "-preset",
                                                   "ultrafast", "-bf", "0", "-g", "15"} +
                                           extra + QStringList{path}) == 0;
}

// What ffprobe says of the first video frame or packet of a file.
QString probeFirst(const QString& path, const QString& entries) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1",
                              "-show_entries", entries, "-of", "csv=p=0", path});
    ffprobe.waitForFinished(20000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

// A source on an http address that turned out to send video.
struct StreamFixture {
    QTemporaryDir root;
    std::shared_ptr<NetworkStreamCameraSource> source;
    QStringList statuses;
    // The first picture the source showed.
    QImage firstPicture;

    bool connect(const QString& url) {
        NetworkCameraChoice choice;
        choice.address = test::checkedAddress(url);
        choice = test::runTask(resolveNetworkCamera(choice, std::make_shared<CertificatePins>(), 5000ms));
        if (!choice.httpInput)
            return false;
        NetworkStreamCameraSource::Options o;
        o.address = choice.address;
        o.httpInput = choice.httpInput;
        o.timings.connectTimeout = 3000ms;
        o.timings.frameWatchdog = 3000ms;
        o.timings.reconnectDelay = 300ms;
        MediaCapturePaths::Providers p;
        const QString base = root.path();
        p.baseFolder = [base] { return base; };
        o.environment.paths = MediaCapturePaths(p);
        source = makeShared<NetworkStreamCameraSource>(o);
        source->addObserver([this] {
            if (statuses.isEmpty() || statuses.last() != source->statusMessage())
                statuses << source->statusMessage();
        });
        QObject::connect(source.get(), &CameraSource::previewChanged, source.get(), [this] {
            if (firstPicture.isNull())
                firstPicture = source->previewImage();
        });
        test::runTask(source->start());
        return QTest::qWaitFor([&] { return source->isLive() && !source->previewImage().isNull(); }, 10000);
    }
    QStringList savedVideos() const {
        QStringList paths;
        for (const QString& status : statuses) {
            if (status.startsWith("Video saved ("))
                paths << status.section(": ", 1);
        }
        return paths;
    }
};

NetworkCameraChoice resolved(const QString& address) {
    NetworkCameraChoice choice;
    choice.address = test::checkedAddress(address);
    return test::runTask(resolveNetworkCamera(choice, std::make_shared<CertificatePins>(), 5000ms));
}

} // namespace

class TestNetworkHttpVideo : public QObject {
    Q_OBJECT
private slots:
    void tellsVideoFromPictures_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<bool>("video");
        const QByteArray ts("\x47\x40\x11\x10\x00\x42\xF0\x25\x00\x01\xC1\x00", 12);
        const QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12);
        QTest::newRow("multipart") << QByteArray("multipart/x-mixed-replace;boundary=x") << ts << false;
        QTest::newRow("snapshot") << QByteArray("image/jpeg") << ts << false;
        QTest::newRow("video/mp2t") << QByteArray("Video/MP2T; charset=x") << jpeg << true;
        QTest::newRow("application/mp2t") << QByteArray("application/mp2t") << QByteArray() << true;
        QTest::newRow("octet-stream of TS") << QByteArray("application/octet-stream") << ts << true;
        QTest::newRow("octet-stream of JPEGs") << QByteArray("application/octet-stream") << jpeg << false;
        QTest::newRow("no type, MP4") << QByteArray()
                                      << QByteArray("\x00\x00\x00\x18"
                                                    "ftypisom",
                                                    12)
                                      << true;
        QTest::newRow("no type, Matroska") << QByteArray() << QByteArray("\x1A\x45\xDF\xA3\x01", 5) << true;
        QTest::newRow("no type, nothing yet") << QByteArray() << QByteArray() << false;
        QTest::newRow("text") << QByteArray("text/html") << ts << false;
    }
    void tellsVideoFromPictures() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, prefix);
        QFETCH(bool, video);
        QCOMPARE(networkCameraContentOf(type, prefix) == NetworkCameraContent::video, video);
    }

    // ffmpeg's own HTTP output: MPEG-TS (said as octet-stream, or as video/mp2t)
    // is video, its motion-JPEG is pictures; nothing listening stays with the
    // picture clients, which say so and retry.
    void resolvesWhatARealServerSends_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("video");
        QTest::newRow("mpegts, octet-stream") << "mpegts" << QStringList{} << true;
        QTest::newRow("mpegts, video/mp2t") << "mpegts" << QStringList{"-content_type", "video/mp2t"} << true;
        QTest::newRow("mpjpeg") << "mpjpeg" << QStringList{} << false;
        QTest::newRow("nobody listening") << "" << QStringList{} << false;
    }
    void resolvesWhatARealServerSends() {
        QFETCH(QString, format);
        QFETCH(QStringList, extra);
        QFETCH(bool, video);
        FfmpegServer server;
        if (!format.isEmpty())
            QVERIFY(server.start(format, extra));
        const NetworkCameraChoice choice = resolved(server.url());
        QCOMPARE(choice.address.protocol == NetworkCameraProtocol::httpVideo, video);
        QCOMPARE(choice.httpInput != nullptr, video);
    }

    // The one answer that told it is video is what FFmpeg reads (the server
    // takes a single client): live picture, H.264 copied into the recording, and
    // when the server goes the stream is lost and asked for again.
    void playsAndRecordsTheAnswerThatToldIt() {
        FfmpegServer server;
        QVERIFY(server.start("mpegts"));
        StreamFixture f;
        QVERIFY(f.connect(server.url()));
        QCOMPARE(f.source->previewImage().size(), QSize(640, 360));
        QCOMPARE(f.source->streamInfo()->codec, QString("h264"));
        test::runTask(f.source->startRecording());
        QVERIFY2(f.source->isRecording(), qPrintable(f.source->statusMessage()));
        test::spinFor(1500ms);
        const auto path = test::runTask(f.source->stopRecording());
        QVERIFY2(path.has_value(), qPrintable(f.source->statusMessage()));
        QCOMPARE(probeFirst(*path, "stream=codec_name,width,height"), QString("h264,640,360"));

        server.process.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!f.source->isLive(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(f.source->statusMessage().startsWith("Connect failed: "), 8000);
        FfmpegServer again;
        again.port = server.port;
        QVERIFY(again.start("mpegts"));
        QTRY_VERIFY_WITH_TIMEOUT(f.source->isLive() && !f.source->previewImage().isNull(), 15000);
        test::runTask(f.source->stop());
    }

    // The picture changes size during a copied recording (one MP4 holds one
    // size): that video is saved and a new one, at the new size, begun.
    void sizeChangeSavesAndStartsAnew() {
        StreamFixture f;
        const QString large = f.root.filePath("large.ts"), small = f.root.filePath("small.ts");
        QVERIFY(makeTs(large, "testsrc2=size=640x360:rate=30", 2));
        QVERIFY(makeTs(small, "testsrc2=size=320x240:rate=30", 3, {"-output_ts_offset", "2"}));
        QFile both(f.root.filePath("both.ts"));
        QVERIFY(both.open(QIODevice::WriteOnly));
        for (const QString& part : {large, small}) {
            QFile file(part);
            QVERIFY(file.open(QIODevice::ReadOnly));
            both.write(file.readAll());
        }
        both.close();
        FfmpegServer server;
        QVERIFY(server.serveFile(both.fileName()));
        QVERIFY(f.connect(server.url()));
        test::runTask(f.source->startRecording());
        QVERIFY2(f.source->isRecording(), qPrintable(f.source->statusMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(f.source->previewImage().size() == QSize(320, 240), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(f.source->isRecording() && f.savedVideos().size() == 1, 10000);
        test::spinFor(1000ms);
        QVERIFY(test::runTask(f.source->stopRecording()).has_value());
        const QStringList videos = f.savedVideos();
        QCOMPARE(videos.size(), 2);
        QCOMPARE(probeFirst(videos[0], "stream=codec_name,width,height"), QString("h264,640,360"));
        QCOMPARE(probeFirst(videos[1], "stream=codec_name,width,height"), QString("h264,320,240"));
        test::runTask(f.source->stop());
    }

    // A stream joined between keyframes (its first frames are no keyframe):
    // the first picture shown is the first keyframe's, and a recording begun at
    // once starts with a keyframe.
    void streamWithoutAKeyframeFirstShowsTheFirstKeyframe() {
        StreamFixture f;
        const QString cut = f.root.filePath("cut.ts");
        // Frame n is grey at level 8·n, so a picture tells which frame it is.
        // The first four frames are dropped: the stream begins with P frames
        // and its first keyframe is frame 15 (SPS and PPS come with each).
        QVERIFY(makeTs(
            cut, "color=c=gray:size=320x240:rate=30,format=gray,geq=lum='mod(N*8,256)'", 5,
            {"-pix_fmt", "yuv420p", "-x264-params", "repeat-headers=1", "-bsf:v", "noise=drop='lt(n,4)'"}));
        QVERIFY(!probeFirst(cut, "packet=flags").startsWith("K"));
        FfmpegServer server;
        QVERIFY(server.serveFile(cut));
        QVERIFY(f.connect(server.url()));
        const QImage first = f.firstPicture;
        test::runTask(f.source->startRecording());
        QVERIFY2(f.source->isRecording(), qPrintable(f.source->statusMessage()));
        test::spinFor(1000ms);
        const auto path = test::runTask(f.source->stopRecording());
        QVERIFY2(path.has_value(), qPrintable(f.source->statusMessage()));
        QCOMPARE(probeFirst(*path, "frame=key_frame,pict_type"), QString("1,I"));
        // Frame 15 is level 120, 119 once in video range and back.
        const int shown = qGray(first.pixel(first.width() / 2, first.height() / 2));
        QVERIFY2(qAbs(shown - 119) <= 4, qPrintable(QString::number(shown)));
        test::runTask(f.source->stop());
    }
};

QTEST_GUILESS_MAIN(TestNetworkHttpVideo)
#include "tst_network_http_video.moc"
