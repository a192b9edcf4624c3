// ctest-label: net
#include "core/encrypted/encrypted_control_client.h"
#include "core/encrypted/encrypted_sim_fixture.h"
#include "core/encrypted/encrypted_stream_client.h"
#include "core/support/shared_qobject.h"
#include "program_test_support.h"
#include "tls_identity.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

using Opt = std::optional<QString>;
// Only ever sent to the simulator on loopback.
const QString newPassword = QStringLiteral("Sunny-Meadow-42");

// The client is only built here. Each test connects it and runs dispose() on it before returning.
// A connect gives up after 3 s and a command waits at most 2 s for its reply, so a simulator that
// hangs fails the test instead of stalling it.
std::shared_ptr<EncryptedControlClient> controlClient(quint16 port) {
    EncryptedControlTimings t;
    t.connectTimeout = 3000ms;
    t.replyDeadline = 2000ms;
    return makeShared<EncryptedControlClient>(QStringLiteral("127.0.0.1"), port, t);
}

// Runs the coroutine to its end, so the tests can be written as plain sequential steps.
Opt send(EncryptedControlClient& client, const QString& command) {
    return test::runTask(client.send(command));
}

// connect() reports failure by throwing. captureOutcome turns that into a value, so a failed
// connect becomes false for QVERIFY instead of an exception leaving the test slot.
bool connects(EncryptedControlClient& client) {
    return test::runTask(captureOutcome(client.connect())).ok();
}

// Messages of the simulator's log category while it is alive.
struct LogCapture {
    // Static because the message handler is a plain function pointer: its lambda can capture
    // nothing. So only one LogCapture may live at a time; a nested one would overwrite previous
    // with the capturing handler itself.
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;
    LogCapture() {
        // The list outlives the object, so text left by an earlier capture must go first.
        lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("ivro.devsim.debug=true"));
        // The handler looks at neither type nor category, so whatever is logged meanwhile lands in
        // the list and is not passed on to the previous handler.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
    }
    ~LogCapture() {
        qInstallMessageHandler(previous);
        // Switches the category off rather than bringing back the rules that were set before.
        QLoggingCategory::setFilterRules(QStringLiteral("ivro.devsim.debug=false"));
    }
};

} // namespace

// Each slot starts its own simulator and reads the ports from it, so the slots do not depend on
// their order. The last one runs the built program; the others use the simulator inside the test
// process.
class TstDevSimEncrypted : public QObject {
    Q_OBJECT
private slots:
    void passwordChangeUnlocksTheStreamAfterARestart();
    void unsavedPasswordDoesNotSurviveARestart();
    void noticesGoToListenersOnly();
    void certificateIsMadeOnceAndKeptPrivate();
    void passwordNeverReachesTheLog();
    void programRunsTheEncryptedScope();
};

void TstDevSimEncrypted::passwordChangeUnlocksTheStreamAfterARestart() {
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    // Half a second keeps the test short, yet the wait for the restart, the dropped link and the
    // refused connect below must all fit into it.
    QVERIFY(scope.run(QStringLiteral("restarttime 0.5")));
    QTcpSocket probe;
    // Before the password change even a plain TCP connect to the video port must fail.
    QVERIFY(!test::runTask(connectSocket(&probe, QStringLiteral("127.0.0.1"), scope.httpsPort, 2s)));

    auto client = controlClient(scope.tlsPort);
    QVERIFY(connects(*client));
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD"))),
             Opt(QString::fromLatin1(devsim::EncryptedScopeDevice::factoryPassword)));
    // The scope checks what it can store.
    QVERIFY(!encryptedControlLooksOk(send(*client, QStringLiteral("netcfg_set WIFI_PASSWORD short"))));
    QVERIFY(
        encryptedControlLooksOk(send(*client, QStringLiteral("netcfg_set WIFI_PASSWORD ") + newPassword)));
    // Setting the password alone leaves the flag at 0; it turns to 1 with netcfg_save.
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD_CHANGE"))), Opt("0"));
    QVERIFY(encryptedControlLooksOk(send(*client, QStringLiteral("netcfg_save"))));
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD_CHANGE"))), Opt("1"));
    QCOMPARE(scope.counter("stream_open"), 0); // not before the restart

    QVERIFY(encryptedControlLooksOk(send(*client, QStringLiteral("sysreset"))));
    // The reply to sysreset can arrive before the scope goes down, so the state is polled.
    QTRY_VERIFY(scope.scope->isRestarting());
    QTRY_VERIFY(!client->isConnected());
    // A second client makes the attempt that must fail, leaving the first to show that the same
    // object can connect again after a restart.
    auto during = controlClient(scope.tlsPort);
    std::exception_ptr refused;
    // The coroutine reaches its captures through this closure, so the closure must live until the
    // task ends; runTask sees to that.
    auto attempt = [&]() -> QCoro::Task<> {
        try {
            co_await during->connect();
        } catch (...) {
            refused = std::current_exception();
        }
    };
    test::runTask(attempt());
    QCOMPARE(int(encryptedTransportErrorKind(refused)), int(EncryptedTransportErrorKind::refused));

    QTRY_VERIFY(!scope.scope->isRestarting());
    QVERIFY(connects(*client));
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD"))), Opt(newPassword));
    QCOMPARE(scope.counter("restarts"), 1);

    auto stream = makeShared<EncryptedStreamClient>(QStringLiteral("127.0.0.1"), scope.httpsPort);
    int frames = 0;
    QObject::connect(stream.get(), &EncryptedStreamClient::rawFrame, stream.get(), [&] { ++frames; });
    test::runTask(stream->start());
    QCOMPARE(stream->state(), EncryptedConnectionState::streaming);
    // Several frames show a running stream, not just one picture sent on opening.
    QTRY_VERIFY(frames >= 3);
    test::runTask(stream->stop());
    test::runTask(client->dispose());
    test::runTask(during->dispose());
}

