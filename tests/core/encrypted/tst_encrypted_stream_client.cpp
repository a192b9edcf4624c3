// ctest-label: net
#include "core/encrypted/encrypted_stream_client.h"
#include "core/support/shared_qobject.h"
#include "encrypted_sim_fixture.h"
#include "sim_tls_server.h"
#include "testlib/stream_client_recorder.h"
#include "tls_identity.h"

#include <QSslSocket>
#include <QTimer>

using namespace ivro;
using namespace std::chrono_literals;

// Has to stand outside any namespace, with the full type name, because the macro specializes a Qt
// template.
Q_DECLARE_METATYPE(ivro::EncryptedConnectionState)

namespace {

using State = EncryptedConnectionState;

// The ratios matter more than the values: the idle watch spans eight of TrickleServer's 50 ms
// ticks, and the reconnect delay is shorter than the waits the tests use to look for unwanted
// activity.
EncryptedStreamTimings quickTimings() {
    EncryptedStreamTimings t;
    t.connectTimeout = 3000ms;
    t.idleWatch = 400ms;
    t.reconnectDelay = 200ms;
    t.statsInterval = 100ms;
    return t;
}

using Recorder = test::StreamClientRecorder<EncryptedStreamClient>;

std::shared_ptr<EncryptedStreamClient> makeClient(quint16 port, EncryptedStreamTimings t = quickTimings()) {
    return makeShared<EncryptedStreamClient>(QStringLiteral("127.0.0.1"), port, t);
}

// An HTTPS server that answers 200 with the start of a picture and then trickles
// one byte every 50 ms, never finishing it, for as long as `trickling` is set.
struct TrickleServer {
    std::unique_ptr<devsim::SimTlsServer> server;
    // Becomes null when the socket is deleted, which the timer callback relies on. A new
    // connection replaces it, so the trickle goes to the latest one.
    QPointer<QSslSocket> socket;
    QTimer timer;
    bool trickling = true;
    int connections = 0;

    // Listens on a port the system picks; tests read it from serverPort() afterwards.
    bool listen() {
        QString error;
        const auto identity = devsim::makeSelfSignedIdentity(QStringLiteral("trickle"), &error);
        if (!identity)
            return false;
        server = std::make_unique<devsim::SimTlsServer>(*identity);
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (auto* s = server->nextPendingConnection()) {
                ++connections;
                socket = qobject_cast<QSslSocket*>(s);
                // The socket is also the context object, so the handler goes away with it.
                QObject::connect(s, &QIODevice::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    // FF D8 opens a JPEG. No end marker follows, so the client gets bytes but can
                    // never complete a picture.
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=x\r\n\r\n"
                             "--x\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8");
                });
            }
        });
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Nothing is written before the TLS handshake is done or after the socket has gone.
            if (trickling && socket && socket->isEncrypted())
                socket->write(QByteArray(1, '\x01'));
        });
        timer.start();
        return server->listen(QHostAddress::LocalHost);
    }
};

} // namespace

// Each test attaches a recorder before start() and then compares the exact order of states and
// status texts, so an extra retry or a second report of the same event makes it fail. Two tests
// use the simulated scope; the idle test needs TrickleServer, which can send bytes without ever
// sending a picture.
class TstEncryptedStreamClient : public QObject {
    Q_OBJECT
private slots:
    void lockedScopeFailsWithTheHintThenStreamsOnceUnlocked();
    void dropWhileStreamingIsHandledOnce();
    void idleWatchCountsBytesNotPictures();
};

