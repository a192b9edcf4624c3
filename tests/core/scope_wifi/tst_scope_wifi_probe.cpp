// ctest-label: net
#include "core/scope_wifi/scope_wifi_probe.h"
#include "testlib/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// What the test server sends once it has read a request: the head (none: say
// nothing at all), then the chunks 20 ms apart, then it closes or stays open.
struct Answer {
    QByteArray head;
    QList<QByteArray> chunks;
    bool closeAfter = false;
    // Bodies of many pieces set this to 1: 281 pieces at 20 ms would take over 5 s, against the
    // 1000 ms that probe() allows by default.
    int intervalMs = 20;
};

// `bytes` in pieces of `size` (a full Ethernet segment's payload is 1,460).
QList<QByteArray> piecesOf(const QByteArray& bytes, qsizetype size) {
    // The last piece holds what is left and may be shorter; empty input gives no pieces.
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces << bytes.mid(at, size);
    return pieces;
}

QByteArray okHead() {
    return "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n";
}

// A one-answer HTTP server on loopback, plain or TLS with a self-signed
// certificate.
class StreamServer {
public:
    // Takes ownership of `server`, so a QSslServer can be passed in, already configured because
    // listening starts here. Port 0 lets the system pick a free port, which port() then reports.
    explicit StreamServer(Answer answer, QTcpServer* server = new QTcpServer) : _server(server) {
        _answer = std::move(answer);
        // With a QSslServer this signal comes after the TLS handshake, so serve() gets a socket
        // that is ready for HTTP. A client that rejects the certificate never gets that far.
        QObject::connect(_server.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = _server->nextPendingConnection())
                serve(socket);
        });
        _server->listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return _server->serverPort(); }
    int requests() const { return _requests; }
    // Whether the probe closed the connection it made.
    bool clientClosed() const { return _closed > 0; }

private:
    void serve(QTcpSocket* socket) {
        // Shared with the lambda below because a request may arrive over several reads; the bytes
        // collect here until the blank line that ends the headers.
        auto request = std::make_shared<QByteArray>();
        // Counts the end of a connection from either side, so with closeAfter the server's own
        // close counts as well.
        QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++_closed; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n") || request->startsWith("done"))
                return;
            *request = "done";
            // Counted before the check for an empty head, so a server that stays silent still
            // reports the request it received.
            ++_requests;
            if (_answer.head.isEmpty())
                return;
            socket->write(_answer.head);
            const int interval = _answer.intervalMs;
            for (qsizetype i = 0; i < _answer.chunks.size(); ++i) {
                // All timers are set now, chunk i for interval * (i + 1): 20, 40, 60 ms at the
                // default. The socket is their context, so those still waiting are dropped if it
                // is destroyed.
                QTimer::singleShot(int(interval * (i + 1)), socket,
                                   [socket, chunk = _answer.chunks[i]] { socket->write(chunk); });
            }
            // One interval after the last chunk, so the whole body is written first; a single
            // chunk at 20 ms means closing at 40 ms.
            if (_answer.closeAfter)
                QTimer::singleShot(int(interval * (_answer.chunks.size() + 1)), socket,
                                   [socket] { socket->disconnectFromHost(); });
        });
    }

    std::unique_ptr<QTcpServer> _server;
    Answer _answer;
    int _requests = 0;
    int _closed = 0;
};

QUrl localUri(const QString& scheme, quint16 port) {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/?action=stream").arg(scheme).arg(port));
}

bool probe(const QUrl& uri, bool acceptAny, std::chrono::milliseconds timeout = 1000ms) {
    return test::runTask(ScopeWifiProbe::probeUri(uri, acceptAny, QStringLiteral("test"), timeout));
}

} // namespace

