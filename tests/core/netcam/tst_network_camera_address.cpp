/*
 * Runs parseNetworkCameraAddress over tables of typed text and checks both outcomes of the variant
 * it returns: a NetworkCameraAddress or a NetworkCameraAddressProblem. Qt Test fills a table from
 * each _data slot and then runs the slot of the same name once per row. Refused rows compare the
 * whole problem text, so rewording a message means changing its rows too. One separate case
 * follows the login out of the URL and into fields of its own.
 */
#include "core/netcam/network_camera_address.h"

#include <QtTest>

using namespace ivro;

// Table columns and QFETCH carry their values in QVariant, which needs the enum as a metatype. The
// macro has to stand outside every namespace, hence the qualified name.
Q_DECLARE_METATYPE(ivro::NetworkCameraProtocol)

class TestNetworkCameraAddress : public QObject {
    Q_OBJECT
private slots:
    void acceptedAddresses_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<NetworkCameraProtocol>("protocol");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("no scheme means http")
            << "192.168.1.20:8080/stream"
            << "http://192.168.1.20:8080/stream" << NetworkCameraProtocol::http << "192.168.1.20:8080";
        // The endpoint key always names a port here, 80 for http when none was typed, while the
        // shown text leaves the default out.
        QTest::newRow("bare host gets a path")
            << "camera.local"
            << "http://camera.local/" << NetworkCameraProtocol::http << "camera.local:80";
        // https has no protocol value of its own: the row expects http, and the difference
        // survives in the shown scheme and in the default port 443.
        QTest::newRow("https default port")
            << "https://cam.example/mjpeg"
            << "https://cam.example/mjpeg" << NetworkCameraProtocol::http << "cam.example:443";
        QTest::newRow("rtsp") << "  rtsp://10.0.0.5:8554/live "
                              << "rtsp://10.0.0.5:8554/live" << NetworkCameraProtocol::rtsp
                              << "10.0.0.5:8554";
        // Scheme and host both come out in lower case, so Cam and cam share one endpoint key.
        QTest::newRow("scheme case") << "HTTP://Cam/x?action=stream"
                                     << "http://cam/x?action=stream" << NetworkCameraProtocol::http
                                     << "cam:80";
        // The brackets stay in the URL but not in the key, where the last colon separates the
        // port.
        QTest::newRow("ipv6") << "http://[::1]:8080/"
                              << "http://[::1]:8080/" << NetworkCameraProtocol::http << "::1:8080";
    }
    void acceptedAddresses() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(NetworkCameraProtocol, protocol);
        QFETCH(QString, endpoint);
        const auto parsed = parseNetworkCameraAddress(typed);
        // Looking for the problem first makes a refused row fail with the parser's own text;
        // std::get below would only throw.
        if (const auto* problem = std::get_if<NetworkCameraAddressProblem>(&parsed))
            QFAIL(qPrintable(problem->text));
        const auto& address = std::get<NetworkCameraAddress>(parsed);
        QCOMPARE(address.displayText(), shown);
        QCOMPARE(address.protocol, protocol);
        QCOMPARE(address.endpointKey(), endpoint);
    }

    // The password leaves the URL: nothing that shows, logs or remembers the
    // address can carry it.
    void passwordMovesOutOfTheUrl() {
        // Only the first colon splits user name from password, and %40 decodes to @, so the later
        // colon belongs to the password.
        const auto parsed = parseNetworkCameraAddress("http://admin:p%40ss:word@cam.lan:81/video.mjpg");
        QVERIFY(std::holds_alternative<NetworkCameraAddress>(parsed));
        const auto& address = std::get<NetworkCameraAddress>(parsed);
        QCOMPARE(address.userName, QString("admin"));
        QCOMPARE(address.password, QString("p@ss:word"));
        QCOMPARE(address.displayText(), QString("http://cam.lan:81/video.mjpg"));
        QCOMPARE(address.rememberedText(), QString("http://admin@cam.lan:81/video.mjpg"));
        QVERIFY(address.url.userInfo().isEmpty());
        QVERIFY(!address.url.toString().contains("word"));
        QVERIFY(!address.url.toString(QUrl::FullyEncoded).contains("word"));
    }

    void refusedAddresses_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem");
        // Blanks at the ends are trimmed first, so this counts as nothing typed and not as an
        // address with spaces in it.
        QTest::newRow("empty") << "   "
                               << "Enter the camera's address.";
        QTest::newRow("space inside") << "http://cam lan/"
                                      << "An address cannot contain spaces.";
        QTest::newRow("other scheme") << "ftp://cam/x"
                                      << "Use an address that starts with http://, https:// or rtsp://.";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "Use an address that starts with http://, https:// or rtsp://.";
        QTest::newRow("no host") << "http:///stream"
                                 << "The address has no host.";
        QTest::newRow("port too big") << "http://cam:70000/"
                                      << "That is not a valid address.";
        QTest::newRow("port letters") << "http://cam:80a/"
                                      << "That is not a valid address.";
        // Port 0 has its own message, unlike 70000, which is above 65535, and 80a, which is no
        // number.
        QTest::newRow("port zero") << "http://cam:0/"
                                   << "The address has an invalid port.";
        QTest::newRow("bad host chars") << "http://ca<m>/"
                                        << "That is not a valid address.";
        QTest::newRow("too long") << "http://cam/" + QString(3000, 'a') << "That address is too long.";
        // The limit applies to the encoded form: 11 + 1000 characters are typed, but each é
        // becomes %C3%A9, which makes 11 + 6000.
        QTest::newRow("too long once encoded")
            << "http://cam/" + QString(1000, QChar(0xE9)) << "That address is too long.";
    }
    void refusedAddresses() {
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        const auto parsed = parseNetworkCameraAddress(typed);
        QVERIFY(std::holds_alternative<NetworkCameraAddressProblem>(parsed));
        QCOMPARE(std::get<NetworkCameraAddressProblem>(parsed).text, problem);
    }
};

QTEST_GUILESS_MAIN(TestNetworkCameraAddress)
#include "tst_network_camera_address.moc"
