// ctest-label: net
#include "core/encrypted/encrypted_config.h"
#include "core/encrypted/encrypted_control_client.h"
#include "core/encrypted/encrypted_photo_push_client.h"
#include "core/encrypted/encrypted_stream_client.h"
#include "core/encrypted/encrypted_stream_idle_watch.h"
#include "core/support/shared_qobject.h"
#include "encrypted_sim_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTcpServer>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

using Opt = std::optional<QString>;

// Waits shorter than the defaults, so that a failure shows within seconds. Tests that need another
// limit change that one field in their own copy.
EncryptedControlTimings quickTimings() {
    EncryptedControlTimings t;
    t.connectTimeout = 3000ms;
    // Long enough for a reply sent in 20 ms pieces, short enough to wait out.
    t.replyDeadline = 1500ms;
    return t;
}

std::shared_ptr<EncryptedControlClient> makeClient(quint16 port, EncryptedControlTimings t = quickTimings(),
                                                   const QString& host = QStringLiteral("127.0.0.1")) {
    return makeShared<EncryptedControlClient>(host, port, t);
}

// Runs the coroutine to its end and hands back a thrown error as a value, so a test can check ok()
// or the error text without a try block. The task is moved because it has a single owner.
template <typename T> Outcome<T> outcomeOf(QCoro::Task<T> task) {
    return test::runTask(captureOutcome(std::move(task)));
}
// A task without a result has no value to carry, so bool stands in and only ok() and the error
// matter.
Outcome<bool> outcomeOf(QCoro::Task<> task) {
    return test::runTask(captureOutcome(std::move(task)));
}

// Accepts TCP connections and never says a word: a TLS handshake to it hangs.
struct SilentServer {
    QTcpServer server;
    // The server is the parent of these sockets and deletes them; the list only refers to them.
    QList<QTcpSocket*> held;
    bool listen() {
        // The lambda captures this, so the object must stay where it is after listen(). The loop
        // empties the queue of pending connections until it gets null.
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (auto* s = server.nextPendingConnection())
                held << s;
        });
        // No port is given, so the system picks a free one; read it with serverPort().
        return server.listen(QHostAddress::LocalHost);
    }
};

} // namespace

class TstEncryptedControlClient : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreTheScopes();
    void readsSettingsAndCountsSequenceAcrossReconnects();
    void replyFaults_data();
    void replyFaults();
    void lateRepliesAreNotTakenForLaterCommands_data();
    void lateRepliesAreNotTakenForLaterCommands();
    void connectFailures_data();
    void connectFailures();
    void selfSignedCertificateIsAcceptedOnOurConnectionsOnly();
    void misuse();
    void disposeEndsAWaitingCommand();
    void disposeCutsAHandshakeInProgress();
};

// Pins the values used when a caller sets nothing; no connection is made. A deliberate change of a
// default has to be repeated here.
void TstEncryptedControlClient::defaultsAreTheScopes() {
    const EncryptedControlTimings control;
    QCOMPARE(control.connectTimeout, 5000ms);
    QCOMPARE(control.replyDeadline, 8000ms);
    QCOMPARE(EncryptedControlClient::defaultPort, quint16(4433));
    QCOMPARE(QString::fromLatin1(EncryptedControlClient::defaultHost), QStringLiteral("192.168.5.1"));

    const EncryptedStreamTimings stream;
    QCOMPARE(stream.connectTimeout, 5000ms);
    QCOMPARE(stream.transferTimeout, 30000ms);
    QCOMPARE(stream.idleWatch, 5000ms);
    QCOMPARE(stream.reconnectDelay, 2000ms);
    QCOMPARE(stream.statsInterval, 1000ms);
    QCOMPARE(stream.displayInterval, 33ms);
    // The callback is empty because only the timeout is read. It has to match the 5000 ms of
    // stream.idleWatch above.
    QCOMPARE(EncryptedStreamIdleWatch([] {}).timeout(), 5000ms);
    QCOMPARE(EncryptedConfig::streamUri(QStringLiteral("192.168.5.1")).toString(),
             QStringLiteral("https://192.168.5.1:8443/stream"));
    QCOMPARE(QString::fromUtf8(EncryptedConfig::passwordSysresetWaitHintLabel), QStringLiteral("1 minute"));

    const EncryptedPhotoPushTimings push;
    QCOMPARE(push.connectTimeout, 5000ms);
    QCOMPARE(push.debounce, 400ms);
    QCOMPARE(push.reconnectAfterConnected, 2000ms);
    QCOMPARE(push.reconnectAfterHandshakeFailure, 30000ms);
    QCOMPARE(push.backoffBase, 2000ms);
    QCOMPARE(push.backoffCap, 30000ms);
    QCOMPARE(EncryptedPhotoPushClient::defaultPort, quint16(4433));
}

