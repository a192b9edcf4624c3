// ctest-label: net
#include "core/encrypted/encrypted_wifi_password_service.h"
#include "core/encrypted/wifi_password_rule.h"
#include "core/support/shared_qobject.h"
#include "encrypted_sim_fixture.h"

#include <QCoro/QCoroTimer>
#include <QTcpServer>

using namespace ivro;
using namespace std::chrono_literals;

// Drives EncryptedWifiPasswordService against a simulated scope on loopback and checks what it
// reports, what reaches the scope and how long a connection is kept. Networked tests build their
// own Fixture, whose client factory and sleep hook record the clients made and the waits asked
// for. Simulator faults are text commands given after startSim and before the call they should
// disturb. Service coroutines are run to their end by test::runTask, while simulator state that
// settles a little later is polled with the QTRY macros. Two tables exercise static helpers of the
// service with no network at all.
Q_DECLARE_METATYPE(WifiPasswordProblem)

namespace {

constexpr char kNewPassword[] = "Fresh-Pass-2024";

// Short limits keep the fault tests quick. The 400 ms reply deadline also matters to
// lateRepliesNeverShiftTheSettings: its first reply is delayed by 0.5 s and has to miss the
// deadline, so a deadline above 500 ms would turn that case into an ordinary slow probe.
EncryptedControlTimings quickControl() {
    EncryptedControlTimings t;
    t.connectTimeout = 3000ms;
    t.replyDeadline = 400ms;
    return t;
}

// Holds the simulator, the service and the records for one test. The hooks handed to the service
// capture this, so a Fixture must stay where it was built and outlive any call in progress.
// Members are destroyed in reverse order, so the service reference goes before the list and the
// simulator.
struct Fixture {
    test::EncryptedSim sim;
    // Waits the service asked for; they are spent as 1 ms so tests stay quick.
    QList<std::chrono::milliseconds> waits;
    // Counts factory calls, not connection attempts: one client may try to connect several times
    // and still count as 1.
    int clientsMade = 0;
    std::shared_ptr<EncryptedWifiPasswordService> service;
    // Read by the factory when it runs, through the captured this, so it must be set before the
    // service makes a client.
    quint16 port = 0;