void TstDevSimEncrypted::unsavedPasswordDoesNotSurviveARestart() {
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    QVERIFY(scope.run(QStringLiteral("restarttime 0.2")));
    auto client = controlClient(scope.tlsPort);
    QVERIFY(connects(*client));
    QVERIFY(
        encryptedControlLooksOk(send(*client, QStringLiteral("netcfg_set WIFI_PASSWORD ") + newPassword)));
    // This restart is ordered on the simulator's side, not with sysreset over the control link,
    // and comes before any netcfg_save.
    QVERIFY(scope.run(QStringLiteral("restart")));
    QTRY_VERIFY(!scope.scope->isRestarting());
    QVERIFY(connects(*client));
    // Saving now would store the new password if the restart had kept it pending. The flag staying
    // 0 and the factory password show that it was dropped.
    QVERIFY(encryptedControlLooksOk(send(*client, QStringLiteral("netcfg_save"))));
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD_CHANGE"))), Opt("0"));
    QCOMPARE(scope.scope->settings().password,
             QString::fromLatin1(devsim::EncryptedScopeDevice::factoryPassword));
    test::runTask(client->dispose());
}

void TstDevSimEncrypted::noticesGoToListenersOnly() {
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    auto control = controlClient(scope.tlsPort);
    QVERIFY(connects(*control));
    // The control client gets a command answered, while the listener below connects and writes
    // nothing. The two counters must tell them apart.
    QVERIFY(send(*control, QStringLiteral("netcfg_get WIFI_SSID")).has_value());

    QSslSocket listener;
    // The simulator makes its own certificate, which no authority vouches for, so normal peer
    // verification would fail the handshake.
    listener.setPeerVerifyMode(QSslSocket::VerifyNone);
    listener.connectToHostEncrypted(QStringLiteral("127.0.0.1"), scope.tlsPort);
    QTRY_VERIFY(listener.isEncrypted());
    QTRY_COMPARE(scope.counter("push_clients"), 1);
    QCOMPARE(scope.counter("control_clients"), 1);

    QVERIFY(scope.run(QStringLiteral("press")));
    QByteArray received;
    // The condition is evaluated repeatedly and each pass appends what has arrived, so a notice
    // split over several reads still adds up to the 30 bytes.
    QTRY_VERIFY((received += listener.readAll()).size() >= 13 + 17);
    EncryptedPktBuffer buffer;
    buffer.add(received);
    const auto frames = buffer.takeFrames();
    QCOMPARE(frames.size(), 1);
    QVERIFY(isEncryptedPhotoPushPayload(frames.first().payload));
    // Two connections are open but one notice went out, and the listener has it, so the control
    // client got none.
    QCOMPARE(scope.counter("notices_sent"), 1);
    test::runTask(control->dispose());
}