// The sequence counter belongs to the client, not to the connection. The three reads take 0, 1 and
// 2, the unknown setting included, and netcfg_save takes 3 after the reconnect, which leaves 4 as
// the next number.
void TstEncryptedControlClient::readsSettingsAndCountsSequenceAcrossReconnects() {
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    auto client = makeClient(scope.tlsPort);
    QCOMPARE(client->nextSequence(), std::uint64_t(0));

    QVERIFY(outcomeOf(client->connect()).ok());
    QVERIFY(client->isConnected());
    // readSetting gives the bare value, whereas send returns the whole JSON text, as the rows of
    // replyFaults show.
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_SSID"))),
             Opt(QString::fromLatin1(devsim::EncryptedScopeDevice::factorySsid)));
    QCOMPARE(scope.counter("last_sequence"), 0);
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD_CHANGE"))), Opt("0"));
    QCOMPARE(scope.counter("last_sequence"), 1);
    // A setting the scope does not know is answered with a quoted "error".
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("NO_SUCH_SETTING"))), Opt());

    test::runTask(client->disconnect());
    QVERIFY(!client->isConnected());
    QVERIFY(outcomeOf(client->connect()).ok());
    const Opt reply = test::runTask(client->send(QStringLiteral("netcfg_save")));
    QVERIFY(encryptedControlLooksOk(reply));
    QCOMPARE(scope.counter("last_sequence"), 3);
    QCOMPARE(client->nextSequence(), std::uint64_t(4));
    test::runTask(client->dispose());
}

// An empty optional means that no reply came, while an optional holding an empty string means that
// an empty reply came. The quoted error is passed on as raw text, because send does not interpret
// it.
void TstEncryptedControlClient::replyFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<Opt>("reply");
    const QString ssid = QString::fromLatin1(devsim::EncryptedScopeDevice::factorySsid);
    const Opt ssidReply = QStringLiteral("{\"WIFI_SSID\":\"%1\"}").arg(ssid);
    QTest::newRow("whole reply") << QString() << ssidReply;
    QTest::newRow("reply in 4-byte chunks") << QStringLiteral("split 4") << ssidReply;
    QTest::newRow("stray empty frame first") << QStringLiteral("strayempty 1") << ssidReply;
    QTest::newRow("stray empty frame, then chunks") << QStringLiteral("strayempty 1;split 7") << ssidReply;
    QTest::newRow("empty reply frame") << QStringLiteral("emptyreply 1") << Opt(QString());
    QTest::newRow("quoted error") << QStringLiteral("replyerror 1") << Opt("{\"result\":\"error\"}");
    // This row waits out the full 1500 ms reply deadline.
    QTest::newRow("no reply") << QStringLiteral("noreply 1") << Opt();
}

void TstEncryptedControlClient::replyFaults() {
    QFETCH(QString, fault);
    QFETCH(Opt, reply);
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    // "strayempty 1;split 7" becomes two simulator commands. The "whole reply" row has an empty
    // fault, which without SkipEmptyParts would be run as one empty command.
    for (const QString& command : fault.split(';', Qt::SkipEmptyParts))
        QVERIFY(scope.run(command));
    auto client = makeClient(scope.tlsPort);
    QVERIFY(outcomeOf(client->connect()).ok());

    QCOMPARE(test::runTask(client->send(QStringLiteral("netcfg_get WIFI_SSID"))), reply);
    // The connection stays usable whatever the previous reply was.
    QVERIFY(scope.run(QStringLiteral("split 0")));
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD_CHANGE"))), Opt("0"));
    test::runTask(client->dispose());
}

// The SSID reply comes after its command gave up (400 ms): while nothing waits,
// or while the next command waits for its own (late) reply. Either way the next
// command gets its own answer, not the SSID's.
void TstEncryptedControlClient::lateRepliesAreNotTakenForLaterCommands_data() {
    // First row: the command gives up at 400 ms and the pause lasts until about 1000 ms, so the
    // reply at 600 ms finds nobody waiting. Second row: the next command starts at about 400 ms
    // and the old reply lands at about 500 ms, well before that command's own deadline at about
    // 800 ms.
    QTest::addColumn<QString>("delays");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("lands while nothing waits") << "delay 0.6" << 600;
    QTest::newRow("lands while the next command waits") << "delay 0.5 0.2" << 0;
}