    void makeService(quint16 controlPort) {
        port = controlPort;
        EncryptedWifiPasswordService::Options o;
        o.makeClient = [this](const QString& host) {
            ++clientsMade;
            return makeShared<EncryptedControlClient>(host, port, quickControl());
        };
        // The wait is noted before suspending, so the list shows it as soon as it is asked for. A
        // coroutine lambda keeps its captures in the lambda object rather than in the coroutine
        // frame, and nothing captured is used after the co_await. The 1 ms sleep still gives the
        // event loop a turn between attempts.
        o.sleep = [this](std::chrono::milliseconds wait) -> QCoro::Task<> {
            waits << wait;
            co_await QCoro::sleepFor(1ms);
        };
        service = std::make_shared<EncryptedWifiPasswordService>(std::move(o));
    }
    // The service can be made only once the simulator runs, because it needs tlsPort. On failure
    // service stays null and probe or apply would dereference it, which is why tests check the
    // result with QVERIFY2 first and print sim.error.
    bool startSim() {
        if (!sim.start())
            return false;
        makeService(sim.tlsPort);
        return true;
    }
    EncryptedWifiProbeResult probe(const QString& host = "127.0.0.1") {
        return test::runTask(service->probe(host));
    }
    // The 60 s limit is passed because an apply may connect several times: six attempts at the 3 s
    // connect timeout already come to 18 s, before its commands and their reply deadlines.
    EncryptedWifiPasswordApplyResult apply(const QString& password, const QString& host = "127.0.0.1") {
        return test::runTask(service->applyPassword(password, host), 60s);
    }
};

// A port on loopback with nothing listening: connections are refused.
quint16 closedPort() {
    // Listening without a port number lets the system choose a free one. The number is read before
    // the local server is destroyed on return, which closes the listener.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// The wording is spelled out here rather than taken from the service, so a changed text fails a
// test. With an empty detail it yields the fixed prefix, used where the rest comes from the
// system.
QString friendly(const QString& detail) {
    return "Could not reach the microscope control channel. Wait a few seconds and try again (the scope "
           "briefly locks after a prior connection). Detail: " +
           detail;
}

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data fills the table for the
// slot of the same name. The class has no fields; state lives in local Fixtures, so tests do not
// depend on their order.
class TestEncryptedWifiPasswordService : public QObject {
    Q_OBJECT
private slots:
    // Pins the real waits, since the Fixture replaces sleeping elsewhere. They add up to 60 s, and
    // five waits between attempts mean six attempts.
    void retryWaitsAreTheScopes() {
        const EncryptedWifiPasswordTimings t;
        QCOMPARE(t.connectRetryWaits, (std::array<std::chrono::milliseconds, 5>{2s, 4s, 8s, 16s, 30s}));
    }

    void transientErrors_data() {
        QTest::addColumn<int>("kind"); // -1: a plain IvroError
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("transient");
        using K = EncryptedTransportErrorKind;
        QTest::newRow("handshake") << int(K::handshakeFailed) << "The TLS/SSL connection has been closed"
                                   << true;
        QTest::newRow("refused") << int(K::refused) << "Connection refused" << true;
        QTest::newRow("time-out") << int(K::timedOut) << "Socket operation timed out" << true;
        QTest::newRow("socket error") << int(K::socketError) << "Network unreachable" << true;
        // With kind other the text decides: this one is final, while the next row has the same
        // kind but mentions a refused connection and so counts as transient.
        QTest::newRow("bad address") << int(K::other) << "Host not found" << false;
        QTest::newRow("other kind, refused text") << int(K::other) << "Connection refused by peer" << true;
        QTest::newRow("text: HandshakeException") << -1 << "HandshakeException: bad record" << true;
        QTest::newRow("text: timed out") << -1 << "the operation timed out" << true;
        QTest::newRow("not connected") << -1 << "Not connected" << false;
        QTest::newRow("disposed") << -1 << "EncryptedControlClient is disposed" << false;
    }
    void transientErrors() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, transient);
        const std::exception_ptr error =
            kind < 0
                ? std::make_exception_ptr(IvroError(text))
                : std::make_exception_ptr(EncryptedTransportError(EncryptedTransportErrorKind(kind), text));
        QCOMPARE(EncryptedWifiPasswordService::_isTransientControlError(error), transient);
        // A transient error is wrapped in the advice to wait and retry; a final one keeps its own
        // text, as waiting would not help.
        QCOMPARE(EncryptedWifiPasswordService::_friendlyConnectError(error),
                 transient ? friendly(text) : text);
    }

    // Checks the hold from both ends: the service says it has a session, and the simulator counts
    // one control client until the release.
    void probeOfAFactoryScopeHoldsTheSession() {
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        const auto result = f.probe();
        QVERIFY(result.reachable && result.isScope() && result.needsPasswordChange());
        QCOMPARE(result.settings->ssid, std::optional<QString>(devsim::EncryptedScopeDevice::factorySsid));
        QCOMPARE(result.settings->passwordChange, std::optional<QString>("0"));
        // Of the current password only what it tells is kept.
        QVERIFY(result.settings->password);
        QCOMPARE(result.settings->password->length, 8);
        QVERIFY(result.settings->password->isFactoryDefault);
        QVERIFY(f.service->hasHeldSession());
        QTRY_COMPARE(f.sim.scope->controlClients(), 1);

        // A second probe replaces the session rather than adding one.
        QVERIFY(f.probe().needsPasswordChange());
        // Had the first session been left open beside the new one, the count would settle at 2.
        QTRY_COMPARE(f.sim.scope->controlClients(), 1);

        test::runTask(f.service->releaseHeldSession());
        QVERIFY(!f.service->hasHeldSession());
        QTRY_COMPARE(f.sim.scope->controlClients(), 0);
    }

