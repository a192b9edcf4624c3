// ctest-label: net
#include "core/encrypted/encrypted_photo_push_client.h"
#include "core/support/shared_qobject.h"
#include "encrypted_sim_fixture.h"
#include "tls_identity.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

using Delays = QList<qint64>;

// The scope's own delays, shrunk: base 20 ms (so 40, 80, 160, 300 capped),
// 50 ms after a connection has worked, 700 ms once after a handshake failure.
EncryptedPhotoPushTimings quickTimings() {
    EncryptedPhotoPushTimings t;
    t.connectTimeout = 3000ms;
    t.reconnectAfterConnected = 50ms;
    t.reconnectAfterHandshakeFailure = 700ms;
    t.backoffBase = 20ms;
    t.backoffCap = 300ms;
    return t;
}

// A client against the simulated scope, with a clock the test moves and a record
// of what the client did.
struct PushFixture {
    test::EncryptedSim scope;
    FakeClock clock;
    std::shared_ptr<EncryptedPhotoPushClient> client;
    int presses = 0;
    QStringList log;
    Delays delays;

    bool start() {
        if (!scope.start())
            return false;
        client = makeShared<EncryptedPhotoPushClient>(QStringLiteral("127.0.0.1"), scope.tlsPort,
                                                      quickTimings(), clock);
        QObject::connect(client.get(), &EncryptedPhotoPushClient::pressed, client.get(),
                         [this] { ++presses; });
        QObject::connect(client.get(), &EncryptedPhotoPushClient::debugLog, client.get(),
                         [this](const QString& line) { log << line; });
        QObject::connect(client.get(), &EncryptedPhotoPushClient::reconnectScheduled, client.get(),
                         [this](std::chrono::milliseconds d) { delays << d.count(); });
        return true;
    }
    bool connectNow() {
        test::runTask(client->start());
        return client->isConnected() && QTest::qWaitFor([&] { return scope.counter("push_clients") == 1; });
    }
    // One press on the scope; waits until the client has seen all of its notice.
    bool press() {
        const qsizetype before = log.size();
        if (!scope.run(QStringLiteral("press")))
            return false;
        // A notice is judged twice: as the raw chunk (when it holds all of it)
        // and as a frame once complete. The frame judgement comes last.
        return QTest::qWaitFor([&] {
            for (qsizetype i = before; i < log.size(); ++i)
                if (log[i].endsWith(QLatin1String("pkt)")))
                    return true;
            return false;
        });
    }
    int linesContaining(const QString& text, qsizetype from = 0) const {
        int n = 0;
        for (qsizetype i = from; i < log.size(); ++i)
            n += log[i].contains(text) ? 1 : 0;
        return n;
    }
};

// A TLS port whose handshakes wait until the test lets them proceed.
class HeldTlsServer : public QTcpServer {
public:
    explicit HeldTlsServer(devsim::TlsIdentity identity) : _identity(std::move(identity)) {}
    QList<qintptr> held;
    QList<QSslSocket*> sockets;