void TstEncryptedControlClient::lateRepliesAreNotTakenForLaterCommands() {
    QFETCH(QString, delays);
    QFETCH(int, pauseMs);
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    EncryptedControlTimings t = quickTimings();
    t.replyDeadline = 400ms;
    auto client = makeClient(scope.tlsPort, t);
    QVERIFY(outcomeOf(client->connect()).ok());

    QVERIFY(scope.run(delays));
    // Passing the deadline gives an empty optional, not an exception, and the connection stays
    // open for the next command.
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_SSID"))), Opt());
    test::spinFor(std::chrono::milliseconds(pauseMs));
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD_CHANGE"))), Opt("0"));
    // Both replies were really sent; otherwise the test would also pass if the late SSID reply had
    // never existed.
    QCOMPARE(scope.counter("replies"), 2);
    test::runTask(client->dispose());
}

// The kind is stored as an int and compared as one. Only the malformed address is not transient,
// since trying it again cannot help.
void TstEncryptedControlClient::connectFailures_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("transient");
    QTest::newRow("refused") << "refused" << int(EncryptedTransportErrorKind::refused) << true;
    QTest::newRow("handshake cut") << "handshake" << int(EncryptedTransportErrorKind::handshakeFailed)
                                   << true;
    QTest::newRow("no handshake answer") << "silent" << int(EncryptedTransportErrorKind::timedOut) << true;
    QTest::newRow("not an address") << "bad host" << int(EncryptedTransportErrorKind::other) << false;
}

void TstEncryptedControlClient::connectFailures() {
    QFETCH(QString, situation);
    QFETCH(int, kind);
    QFETCH(bool, transient);

    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    SilentServer silent;
    QVERIFY(silent.listen());
    EncryptedControlTimings t = quickTimings();
    // The "silent" row has to wait out this whole limit, so it is kept short.
    t.connectTimeout = 500ms;
    std::shared_ptr<EncryptedControlClient> client;
    if (situation == "refused") {
        QVERIFY(scope.run(QStringLiteral("refuse 5")));
        client = makeClient(scope.tlsPort, t);
    } else if (situation == "handshake") {
        // Only one handshake is cut, which lets the second connect at the end of this test
        // succeed.
        QVERIFY(scope.run(QStringLiteral("handshakefail 1")));
        client = makeClient(scope.tlsPort, t);
    } else if (situation == "silent") {
        client = makeClient(silent.server.serverPort(), t);
    } else {
        // The port is a working one, so the host text alone causes the failure.
        client = makeClient(scope.tlsPort, t, QStringLiteral("not a host name!"));
    }

    // The checks on kind and transience need the exception itself, not just its text, so it is
    // kept here.
    std::exception_ptr failure;
    QString text;
    // A coroutine lambda reaches its captures through the closure object, so the closure is a
    // named variable that outlives the run.
    auto attempt = [&]() -> QCoro::Task<> {
        try {
            co_await client->connect();
        } catch (...) {
            failure = std::current_exception();
            // Has to be called inside the catch block, while the exception is still the current
            // one.
            text = currentExceptionText();
        }
    };
    test::runTask(attempt());
    QVERIFY(failure);
    QVERIFY(!text.isEmpty());
    // On a mismatch this prints the error text, which says more than two differing numbers.
    QVERIFY2(int(encryptedTransportErrorKind(failure)) == kind, qPrintable(text));
    QCOMPARE(isTransientEncryptedTransportError(failure), transient);
    QVERIFY(!client->isConnected());
    if (situation == "handshake")
        QCOMPARE(scope.counter("handshake_failures"), 1);

    // Nothing of the failed attempt is left behind: the next one works.
    if (situation == "handshake") {
        QVERIFY(outcomeOf(client->connect()).ok());
        QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD_CHANGE"))), Opt("0"));
    }
    test::runTask(client->dispose());
}

