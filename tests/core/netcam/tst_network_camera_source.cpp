// ctest-label: net
// The HTTP network camera source against servers nobody here wrote (ustreamer,
// ffmpeg's own motion-JPEG output) and against the simulator's odd camera.
#include "core/camera/network_camera_source.h"
#include "core/support/shared_qobject.h"
#include "netcam_test_support.h"
#include "network_camera_server.h"
#include "testlib/test_support.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace ivro;
using namespace ivro::devsim;
using namespace std::chrono_literals;

namespace {

// A server program run for one test, killed with it.
struct ServerProgram {
    QProcess process;
    // `port` 0: the server takes a single client (ffmpeg's -listen 1), so it is
    // not probed; the source's own retries wait for it.
    bool start(const QString& program, const QStringList& arguments, quint16 port) {
        // Standard error joins standard output in a channel QProcess keeps, so the server's
        // messages do not mix with the test's own output.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(5000))
            return false;
        // A started process may not be listening yet, so this tries to connect, up to 100 ms at a
        // time, until one attempt succeeds or 10 s have passed.
        return port == 0 || QTest::qWaitFor(
                                [&] {
                                    QTcpSocket socket;
                                    socket.connectToHost(QHostAddress::LocalHost, port);
                                    return socket.waitForConnected(100);
                                },
                                10000);
    }
    // Runs on an early return from a failed QVERIFY as well. Waiting after the kill lets the
    // process end before its QProcess is destroyed.
    ~ServerProgram() {
        process.kill();
        process.waitForFinished(3000);
    }
};

// Members are destroyed in reverse order, so the fixture lets go of its source before the
// temporary folder given to that source is removed.
struct Fixture {
    QTemporaryDir root;
    std::shared_ptr<NetworkCameraSource> source;

    // Builds a source with short timings whose capture paths lie under the temporary folder.
    // Nothing connects until the test runs start(). An address the parser refuses ends the whole
    // test program, because checkedAddress calls qFatal.
    void makeSource(const QString& address, std::shared_ptr<CertificatePins> pins = nullptr) {
        NetworkCameraSource::Options o;
        o.address = test::checkedAddress(address);
        o.pins = std::move(pins);
        o.timings.connectTimeout = 3000ms;
        o.timings.frameWatchdog = 3000ms;
        o.timings.reconnectDelay = 200ms;
        o.snapshotInterval = 100ms;
        MediaCapturePaths::Providers p;
        // The provider captures a copy of the path and not the fixture, so it stays valid however
        // long the source keeps it.
        const QString base = root.path();
        p.baseFolder = [base] { return base; };
        o.environment.paths = MediaCapturePaths(p);
        source = makeShared<NetworkCameraSource>(o);
    }
    // Both conditions must hold in the same check, so a caller can read previewImage() right
    // after. The 10 s leave room for three attempts that each use up the 3 s connect timeout and
    // the 200 ms delay (9.6 s).
    bool waitForPicture() {
        return QTest::qWaitFor([&] { return source->isLive() && !source->previewImage().isNull(); }, 10000);
    }
};

} // namespace