    void release() {
        for (qintptr descriptor : std::exchange(held, {})) {
            auto* socket = new QSslSocket(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(_identity.certificate);
            configuration.setPrivateKey(_identity.key);
            socket->setSslConfiguration(configuration);
            socket->setSocketDescriptor(descriptor);
            socket->startServerEncryption();
            sockets << socket;
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override { held << descriptor; }

private:
    devsim::TlsIdentity _identity;
};

} // namespace

class TstEncryptedPhotoPushClient : public QObject {
    Q_OBJECT
private slots:
    void noticesAreDebounced_data();
    void noticesAreDebounced();
    void noticeSplitOverChunksIsFoundAsAFrame();
    void reconnectDelays_data();
    void reconnectDelays();
    void stopDuringTheHandshakeClosesTheLateConnection();
};

void TstEncryptedPhotoPushClient::noticesAreDebounced_data() {
    QTest::addColumn<QList<int>>("atMs");
    QTest::addColumn<int>("events");
    QTest::newRow("one notice") << QList<int>{0} << 1;
    QTest::newRow("300 ms apart") << QList<int>{0, 300} << 1;
    QTest::newRow("450 ms apart") << QList<int>{0, 450} << 2;
    // The dropped notice at 300 ms does not restart the window.
    QTest::newRow("0, 300, 500") << QList<int>{0, 300, 500} << 2;
}

void TstEncryptedPhotoPushClient::noticesAreDebounced() {
    QFETCH(QList<int>, atMs);
    QFETCH(int, events);
    PushFixture f;
    QVERIFY2(f.start(), qPrintable(f.scope.error));
    QVERIFY(f.connectNow());

    int previous = 0;
    for (int at : atMs) {
        f.clock.advance(std::chrono::milliseconds(at - previous));
        previous = at;
        QVERIFY(f.press());
    }
    QCOMPARE(f.presses, events);
    // Each notice arrived whole, so it was judged as a chunk and as a frame.
    QCOMPARE(f.linesContaining(QStringLiteral("raw-chunk")), int(atMs.size()));
    QCOMPARE(f.linesContaining(QStringLiteral("pkt)")), int(atMs.size()));
    f.client->dispose();
}

void TstEncryptedPhotoPushClient::noticeSplitOverChunksIsFoundAsAFrame() {
    PushFixture f;
    QVERIFY2(f.start(), qPrintable(f.scope.error));
    QVERIFY(f.connectNow());
    // Pieces of 9 bytes: no piece holds the whole quoted word.
    QVERIFY(f.scope.run(QStringLiteral("split 9")));
    QVERIFY(f.press());
    QCOMPARE(f.presses, 1);
    QCOMPARE(f.linesContaining(QStringLiteral("Snapshot button pressed (photo-push, pkt)")), 1);
    QCOMPARE(f.linesContaining(QStringLiteral("raw-chunk")), 0);
    f.client->dispose();
}

void TstEncryptedPhotoPushClient::reconnectDelays_data() {
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<QString>("setup");
    // Commands run on the scope right after the n-th reconnect is scheduled.
    QTest::addColumn<QStringList>("afterSchedule");
    QTest::addColumn<Delays>("expected");

    QTest::newRow("never reached: doubling, capped")
        << false << "refuse 60" << QStringList{} << Delays{40, 80, 160, 300, 300};
    QTest::newRow("reached before: short retries")
        << true << "refuse 60;dropcontrol" << QStringList{} << Delays{50, 50, 50};
    QTest::newRow("handshake failure waits long once")
        << false << "handshakefail 1" << QStringList{"refuse 60"} << Delays{700, 80, 160};
    QTest::newRow("handshake failure after a connection")
        << true << "handshakefail 1;dropcontrol" << QStringList{"", "refuse 60"} << Delays{50, 700, 50, 50};
}

void TstEncryptedPhotoPushClient::reconnectDelays() {
    QFETCH(bool, connectFirst);
    QFETCH(QString, setup);
    QFETCH(QStringList, afterSchedule);
    QFETCH(Delays, expected);

    PushFixture f;
    QVERIFY2(f.start(), qPrintable(f.scope.error));
    if (connectFirst)
        QVERIFY(f.connectNow());
    QObject::connect(f.client.get(), &EncryptedPhotoPushClient::reconnectScheduled, f.client.get(), [&] {
        const qsizetype n = f.delays.size() - 1;
        for (const QString& command : afterSchedule.value(n).split(';', Qt::SkipEmptyParts))
            QVERIFY(f.scope.run(command));
    });
    for (const QString& command : setup.split(';', Qt::SkipEmptyParts))
        QVERIFY(f.scope.run(command));
    if (!connectFirst)
        test::runTask(f.client->start());

    QTRY_VERIFY_WITH_TIMEOUT(f.delays.size() >= expected.size(), 10000);
    QCOMPARE(f.delays.mid(0, expected.size()), expected);
    QCOMPARE(f.linesContaining(QStringLiteral("Photo-push retry in ")), int(f.delays.size()));

    // stop() forgets the failures: a new start begins the sequence again.
    test::runTask(f.client->stop());
    const qsizetype atStop = f.delays.size();
    test::spinFor(400ms);
    QCOMPARE(f.delays.size(), atStop);
    f.client->dispose();
}

void TstEncryptedPhotoPushClient::stopDuringTheHandshakeClosesTheLateConnection() {
    QString error;
    auto identity = devsim::makeSelfSignedIdentity(QStringLiteral("held"), &error);
    QVERIFY2(identity, qPrintable(error));
    HeldTlsServer server(*identity);
    QVERIFY(server.listen(QHostAddress::LocalHost));

    FakeClock clock;
    auto client = makeShared<EncryptedPhotoPushClient>(QStringLiteral("127.0.0.1"), server.serverPort(),
                                                       quickTimings(), clock);
    int presses = 0;
    QObject::connect(client.get(), &EncryptedPhotoPushClient::pressed, client.get(), [&] { ++presses; });

    bool started = false;
    auto starting = [&]() -> QCoro::Task<> {
        co_await client->start();
        started = true;
    };
    auto running = starting();
    QTRY_COMPARE(server.held.size(), 1);
    test::runTask(client->stop());

    server.release();
    QTRY_VERIFY(started);
    QVERIFY(!client->isConnected());
    QCOMPARE(server.sockets.size(), 1);
    QSslSocket* late = server.sockets.first();
    // The client closes the connection the moment it is made.
    QTRY_COMPARE(late->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(presses, 0);
    test::spinFor(300ms);
    QCOMPARE(server.held.size(), 0); // no reconnect after stop
    client->dispose();
}

QTEST_GUILESS_MAIN(TstEncryptedPhotoPushClient)
#include "tst_encrypted_photo_push_client.moc"