// Our own two clients connect first on purpose: had either loosened the process-wide TLS defaults,
// the plain socket and the plain HTTP request that follow would accept the certificate and fail
// the test.
void TstEncryptedControlClient::selfSignedCertificateIsAcceptedOnOurConnectionsOnly() {
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    QVERIFY(scope.run(QStringLiteral("unlock")));
    auto client = makeClient(scope.tlsPort);
    QVERIFY(outcomeOf(client->connect()).ok());
    auto stream = makeShared<EncryptedStreamClient>(QStringLiteral("127.0.0.1"), scope.httpsPort);
    test::runTask(stream->start());
    QCOMPARE(stream->state(), EncryptedConnectionState::streaming);

    // Any other connection still checks certificates: the scope's is refused.
    QVERIFY(QSslConfiguration::defaultConfiguration().peerVerifyMode() != QSslSocket::VerifyNone);
    QSslSocket other;
    other.connectToHostEncrypted(QStringLiteral("127.0.0.1"), scope.tlsPort);
    // Waits for either ending, so a wrongly accepted certificate fails on the next line instead of
    // running into the timeout.
    QTRY_VERIFY(other.state() == QAbstractSocket::UnconnectedState || other.isEncrypted());
    QVERIFY(!other.isEncrypted());
    // Shows that certificate errors ended the attempt, not a refused or dropped connection.
    QVERIFY(!other.sslHandshakeErrors().isEmpty());

    QNetworkAccessManager http;
    // The caller owns the reply. Declared after the manager, it is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(
        http.get(QNetworkRequest(EncryptedConfig::streamUri(QStringLiteral("127.0.0.1"), scope.httpsPort))));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);

    test::runTask(stream->stop());
    test::runTask(client->dispose());
}

// Port 1 is never contacted, because every call here ends before a connection is tried.
// Disconnecting while unconnected is allowed; after dispose, connect names the disposal but send
// still reports "Not connected".
void TstEncryptedControlClient::misuse() {
    auto client = makeClient(1);
    QCOMPARE(outcomeOf(client->send(QStringLiteral("netcfg_save"))).error, QStringLiteral("Not connected"));
    QVERIFY(outcomeOf(client->disconnect()).ok());
    test::runTask(client->dispose());
    QCOMPARE(outcomeOf(client->connect()).error, QStringLiteral("EncryptedControlClient is disposed"));
    QCOMPARE(outcomeOf(client->send(QStringLiteral("netcfg_save"))).error, QStringLiteral("Not connected"));
}

void TstEncryptedControlClient::disposeEndsAWaitingCommand() {
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    EncryptedControlTimings t = quickTimings();
    // Far longer than the 5 s that QTRY_VERIFY waits by default, so only dispose can end the
    // command in time.
    t.replyDeadline = 20s;
    auto client = makeClient(scope.tlsPort, t);
    QVERIFY(outcomeOf(client->connect()).ok());
    QVERIFY(scope.run(QStringLiteral("noreply 1")));

    // The outer optional tells whether the wait has ended; the Opt inside is the reply itself.
    std::optional<Outcome<Opt>> result;
    auto waiter = [&]() -> QCoro::Task<> {
        result = co_await captureOutcome(client->send("netcfg_get WIFI_SSID"));
    };
    // The task starts running at once and suspends inside send, so the command goes out while the
    // test carries on.
    auto running = waiter();
    // Disposing before the simulator has taken the command would not exercise a waiting one.
    QTRY_COMPARE(scope.counter("unanswered"), 1);
    test::runTask(client->dispose());
    // Well before the 20 s deadline.
    QTRY_VERIFY(result.has_value());
    // Dispose ends the command as a missed deadline does: no exception, just an empty reply.
    QVERIFY(result->ok());
    QCOMPARE(*result->value, Opt());
}

// A handshake nobody answers ends only by its time-out unless dispose() cuts it:
// a tool that quits right after dispose() would otherwise leave the connecting
// frame, and the client it holds, suspended for good.
void TstEncryptedControlClient::disposeCutsAHandshakeInProgress() {
    SilentServer silent;
    QVERIFY(silent.listen());
    EncryptedControlTimings t = quickTimings();
    t.connectTimeout = 60s;
    auto client = makeClient(silent.server.serverPort(), t);
    const std::weak_ptr<EncryptedControlClient> watch = client;

    std::optional<Outcome<bool>> result;
    auto attempt = [&]() -> QCoro::Task<> { result = co_await captureOutcome(client->connect()); };
    auto running = attempt();
    QTRY_COMPARE(silent.held.size(), 1);
    test::runTask(client->dispose());
    // Well before the 60 s time-out.
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->error, QStringLiteral("EncryptedControlClient is disposed"));
    QVERIFY(!client->isConnected());
    client.reset();
    QTRY_VERIFY(watch.expired());
}

QTEST_GUILESS_MAIN(TstEncryptedControlClient)
#include "tst_encrypted_control_client.moc"