class TestNetworkCameraSource : public QObject {
    Q_OBJECT
private slots:
    // A stream and a snapshot address of real servers give a live picture and a
    // photo; the snapshot address is found to be one and polled.
    void realServersGiveAPicture_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("polls");
        // The size tells the pictures apart as well: 640x480 is what ustreamer sends without a
        // camera, 320x240 is what ffmpeg is told to generate below.
        QTest::addColumn<QSize>("size");
        QTest::newRow("ustreamer stream") << "ustreamer"
                                          << "/stream" << false << QSize(640, 480);
        QTest::newRow("ustreamer snapshot") << "ustreamer"
                                            << "/snapshot" << true << QSize(640, 480);
        QTest::newRow("ustreamer password") << "ustreamer-auth"
                                            << "/stream" << false << QSize(640, 480);
        QTest::newRow("ffmpeg mpjpeg") << "ffmpeg"
                                       << "/feed" << false << QSize(320, 240);
    }
    void realServersGiveAPicture() {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(bool, polls);
        QFETCH(QSize, size);
        const quint16 port = test::freeLoopbackPort();
        ServerProgram program;
        QString userInfo;
        if (server.startsWith("ustreamer")) {
            // No camera here: ustreamer sends its own "no signal" picture.
            QStringList args{"--device",
                             "/dev/video-none",
                             "--host",
                             "127.0.0.1",
                             "--port",
                             QString::number(port),
                             "--device-error-delay",
                             "1"};
            if (server == "ustreamer-auth") {
                args << "--user"
                     << "viewer"
                     << "--passwd"
                     << "pa:ss";
                // The password contains a colon, written as %3A in the URL. The login only matches
                // if it is decoded again before it goes to the server.
                userInfo = "viewer:pa%3Ass@";
            }
            QVERIFY(program.start("ustreamer", args, port));
        } else {
            // -re makes ffmpeg produce the test picture in real time, 25 frames a second, instead
            // of as fast as it can encode.
            QVERIFY(
                program.start("ffmpeg",
                              {"-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                               "testsrc2=size=320x240:rate=25", "-c:v", "mjpeg", "-q:v", "5", "-f", "mpjpeg",
                               "-listen", "1", QStringLiteral("http://127.0.0.1:%1/feed").arg(port)},
                              0));
        }
        // Declared after the server program, so when the test ends the fixture is gone before the
        // server is killed.
        Fixture f;
        f.makeSource("http://" + userInfo + "127.0.0.1:" + QString::number(port) + path);
        test::runTask(f.source->start());
        QVERIFY2(f.waitForPicture(), qPrintable(f.source->statusMessage()));
        QCOMPARE(f.source->isPollingSnapshots(), polls);
        QCOMPARE(f.source->previewImage().size(), size);
        const auto photo = test::runTask(f.source->capturePhoto(std::nullopt));
        QVERIFY(photo.has_value());
        // The photo is read back through QImage; a file that cannot be read gives a null image,
        // whose size fails the comparison.
        QCOMPARE(QImage(*photo).size(), size);
        QVERIFY(!f.source->statusMessage().contains("pa:ss"));
        test::runTask(f.source->stop());
        QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
    }

    // The user trusts the refused certificate once: the source pins it for that
    // address and connects again.
    void trustingTheRefusedCertificateConnects() {
        QString error;
        auto identity = makeSelfSignedIdentity("camera.test", &error);
        QVERIFY2(identity, qPrintable(error));
        NetworkCameraServer server({.tls = identity});
        QVERIFY(server.listen());
        // The test and the source share this one store, which is how the pin made by
        // trustCertificate() can be checked at the end.
        auto pins = std::make_shared<CertificatePins>();
        Fixture f;
        f.makeSource(QStringLiteral("https://127.0.0.1:%1/stream").arg(server.port()), pins);
        test::runTask(f.source->start());
        // start() finishes even though the certificate was refused; the refusal shows in the
        // source's state and status, not in the task.
        QVERIFY(!f.source->isLive());
        QVERIFY(f.source->untrustedCertificate().has_value());
        QVERIFY(f.source->statusMessage().contains("is not trusted"));
        test::runTask(f.source->trustCertificate());
        QVERIFY(f.waitForPicture());
        // Pins are looked up by host and port, and the stored value is the SHA-256 digest of the
        // certificate the server was given.
        QCOMPARE(pins->pinFor(QStringLiteral("127.0.0.1:%1").arg(server.port())),
                 identity->certificate.digest(QCryptographicHash::Sha256));
        test::runTask(f.source->stop());
    }

    // A stream that drops comes back by itself, and its picture with it.
    void reconnectsAfterTheServerDrops() {
        NetworkCameraServer server({});
        QVERIFY(server.listen());
        Fixture f;
        f.makeSource(QStringLiteral("http://127.0.0.1:%1/stream").arg(server.port()));
        test::runTask(f.source->start());
        QVERIFY(f.waitForPicture());
        server.dropConnections();
        // The drop has to be seen first. Otherwise the next waitForPicture() could pass at once on
        // the live state and picture from before it.
        QTRY_VERIFY_WITH_TIMEOUT(!f.source->isLive(), 3000);
        QVERIFY(f.waitForPicture());
        test::runTask(f.source->stop());
    }
};

// QImage works without a GUI application, so the core application this macro creates is enough and
// no display is needed.
QTEST_GUILESS_MAIN(TestNetworkCameraSource)
#include "tst_network_camera_source.moc"