    // After unlock the scope reports "1", so no password change is due and the probe has no reason
    // to occupy the control channel.
    void probeOfAChangedScopeClosesTheSession() {
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        QVERIFY(f.sim.run("unlock"));
        const auto result = f.probe();
        QVERIFY(result.isScope() && !result.needsPasswordChange());
        QCOMPARE(result.settings->passwordChange, std::optional<QString>("1"));
        QVERIFY(!f.service->hasHeldSession());
        QTRY_COMPARE(f.sim.scope->controlClients(), 0);
    }

    // A scope answering late (each reply after its command gave up, landing while
    // the next command waits): no reply is taken for another setting's, so the
    // password never shows as WIFI_PASSWORD_CHANGE and the gate stays closed.
    void lateRepliesNeverShiftTheSettings() {
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        // The first reply comes at 500 ms, about 100 ms after its command gave up at 400 ms, so it
        // arrives while the second command waits. The 0.2 s replies are within the deadline.
        QVERIFY(f.sim.run("delay 0.5 0.2 0.2"));
        const auto result = f.probe();
        QVERIFY(result.isScope());
        // The network name is lost rather than filled from a later reply, and the two settings
        // below still hold their own values.
        QCOMPARE(result.settings->ssid, std::nullopt);
        QVERIFY(result.settings->password && result.settings->password->isFactoryDefault);
        QCOMPARE(result.settings->passwordChange, std::optional<QString>("0"));
        QVERIFY(result.needsPasswordChange());
        // The summary prints the WIFI_PASSWORD_CHANGE value as read, so a password reply taken for
        // that setting would show up here in plain text.
        QVERIFY2(!result.settings->statusSummary().contains("70319046"),
                 qPrintable(result.settings->statusSummary()));
    }

    // What a scope answers reaches "Save failed: …" only filtered.
    void repliesAreFilteredForStatusLines_data() {
        QTest::addColumn<std::optional<QString>>("reply");
        QTest::addColumn<QString>("shown");
        using Opt = std::optional<QString>;
        QTest::newRow("no reply") << Opt() << "(no reply)";
        QTest::newRow("plain error") << Opt("{\"result\":\"error\"}") << "{\"result\":\"error\"}";
        // A known password is replaced by one star per character: 15 characters give 15 stars.
        QTest::newRow("the new password echoed")
            << Opt("bad value Fresh-Pass-2024") << "bad value ***************";
        QTest::newRow("the current password echoed") << Opt("was old-secret-9") << "was ************";
        QTest::newRow("the factory password") << Opt("{\"x\":\"70319046\"}") << "{\"x\":\"********\"}";
        // This value is not among the passwords handed to the filter; it is masked because of the
        // member name in front of it.
        QTest::newRow("a password member")
            << Opt("{\"WIFI_PASSWORD\" : \"someone-else\"}") << "{\"WIFI_PASSWORD\" : \"************\"}";
        // Each control character becomes one space. The literal is split so that the d is not read
        // as another digit of the \x01 escape.
        QTest::newRow("control characters") << Opt("a\nb\rc\x01"
                                                   "d")
                                            << "a b c d";
        // The first 160 characters stay and an ellipsis is added, 161 in all.
        QTest::newRow("too long") << Opt(QString(400, 'x')) << QString(160, 'x') + QChar(0x2026);
    }
    void repliesAreFilteredForStatusLines() {
        QFETCH(std::optional<QString>, reply);
        QFETCH(QString, shown);
        QCOMPARE(EncryptedWifiPasswordService::_replyForStatus(reply, {kNewPassword, "old-secret-9"}), shown);
    }

    // A peer that speaks TLS but answers none of the three settings.
    void probeOfAPeerWithoutSettings() {
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        // Three error replies use up the three setting reads. The peer still counts as reachable,
        // since it was connected to, but it yields no settings.
        QVERIFY(f.sim.run("replyerror 3"));
        const auto result = f.probe();
        QVERIFY(result.reachable && !result.isScope() && !result.settings);
        QVERIFY(!result.needsPasswordChange());
        QVERIFY(!f.service->hasHeldSession());
    }