void TstEncryptedStreamClient::lockedScopeFailsWithTheHintThenStreamsOnceUnlocked() {
    test::EncryptedSim scope;
    QVERIFY2(scope.start(60), qPrintable(scope.error));
    auto client = makeClient(scope.httpsPort);
    Recorder seen;
    seen.attach(client.get());

    // A factory-state scope refuses its stream port.
    test::runTask(client->start());
    // start() returns after the first attempt even when that failed; the retries go on in the
    // background.
    QCOMPARE(client->state(), State::reconnecting);
    QCOMPARE(seen.statuses.value(0),
             QStringLiteral("Connecting to Ivro-Scope Encrypted video stream (https://127.0.0.1:%1/stream)…")
                 .arg(scope.httpsPort));
    // The middle of the text is the cause of the failure, which is not fixed, so only its two ends
    // are compared.
    QVERIFY(seen.statuses.value(1).startsWith(QStringLiteral("Connect failed: ")));
    QVERIFY(seen.statuses.value(1).endsWith(
        QStringLiteral(". Confirm Wi-Fi join and that the scope password has been changed.")));

    QVERIFY(scope.run(QStringLiteral("unlock")));
    QTRY_COMPARE(client->state(), State::streaming);
    // Exactly one failed attempt is expected, so the unlock has to take effect before the first
    // retry, 200 ms after the failure.
    QCOMPARE(seen.states,
             QList<State>({State::connecting, State::reconnecting, State::connecting, State::streaming}));
    QVERIFY(seen.statuses.contains(QStringLiteral("Streaming from Ivro-Scope Encrypted.")));
    QTRY_VERIFY_WITH_TIMEOUT(seen.rawFrames >= 20, 5000);
    QVERIFY(seen.frames >= 1);
    // Not every raw frame has to be passed on as a frame, so only the bounds are checked.
    QVERIFY(seen.frames <= seen.rawFrames);
    QVERIFY(client->latestJpeg().has_value());
    QVERIFY(test::decodeJpegGrey(*client->latestJpeg()).has_value());
    QTRY_VERIFY(seen.stats >= 2);

    test::runTask(client->stop());
    QCOMPARE(seen.states.last(), State::disconnected);
    QCOMPARE(seen.statuses.last(), QStringLiteral("Disconnected."));
    // stop() also discards the last picture, so an old one cannot be taken for a live one.
    QVERIFY(!client->latestJpeg().has_value());
    const int rawAtStop = seen.rawFrames;
    const qsizetype statesAtStop = seen.states.size();
    // Longer than both the reconnect delay and the idle watch, so a timer that survived stop()
    // would show up.
    test::spinFor(500ms);
    QCOMPARE(seen.rawFrames, rawAtStop);
    QCOMPARE(seen.states.size(), statesAtStop);
}

void TstEncryptedStreamClient::dropWhileStreamingIsHandledOnce() {
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    QVERIFY(scope.run(QStringLiteral("unlock")));
    auto client = makeClient(scope.httpsPort);
    Recorder seen;
    seen.attach(client.get());
    test::runTask(client->start());
    QCOMPARE(client->state(), State::streaming);
    QTRY_VERIFY(seen.rawFrames > 2);
    // From here on the lists hold only what the drop causes.
    seen.states.clear();
    seen.statuses.clear();

    QVERIFY(scope.run(QStringLiteral("drop")));
    QTRY_COMPARE(client->state(), State::streaming);
    // Long enough for a second handling of the same drop (a late idle watch, a
    // second end callback) to show up.
    test::spinFor(2 * quickTimings().idleWatch);
    QCOMPARE(seen.states, QList<State>({State::reconnecting, State::connecting, State::streaming}));
    // The end of the stream can be reported in any of three ways. Which one appears does not
    // matter, but together they must add up to one.
    const int dropReports = seen.statusesStartingWith(QStringLiteral("Stream closed by server.")) +
                            seen.statusesStartingWith(QStringLiteral("Stream error: ")) +
                            seen.statusesStartingWith(QStringLiteral("Connection lost. Reconnecting…"));
    QCOMPARE(dropReports, 1);
    test::runTask(client->stop());
}

void TstEncryptedStreamClient::idleWatchCountsBytesNotPictures() {
    TrickleServer server;
    QVERIFY(server.listen());
    auto client = makeClient(server.server->serverPort());
    Recorder seen;
    seen.attach(client.get());
    test::runTask(client->start());
    QCOMPARE(client->state(), State::streaming);

    // Bytes keep coming, no picture ever completes: the connection stays.
    test::spinFor(3 * quickTimings().idleWatch);
    // 1,200 ms have passed, three idle periods, with about 24 single bytes received.
    QCOMPARE(client->state(), State::streaming);
    QCOMPARE(seen.rawFrames, 0);
    // Still the first connection, so the client did not drop and reconnect unnoticed in between.
    QCOMPARE(server.connections, 1);

    // Silence: dropped once with the idle text, retried after the delay.
    server.trickling = false;
    // The server keeps the socket open and merely falls silent, so the idle watch has to end the
    // connection.
    QTRY_COMPARE(client->state(), State::reconnecting);
    QCOMPARE(seen.statuses.last(), QStringLiteral("Connection lost. Reconnecting…"));
    QTRY_COMPARE(server.connections, 2);
    // Only the first four states are compared, because the second connection may already have
    // added more.
    QCOMPARE(seen.states.mid(0, 4),
             QList<State>({State::connecting, State::streaming, State::reconnecting, State::connecting}));
    test::runTask(client->stop());
}

QTEST_GUILESS_MAIN(TstEncryptedStreamClient)
#include "tst_encrypted_stream_client.moc"