// The certificate and key are made once in initTestCase() and used by the TLS test; each test
// starts its own server on its own port.
class TestScopeWifiProbe : public QObject {
    Q_OBJECT
    QTemporaryDir _certDir;
    QSslCertificate _certificate;
    QSslKey _key;

private slots:
    void initTestCase() {
        // A scope-like self-signed certificate, made for this run.
        QProcess openssl;
        // Needs the openssl program on the PATH. -nodes leaves the key without a passphrase, so
        // QSslKey can read it as it is.
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=scope",
                       "-keyout", _certDir.filePath("key.pem"), "-out", _certDir.filePath("cert.pem")});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        QFile cert(_certDir.filePath("cert.pem")), key(_certDir.filePath("key.pem"));
        QVERIFY(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
        _certificate = QSslCertificate(cert.readAll());
        _key = QSslKey(key.readAll(), QSsl::Rsa);
        // Data that cannot be parsed gives null objects. Checking here stops the run at the cause,
        // not at a later TLS handshake.
        QVERIFY(!_certificate.isNull() && !_key.isNull());
    }

    void addresses_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("encrypted");
        QTest::newRow("blank") << "  "
                               << "http://192.168.5.1:8080/?action=stream"
                               << "https://192.168.5.1:8443/stream";
        QTest::newRow("padded") << " 10.0.0.7 "
                                << "http://10.0.0.7:8080/?action=stream"
                                << "https://10.0.0.7:8443/stream";
    }
    void addresses() {
        QFETCH(QString, host);
        QFETCH(QString, legacy);
        QFETCH(QString, encrypted);
        const QString used = ScopeWifiConfig::hostOrDefault(host);
        QCOMPARE(ScopeWifiConfig::ivroScopeStreamUri(used).toString(), legacy);
        QCOMPARE(ScopeWifiConfig::encryptedStreamUri(used).toString(), encrypted);

        // The probes ask their builders for the same host.
        QStringList asked;
        // Stands in for both address builders: it records the host it is given and returns an
        // address where no server is expected, so both probes come back false. They get the raw
        // `host`, which shows that they apply the default and the trimming themselves.
        const auto refused = [&](const QString& h) {
            asked << h;
            return QUrl("http://127.0.0.1:1/");
        };
        ScopeWifiProbe probe(refused, refused);
        QVERIFY(!test::runTask(probe.probeLegacy(host)));
        QVERIFY(!test::runTask(probe.probeEncrypted(host, 500ms)));
        QCOMPARE(asked, (QStringList{used, used}));
    }

    void answers_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("expected");
        const QByteArray part = "--b\r\nContent-Type: image/jpeg\r\n\r\n";
        QTest::newRow("first JPEG at once") << Answer{okHead(), {part + "\xFF\xD8\xFF\xE0 rest"}} << true;
        // Six chunks of 16,384 bytes and 4,000 more put 102,304 bytes before the marker, which
        // goes out with the seventh chunk at 140 ms.
        QTest::newRow("first JPEG 100 KB into the body")
            << Answer{okHead(),
                      {QByteArray(16 * 1024, 'x'), QByteArray(16 * 1024, 'x'), QByteArray(16 * 1024, 'x'),
                       QByteArray(16 * 1024, 'x'), QByteArray(16 * 1024, 'x'), QByteArray(16 * 1024, 'x'),
                       QByteArray(4000, 'x') + "\xFF\xD8" + QByteArray(100, 'y')}}
            << true;
        // A 1080p scope's frames are larger than any window: the marker at the
        // start of a big chunk counts, and so does one after a frame's worth of
        // small chunks (a probe that joins in the middle of a frame).
        const QByteArray bigFrame = "\xFF\xD8\xFF\xE0" + QByteArray(200 * 1024, 'j') + "\xFF\xD9";
        QTest::newRow("200 KB frame in one chunk") << Answer{okHead(), {part + bigFrame}} << true;
        // mid(4) cuts off the first frame's own marker, so the first FF D8 comes after 204,802
        // frame bytes and 33 header bytes. That is in the 141st piece, sent at about 141 ms.
        QTest::newRow("200 KB frame in 1,460-byte chunks, joined after its start")
            << Answer{okHead(), piecesOf(bigFrame.mid(4) + part + bigFrame, 1460), false, 1} << true;
        // One byte over the limit, in pieces of 1 MiB. The server leaves the connection open, so
        // the probe has to end it.
        QTest::newRow("no marker in more than the cutter takes")
            << Answer{okHead(), piecesOf(QByteArray(ScopeWifiProbe::maxScannedBytes + 1, 'x'), 1 << 20),
                      false, 1}
            << false;
        // FF ends one chunk and D8 starts the next 20 ms later, so a search within single chunks
        // would miss the marker.
        QTest::newRow("marker split across chunks")
            << Answer{okHead(), {part + "\xFF", "\xD8\xFF\xE0"}} << true;
        QTest::newRow("any content type")
            << Answer{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", {"\xFF\xD8"}} << true;
        // Both bytes are there but not side by side. The server closes at 40 ms, so the answer
        // comes from the end of the body.
        QTest::newRow("FF and D8 apart") << Answer{okHead(), {"\xFF x \xD8"}, true} << false;
        QTest::newRow("body ends without a JPEG") << Answer{okHead(), {QByteArray(1000, 'x')}, true} << false;
        // The body does hold a marker, so the status alone has to decide.
        QTest::newRow("404 carrying a JPEG")
            << Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n", {"\xFF\xD8\xFF\xD9"}} << false;
        QTest::newRow("headers, then silence") << Answer{okHead(), {}} << false;
        QTest::newRow("accepts, never answers") << Answer{} << false;
    }
    void answers() {
        QFETCH(Answer, answer);
        QFETCH(bool, expected);
        StreamServer server(answer);
        QCOMPARE(probe(localUri("http", server.port()), false), expected);
        // Exactly one request, also after a failure: the probe does not try again.
        QCOMPARE(server.requests(), 1);
        // The probe hangs up on every path, the server's close aside.
        QTRY_VERIFY(server.clientClosed());
    }

    void notFoundAnswersWithoutWaiting() {
        StreamServer server(Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", {}});
        QElapsedTimer timer;
        timer.start();
        // The server keeps the connection open after its 404, so a probe that waited for more
        // would take the full 60 s. The 15 s limit tells the two apart and leaves room for a slow
        // machine.
        QVERIFY(!probe(localUri("http", server.port()), false, 60s));
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    void refusedConnectionIsNo() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        // The port was free a moment ago and nothing listens on it after close(), so the
        // connection is refused.
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY(!probe(localUri("http", port), false));
    }

    // The scope's own certificate is accepted for the encrypted probe only.
    void selfSignedScope_data() {
        QTest::addColumn<bool>("acceptAny");
        QTest::newRow("encrypted probe") << true;
        QTest::newRow("certificate checked") << false;
    }
    void selfSignedScope() {
        QFETCH(bool, acceptAny);
        auto* tls = new QSslServer;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(_certificate);
        config.setPrivateKey(_key);
        // Concerns the server's side only: it asks the client for no certificate. Whether the
        // client checks the server's is what acceptAny decides.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(config);
        StreamServer server(Answer{okHead(), {"--b\r\n\r\n\xFF\xD8\xFF"}}, tls);
        // The stream holds a marker in both rows, so the result depends on the certificate alone:
        // accepted gives true, checked gives false because it is self-signed.
        QCOMPARE(probe(localUri("https", server.port()), acceptAny), acceptAny);
        // Nothing was accepted for the whole process.
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::AutoVerifyPeer);
    }
};

// No display is needed, but the sockets, timers and tasks here do need the application object this
// main creates.
QTEST_GUILESS_MAIN(TestScopeWifiProbe)
#include "tst_scope_wifi_probe.moc"
