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
        QStringList args{"-nostdin", "-v",    "error", "-re",
                         "-f",       "lavfi", "-i",    "testsrc2=size=640x360:rate=30"};
        if (format == "mpjpeg")
            args << "-c:v"
                 << "mjpeg"
                 << "-q:v"
                 << "5";
        else
            args << "-c:v"
                 << "libx264"
                 << "-preset"
                 << "ultrafast"
                 << "-tune"
                 << "zerolatency"
                 << "-g"
                 << "15";
        args << extra << "-f" << format << "-listen"
             << "1" << url();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("ffmpeg", args);
        return process.waitForStarted(5000) && QTest::qWaitFor([&] { return isListening(port); }, 10000);
    }
    ~FfmpegServer() {
        process.kill();
        process.waitForFinished(3000);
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
        const NetworkCameraChoice choice = resolved(server.url());
        QVERIFY(choice.httpInput);
        QTemporaryDir root;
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
        auto source = makeShared<NetworkStreamCameraSource>(o);
        test::runTask(source->start());
        QTRY_VERIFY_WITH_TIMEOUT(source->isLive() && !source->previewImage().isNull(), 10000);
        QCOMPARE(source->previewImage().size(), QSize(640, 360));
        QCOMPARE(source->streamInfo()->codec, QString("h264"));
        test::runTask(source->startRecording());
        QVERIFY2(source->isRecording(), qPrintable(source->statusMessage()));
        test::spinFor(1500ms);
        const auto path = test::runTask(source->stopRecording());
        QVERIFY2(path.has_value(), qPrintable(source->statusMessage()));
        QProcess ffprobe;
        ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "stream=codec_name,width,height", "-of", "csv=p=0", *path});
        QVERIFY(ffprobe.waitForFinished(20000));
        QCOMPARE(ffprobe.readAllStandardOutput().trimmed(), QByteArray("h264,640,360"));

        server.process.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!source->isLive(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(source->statusMessage().startsWith("Connect failed: "), 8000);
        FfmpegServer again;
        again.port = server.port;
        QVERIFY(again.start("mpegts"));
        QTRY_VERIFY_WITH_TIMEOUT(source->isLive() && !source->previewImage().isNull(), 15000);
        test::runTask(source->stop());
    }
};

QTEST_GUILESS_MAIN(TestNetworkHttpVideo)
#include "tst_network_http_video.moc"