    // A refused connection comes back as a result carrying an error text, not as an exception, and
    // a probe does not go through the retry waits an apply uses.
    void probeFailuresAreUnreachable() {
        Fixture f;
        f.makeService(closedPort());
        const auto refused = f.probe();
        QVERIFY(!refused.reachable && !refused.isScope());
        QVERIFY(refused.error && !refused.error->isEmpty());
        QVERIFY(f.waits.isEmpty()); // one attempt only
        QCOMPARE(f.clientsMade, 1);
    }

    // The rule is checked against the network name the scope reports; nothing is
    // set, saved or restarted.
    void applyRefusesBadPasswords_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<WifiPasswordProblem>("problem");
        QTest::newRow("7 characters") << "abcdefg" << WifiPasswordProblem::tooShort;
        QTest::newRow("factory") << "70319046" << WifiPasswordProblem::sameAsFactory;
        QTest::newRow("space") << "my new pass" << WifiPasswordProblem::containsSpace;
        // Lower case shows that the comparison with the reported name ignores case.
        QTest::newRow("network name") << QString(devsim::EncryptedScopeDevice::factorySsid).toLower()
                                      << WifiPasswordProblem::sameAsNetworkName;
    }
    void applyRefusesBadPasswords() {
        QFETCH(QString, password);
        QFETCH(WifiPasswordProblem, problem);
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        const auto result = f.apply(password);
        QVERIFY(!result.passwordSet && !result.saved && !result.restartRequested);
        // Takes the text from the rule itself, so this checks which problem was chosen; the
        // wording is pinned in the rule's own test.
        QCOMPARE(result.error, std::optional<QString>(WifiPasswordRule::message(problem)));
        QCOMPARE(f.sim.counter("password_sets"), 0);
        QCOMPARE(f.sim.counter("saves"), 0);
        QCOMPARE(f.sim.counter("restarts"), 0);
        QTRY_COMPARE(f.sim.scope->controlClients(), 0);
    }

    // The session a probe held is the one the apply uses: the scope sees one
    // connection, and the new password is in place after its restart.
    void applyOnTheHeldSession() {
        // Declared before the Fixture so that it captures from the simulator's start until after
        // the service is gone.
        test::LogCapture log;
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        QVERIFY(f.sim.run("restarttime 1"));
        QVERIFY(f.probe().needsPasswordChange());
        QCOMPARE(f.clientsMade, 1);
        const auto result = f.apply(kNewPassword);
        QVERIFY2(result.succeeded(), qPrintable(result.error.value_or("")));
        // Still 1: the apply took over the probe's client instead of asking the factory for
        // another.
        QCOMPARE(f.clientsMade, 1);
        QVERIFY(!f.service->hasHeldSession());
        QCOMPARE(f.sim.scope->settings().password, QString(kNewPassword));
        QCOMPARE(f.sim.scope->settings().passwordChange, QString("1"));
        // The apply can return before the simulator counts the restart, so the counter is polled
        // for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(f.sim.counter("restarts") == 1, 5000);
        QVERIFY(!log.mentions(kNewPassword));
        QVERIFY(!log.mentions("70319046"));
    }

    // Without a held session the apply connects by itself.
    void applyWithoutProbe() {
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        const auto result = f.apply(kNewPassword);
        QVERIFY(result.succeeded());
        QCOMPARE(f.clientsMade, 1);
        QVERIFY(f.waits.isEmpty());
    }

    // A session the scope dropped after the probe is replaced by a new connection.
    void applyAfterTheHeldSessionWasDropped() {
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        QVERIFY(f.probe().needsPasswordChange());
        QVERIFY(f.sim.run("dropcontrol"));
        QTRY_COMPARE(f.sim.scope->controlClients(), 0);
        // The simulator has dropped its side by now; the extra time lets the client notice before
        // the apply looks at the held session.
        test::spinFor(50ms);
        const auto result = f.apply(kNewPassword);
        QVERIFY2(result.succeeded(), qPrintable(result.error.value_or("")));
        // One client from the probe and one from the apply.
        QCOMPARE(f.clientsMade, 2);
    }

    void applyReplyFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("passwordSet");
        QTest::addColumn<QString>("error");
        // The fault covers the three reads (so the network name is unknown and the
        // rule passes) and then the set.
        QTest::newRow("set answered error")
            << "replyerror 4" << false << "netcfg_set failed: {\"result\":\"error\"}";
        // Three reads and the set each run into the 400 ms deadline, so this row takes about 1.6
        // s.
        QTest::newRow("set not answered") << "noreply 4" << false << "netcfg_set failed: (no reply)";
    }
    void applyReplyFaults() {
        QFETCH(QString, fault);
        QFETCH(bool, passwordSet);
        QFETCH(QString, error);
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        QVERIFY(f.sim.run(fault));
        const auto result = f.apply(kNewPassword);
        QCOMPARE(result.passwordSet, passwordSet);
        // A failed set ends the sequence: saving or restarting afterwards would act on a password
        // the scope did not confirm.
        QVERIFY(!result.saved && !result.restartRequested);
        QCOMPARE(result.error, std::optional<QString>(error));
        QCOMPARE(f.sim.counter("restarts"), 0);
        QCOMPARE(f.sim.scope->settings().passwordChange, QString("0"));
    }

    // Handshakes cut three times (as a scope still holding an earlier session
    // does), then accepted: waits of 2, 4 and 8 s.
    void connectRetriesTransientFailures() {
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        QVERIFY(f.sim.run("handshakefail 3"));
        const auto result = f.apply(kNewPassword);
        QVERIFY2(result.succeeded(), qPrintable(result.error.value_or("")));
        QCOMPARE(f.waits, (QList<std::chrono::milliseconds>{2s, 4s, 8s}));
        // The attempts share one client; a retry connects it again rather than making a new one.
        QCOMPARE(f.clientsMade, 1);
    }

    void connectGivesUpAfterSixRefusals() {
        Fixture f;
        f.makeService(closedPort());
        const auto result = f.apply(kNewPassword);
        // Six attempts have five gaps, and no wait follows the last refusal.
        QCOMPARE(f.waits, (QList<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 30s}));
        QVERIFY(!result.passwordSet && !result.saved && !result.restartRequested);
        // Only the prefix is compared, because the detail after it is the system's own error text.
        QVERIFY2(result.error && result.error->startsWith(friendly("")),
                 qPrintable(result.error.value_or("")));
    }

    // An address that is not one fails at once with the plain error text.
    void nonTransientFailureStopsAtOnce() {
        Fixture f;
        f.makeService(closedPort());
        const auto result = f.apply(kNewPassword, "not an address..");
        QVERIFY(f.waits.isEmpty());
        QVERIFY(result.error && !result.error->isEmpty());
        QVERIFY2(!result.error->startsWith("Could not reach"), qPrintable(*result.error));
    }

    // A release while a probe is still reading closes the probe's connection
    // instead of holding it (a stop during the gate's probe).
    void releaseDuringProbeLeavesNothingHeld() {
        Fixture f;
        QVERIFY2(f.startSim(), qPrintable(f.sim.error));
        // Replies after 1 s miss the 400 ms deadline, so the three reads keep the probe busy for
        // about 1.2 s, long enough for the release to fall inside it.
        QVERIFY(f.sim.run("delay 1"));
        // Starts the probe without waiting for its end, so the release below can run while it is
        // in progress.
        auto probing = captureOutcome(f.service->probe("127.0.0.1"));
        // A command seen by the simulator proves that the connection is up and reading has begun;
        // releasing earlier would test a different moment.
        QTRY_VERIFY(f.sim.counter("commands") >= 1);
        test::runTask(f.service->releaseHeldSession());
        const auto outcome = test::runTask(std::move(probing));
        QVERIFY(outcome.ok());
        QVERIFY(!f.service->hasHeldSession());
        QTRY_COMPARE(f.sim.scope->controlClients(), 0);
    }
};

// The guiless main provides a QCoreApplication, whose event loop the sockets and timers need. The
// moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEncryptedWifiPasswordService)
#include "tst_encrypted_wifi_password_service.moc"
