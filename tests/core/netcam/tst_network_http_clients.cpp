// ctest-label: net
#include "core/netcam/network_mjpeg_stream_client.h"
#include "core/netcam/network_snapshot_client.h"
#include "core/support/shared_qobject.h"
#include "netcam_test_support.h"
#include "network_camera_server.h"
#include "testlib/stream_client_recorder.h"
#include "testlib/test_support.h"

#include <QSslCertificate>

using namespace ivro;
using namespace ivro::devsim;
using namespace std::chrono_literals;

// Both enums are column types in the tables below, so QVariant has to be able to hold them. The
// declarations must stay outside the unnamed namespace.
Q_DECLARE_METATYPE(ivro::devsim::NetworkCameraServer::StreamStyle)
Q_DECLARE_METATYPE(ivro::devsim::NetworkCameraServer::Auth)

namespace {

using State = NetworkCameraState;
using Style = NetworkCameraServer::StreamStyle;
using Auth = NetworkCameraServer::Auth;

// Timings short enough for the tests' waits of about 3 s: a stalled stream is noticed after 500 ms
// and tried again 150 ms later, about 650 ms in all. The watchdog still has to stay well above the
// gap between frames, which is 20 ms at 50 fps and 25 ms at 40 fps, or a healthy stream would
// count as dropped.
NetworkCameraTimings quickTimings() {
    NetworkCameraTimings t;
    t.connectTimeout = 2000ms;
    t.idleTimeout = 2000ms;
    // The stall test expects this value in the status text as "0.5 s", so change the two together.
    t.frameWatchdog = 500ms;
    t.reconnectDelay = 150ms;
    t.statsInterval = 100ms;
    return t;
}

QString local(const NetworkCameraServer& server, const char* path, const char* scheme = "http",
              const QString& userInfo = {}) {
    return QLatin1String(scheme) + QStringLiteral("://") + (userInfo.isEmpty() ? QString() : userInfo + '@') +
           QStringLiteral("127.0.0.1:") + QString::number(server.port()) + QLatin1String(path);
}

using StreamRecorder = test::StreamClientRecorder<NetworkMjpegStreamClient>;
using SnapshotRecorder = test::StreamClientRecorder<NetworkSnapshotClient>;

// Checks only the JPEG start marker FF D8 and end marker FF D9, without decoding. That catches the
// mistakes framing can make: a picture cut short, or bytes of a boundary or header left at either
// end.
bool isWholeJpeg(const QByteArray& jpeg) {
    return jpeg.startsWith("\xFF\xD8") && jpeg.endsWith("\xFF\xD9");
}

} // namespace