void TstDevSimEncrypted::certificateIsMadeOnceAndKeptPrivate() {
    QTemporaryDir folder;
    QString error;
    const auto first = devsim::loadOrCreateTlsIdentity(folder.path(), "scope", "first", &error);
    QVERIFY2(first, qPrintable(error));
    const QString keyPath = folder.filePath("scope-key.pem");
    QVERIFY(QFile::exists(folder.filePath("scope-cert.pem")));
    // Masks out the owner's bits: no read or write right may remain for group or others.
    QCOMPARE(QFile::permissions(keyPath) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    const auto again = devsim::loadOrCreateTlsIdentity(folder.path(), "scope", "second", &error);
    QVERIFY(again);
    // The same certificate despite a different last name shows that the stored pair was loaded,
    // not made anew.
    QCOMPARE(again->certificate, first->certificate);

    // A damaged pair is replaced by a new one.
    QFile key(keyPath);
    // Only the key is damaged. The certificate file is still intact, yet it must be replaced too,
    // since it is of no use without its key.
    QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("not a key");
    key.close();
    const auto remade = devsim::loadOrCreateTlsIdentity(folder.path(), "scope", "third", &error);
    QVERIFY(remade);
    QVERIFY(remade->certificate != first->certificate);

    // The scope presents the certificate stored in its folder.
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    // Must follow start(), which has the scope store its pair. Were the pair kept under another
    // name, this call would make a new one and the comparison below would fail.
    const auto stored =
        devsim::loadOrCreateTlsIdentity(scope.certs.path(), "encrypted-scope", "unused", &error);
    QVERIFY(stored);
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), scope.tlsPort);
    QTRY_VERIFY(socket.isEncrypted());
    QCOMPARE(socket.peerCertificate(), stored->certificate);
}

void TstDevSimEncrypted::passwordNeverReachesTheLog() {
    // Installed before the simulator starts, so its start-up messages are searched too.
    LogCapture capture;
    test::EncryptedSim scope;
    QVERIFY2(scope.start(), qPrintable(scope.error));
    auto client = controlClient(scope.tlsPort);
    QVERIFY(connects(*client));
    QVERIFY(
        encryptedControlLooksOk(send(*client, QStringLiteral("netcfg_set WIFI_PASSWORD ") + newPassword)));
    QVERIFY(encryptedControlLooksOk(send(*client, QStringLiteral("netcfg_save"))));
    const QString counters = scope.sim->execute(QStringLiteral("counters"));
    test::runTask(client->dispose());

    // Finding the masked command exactly once proves that the capture works; without this, the
    // search for the password below would also pass on an empty log.
    QVERIFY(LogCapture::lines.filter(QStringLiteral("netcfg_set WIFI_PASSWORD ********")).size() == 1);
    QVERIFY(LogCapture::lines.filter(newPassword).isEmpty());
    QVERIFY(!counters.contains(newPassword));
}

void TstDevSimEncrypted::programRunsTheEncryptedScope() {
    QTemporaryDir certs;
    test::Program program(
        test::builtProgram("tools/devsim/ivro_devsim"),
        {"--devices", "encrypted", "--free-ports", "--cert-dir", certs.path(), "--size", "160x120"});
    // The output is parsed once, right after this wait, so the program must print its ports before
    // "ready".
    QTRY_VERIFY_WITH_TIMEOUT(program.out.contains("ready\n"), 15000);
    const QString text = QString::fromUtf8(program.out);
    const auto tls = QRegularExpression("encrypted-tls 127\\.0\\.0\\.1:(\\d+)").match(text);
    const auto https = QRegularExpression("encrypted-https 127\\.0\\.0\\.1:(\\d+)").match(text);
    const auto control = QRegularExpression("control 127\\.0\\.0\\.1:(\\d+)").match(text);
    QVERIFY2(tls.hasMatch() && https.hasMatch() && control.hasMatch(), qPrintable(text));
    QVERIFY(QFile::exists(certs.filePath("encrypted-scope-cert.pem")));

    auto client = controlClient(quint16(tls.captured(1).toUInt()));
    QVERIFY(connects(*client));
    QCOMPARE(test::runTask(client->readSetting(QStringLiteral("WIFI_PASSWORD_CHANGE"))), Opt("0"));
    test::runTask(client->dispose());

    test::ControlClient commands;
    QVERIFY(commands.open(quint16(control.captured(1).toUInt())));
    QCOMPARE(commands.send("encrypted noreply 1"), QStringLiteral("ok"));
    QVERIFY(commands.send("help").contains("handshakefail"));
    // The program must still answer quit before it ends, and then exit by itself with code 0.
    QCOMPARE(commands.send("quit"), QStringLiteral("ok"));
    QVERIFY(program.waitFinished());
    QCOMPARE(program.exitCode(), 0);
}

// The sockets and timers need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstDevSimEncrypted)
#include "tst_devsim_encrypted.moc"