class TestNetworkHttpClients : public QObject {
    Q_OBJECT
private slots:
    // Every way servers frame their pictures reads as whole pictures, and with
    // the right password (Basic or Digest) as well as without one.
    void readsEveryFraming_data() {
        QTest::addColumn<Style>("style");
        QTest::addColumn<Auth>("auth");
        QTest::newRow("multipart with length") << Style::multipartWithLength << Auth::none;
        QTest::newRow("quoted boundary, no length") << Style::multipartQuotedNoLength << Auth::none;
        QTest::newRow("no boundary declared") << Style::multipartUndeclared << Auth::none;
        QTest::newRow("bare JPEGs") << Style::bareJpegs << Auth::none;
        // The two password rows use different framings, one with a length and one without, so a
        // login is tried with both.
        QTest::newRow("basic password") << Style::multipartWithLength << Auth::basic;
        QTest::newRow("digest password") << Style::multipartQuotedNoLength << Auth::digest;
    }
    void readsEveryFraming() {
        QFETCH(Style, style);
        QFETCH(Auth, auth);
        // At 50 fps the ten frames awaited below take about 0.2 s, far inside the 5 s limit.
        NetworkCameraServer server({.streamStyle = style, .auth = auth, .fps = 50});
        QVERIFY(server.listen());
        // Capturing starts before the client exists, so lines logged while it is built and
        // connects are searched for the password too.
        test::LogCapture logs;
        // The %20 stands for a space in the password. The search below uses only the part before
        // it, which reads the same encoded and decoded.
        const QString userInfo = auth == Auth::none ? QString() : QStringLiteral("viewer:s3cret%20pass");
        auto client = makeShared<NetworkMjpegStreamClient>(
            test::checkedAddress(local(server, "/stream", "http", userInfo)), nullptr, quickTimings());
        StreamRecorder seen;
        // Attached before start(), because the first status, "Connecting to", is compared by its
        // position in the list.
        seen.attach(client.get());
        QList<QByteArray> frames;
        connect(client.get(), &NetworkMjpegStreamClient::rawFrame, this,
                [&](const QByteArray& jpeg) { frames << jpeg; });
        test::runTask(client->start());
        QCOMPARE(client->state(), State::streaming);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 10, 5000);
        QVERIFY(std::all_of(frames.begin(), frames.end(), isWholeJpeg));
        // The expected text is built without user info, so this also shows that the login is left
        // out of the status. value() gives an empty string when a status is missing, which fails
        // the comparison instead of asserting.
        QCOMPARE(seen.statuses.value(0), local(server, "/stream").prepend("Connecting to ").append("…"));
        QCOMPARE(seen.statuses.value(1), QString("Streaming from %1.").arg(local(server, "/stream")));
        // The password went to the camera and nowhere else.
        for (const QString& text : seen.statuses + logs.lines)
            QVERIFY2(!text.contains("s3cret"), qPrintable(text));
        // Shows that the server really accepted a login, and did not simply stream to a client
        // that sent none.
        if (auth != Auth::none)
            QVERIFY(server.authorizedRequests() >= 1);
        test::runTask(client->stop());
    }

    void failedAnswersSayWhyAndRetry_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Auth>("auth");
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<QString>("failure");
        QTest::newRow("404") << "/nothing" << Auth::none << ""
                             << "Connect failed: nothing at that address (HTTP 404).";
        // A 401 has two messages: without user info the camera asks for a login, with user info it
        // refused the one it got. The next row is the second case.
        QTest::newRow("password wanted")
            << "/stream" << Auth::basic << ""
            << "Connect failed: the camera asks for a user name and password (HTTP 401).";
        QTest::newRow("wrong password")
            << "/stream" << Auth::digest << "viewer:wrong"
            << "Connect failed: the camera refused the user name or password (HTTP 401).";
        QTest::newRow("not a video") << "/page" << Auth::none << ""
                                     << "Connect failed: the address sends text/html, not motion-JPEG.";
    }
    void failedAnswersSayWhyAndRetry() {
        QFETCH(QString, path);
        QFETCH(Auth, auth);
        QFETCH(QString, userInfo);
        QFETCH(QString, failure);
        NetworkCameraServer server({.auth = auth});
        QVERIFY(server.listen());
        // The temporary from toLatin1() lives until the end of this whole statement, so the
        // pointer passed to local() stays valid while it is used.
        auto client = makeShared<NetworkMjpegStreamClient>(
            test::checkedAddress(local(server, path.toLatin1().constData(), "http", userInfo)), nullptr,
            quickTimings());
        StreamRecorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        // start() finishes after the first failed attempt and leaves the client reconnecting, so
        // the last status is still the reason for the failure.
        QCOMPARE(client->state(), State::reconnecting);
        QCOMPARE(seen.statuses.last(), failure);
        // The count so far is the baseline, not a fixed number, since one attempt can take more
        // than one request, as when Digest is first challenged. Anything above it comes from a
        // retry.
        const int first = server.requests();
        QTRY_VERIFY_WITH_TIMEOUT(server.requests() > first, 3000);
        test::runTask(client->stop());
    }

    void refusedConnectionIsRetried() {
        quint16 port = 0;
        {
            // Listens just long enough to learn a port number. Leaving the block destroys the
            // server, so connecting to that port is refused.
            NetworkCameraServer probe({});
            QVERIFY(probe.listen());
            port = probe.port();
        }
        auto client = makeShared<NetworkMjpegStreamClient>(
            test::checkedAddress(QStringLiteral("http://127.0.0.1:%1/stream").arg(port)), nullptr,
            quickTimings());
        StreamRecorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        QCOMPARE(client->state(), State::reconnecting);
        QVERIFY(seen.statuses.last().startsWith("Connect failed: Connection refused"));
        // The camera comes up on that port: the next attempt streams.
        NetworkCameraServer server({});
        // Has to be the same port, because the client keeps retrying the address it was built
        // with.
        QVERIFY(server.listen(port));
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::streaming, 3000);
        test::runTask(client->stop());
    }

    void followsRedirects() {
        NetworkCameraServer server({});
        QVERIFY(server.listen());
        auto client = makeShared<NetworkMjpegStreamClient>(test::checkedAddress(local(server, "/moved")),
                                                           nullptr, quickTimings());
        int frames = 0;
        connect(client.get(), &NetworkMjpegStreamClient::rawFrame, this, [&] { ++frames; });
        test::runTask(client->start());
        QCOMPARE(client->state(), State::streaming);
        // Streaming alone could mean only that an answer was accepted; frames show that the
        // pictures behind the redirect arrive as well.
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 3, 3000);
        test::runTask(client->stop());
    }

    // A server that keeps the connection but sends nothing is a drop once the
    // watchdog runs out, and the stream comes back when it sends again.
    void stallIsADropAndRecovers() {
        // 40 fps is a frame every 25 ms, so the 500 ms watchdog only runs out after some twenty
        // frames are missing.
        NetworkCameraServer server({.fps = 40});
        QVERIFY(server.listen());
        auto client = makeShared<NetworkMjpegStreamClient>(test::checkedAddress(local(server, "/stream")),
                                                           nullptr, quickTimings());
        StreamRecorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        // Pictures must be flowing before the stall, so that what follows is a drop of a working
        // stream and not a failed connect.
        QTRY_VERIFY(seen.rawFrames >= 3);
        server.setStalled(true);
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::reconnecting, 3000);
        QVERIFY(seen.sawStatusContaining("No picture received in 0.5 s."));
        // Lifted only after the drop was seen; the client's own retry then has to bring the stream
        // back, with no second start().
        server.setStalled(false);
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::streaming, 3000);
        test::runTask(client->stop());
    }

    void snapshotAddressIsReported() {
        NetworkCameraServer server({});
        QVERIFY(server.listen());
        auto client = makeShared<NetworkMjpegStreamClient>(test::checkedAddress(local(server, "/snapshot")),
                                                           nullptr, quickTimings());
        // The spy is in place before start(), so the signal counts whether it comes while the task
        // runs or after it.
        QSignalSpy single(client.get(), &NetworkMjpegStreamClient::singlePictureAddress);
        test::runTask(client->start());
        QTRY_COMPARE(single.count(), 1);
        test::runTask(client->stop());
    }

    // Pictures come at the chosen rate, each one whole; Digest is answered once
    // and the manager goes on without asking again.
    void snapshotsArePolledAtTheChosenRate() {
        // Digest is used here because polling makes a request per picture, so the login has to
        // keep working from one request to the next.
        NetworkCameraServer server({.auth = Auth::digest});
        QVERIFY(server.listen());
        auto client = makeShared<NetworkSnapshotClient>(
            test::checkedAddress(local(server, "/snapshot", "http", "viewer:s3cret%20pass")), nullptr, 100ms,
            quickTimings());
        SnapshotRecorder seen;
        seen.attach(client.get());
        QList<QByteArray> frames;
        connect(client.get(), &NetworkSnapshotClient::rawFrame, this,
                [&](const QByteArray& j) { frames << j; });
        // Started before the client, so the time to connect counts as well and can only lengthen
        // the measured time.
        QElapsedTimer clock;
        clock.start();
        test::runTask(client->start());
        QCOMPARE(client->state(), State::streaming);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 6, 3000);
        // Six pictures 100 ms apart take at least half a second.
        QVERIFY(clock.elapsed() >= 450);
        QVERIFY(std::all_of(frames.begin(), frames.end(), isWholeJpeg));
        QVERIFY(client->latestJpeg().has_value());
        QCOMPARE(seen.states.first(), State::connecting);
        test::runTask(client->stop());
        // Read after stop() has finished. The 300 ms that follow would hold about three more polls
        // at 100 ms each, so an unchanged count shows that polling ended.
        const int asked = server.requests();
        test::spinFor(300ms);
        QCOMPARE(server.requests(), asked);
    }

    // The snapshot client gives the same message for a wrong content type as the stream client
    // does, and likewise goes on to reconnecting instead of ending.
    void snapshotFailuresAreDrops() {
        NetworkCameraServer server({});
        QVERIFY(server.listen());
        auto client = makeShared<NetworkSnapshotClient>(test::checkedAddress(local(server, "/page")), nullptr,
                                                        100ms, quickTimings());
        SnapshotRecorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        QCOMPARE(client->state(), State::reconnecting);
        QCOMPARE(seen.statuses.last(),
                 QString("Connect failed: the address sends text/html, not motion-JPEG."));
        test::runTask(client->stop());
    }

    // An untrusted certificate is refused with a clear status; once the user
    // trusts it, pinned by its SHA-256, that certificate is accepted there.
    void untrustedCertificateIsRefusedUntilPinned() {
        QString error;
        auto identity = makeSelfSignedIdentity("camera.test", &error);
        QVERIFY2(identity, qPrintable(error));
        NetworkCameraServer server({.tls = identity});
        QVERIFY(server.listen());
        // The client holds the same store, so pins added below take effect at its next start()
        // without building a new client.
        auto pins = std::make_shared<CertificatePins>();
        const NetworkCameraAddress address = test::checkedAddress(local(server, "/stream", "https"));
        auto client = makeShared<NetworkMjpegStreamClient>(address, pins, quickTimings());
        StreamRecorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        QCOMPARE(client->state(), State::reconnecting);
        // Kept in a local of its own because it is used again for pinning, after the client has
        // been stopped and started in between.
        const auto untrusted = client->access().untrustedCertificate();
        QVERIFY(untrusted.has_value());
        QCOMPARE(untrusted->sha256, identity->certificate.digest(QCryptographicHash::Sha256));
        QCOMPARE(untrusted->endpoint, address.endpointKey());
        QVERIFY2(
            seen.statuses.last().startsWith(QString("Connect failed: the certificate of %1 is not trusted — ")
                                                .arg(address.endpointKey())),
            qPrintable(seen.statuses.last()));
        test::runTask(client->stop());

        // A pin for another certificate does not let this one in.
        pins->pin(address.endpointKey(), QByteArray(32, 'x'));
        test::runTask(client->start());
        QCOMPARE(client->state(), State::reconnecting);
        test::runTask(client->stop());

        // Pins exactly the endpoint and digest the client reported, which shows that its report is
        // enough to get the certificate accepted.
        pins->pin(untrusted->endpoint, untrusted->sha256);
        test::runTask(client->start());
        QCOMPARE(client->state(), State::streaming);
        test::runTask(client->stop());
    }
};

// The clients need an event loop but no windows, so the core application this macro creates is
// enough.
QTEST_GUILESS_MAIN(TestNetworkHttpClients)
#include "tst_network_http_clients.moc"
