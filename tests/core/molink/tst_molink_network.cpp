// ctest-label: net
#include "core/molink/molink_connection_service.h"
#include "core/molink/molink_discovery.h"
#include "core/support/shared_qobject.h"
#include "molink_test_support.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// A discovery responder on one loopback address: answers every probe with a
// fixed reply, optionally after a delay.
struct Responder {
    // The socket is also the context of the delayed replies below, so a timer still pending when
    // the responder goes away never fires into it.
    QUdpSocket socket;
    QByteArray reply;
    // Counted from the moment the probe is read, not from when it was sent.
    int delayMs = 0;
    // Raised when a probe is read, before its reply goes out, so a probe counts even if the test
    // ends before the delayed answer.
    int probes = 0;

    bool bind(const QString& address, quint16 port) {
        if (!socket.bind(QHostAddress(address), port))
            return false;
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            // One readyRead may stand for several datagrams, and the signal does not come again
            // while some are left unread, so the queue is drained each time.
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram probe = socket.receiveDatagram();
                ++probes;
                // Even a delay of 0 goes through the event loop, so the reply leaves after this
                // handler has returned. Sender address and port are copied because the datagram is
                // gone by then; the reply text is read only when the timer fires.
                QTimer::singleShot(delayMs, &socket,
                                   [this, to = probe.senderAddress(), port = probe.senderPort()] {
                                       socket.writeDatagram(reply, to, quint16(port));
                                   });
            }
        });
        return true;
    }
};

// Settings that probe the given hosts on one port, with a pause after each probe and then a wait
// for replies. Three hosts at the default timings take 3 * 20 ms of pauses and up to 400 ms of
// waiting.
MoLinkDiscoverySettings discoveryTo(QStringList hosts, quint16 port, std::chrono::milliseconds pause = 20ms,
                                    std::chrono::milliseconds wait = 400ms) {
    MoLinkDiscoverySettings settings;
    settings.port = port;
    // The list is captured by value because the settings carry this function beyond the call.
    settings.probeHosts = [hosts] { return hosts; };
    settings.timings = {pause, wait};
    return settings;
}

// Runs one discovery to its end and hands back the address it settled on, or nothing. The 10 s
// given here are less than the 20 s reply wait some tests set, so those tests rely on an accepted
// reply ending the wait early.
std::optional<QString> discover(MoLinkDiscoverySettings settings) {
    auto discovery = makeShared<MoLinkDiscovery>(std::move(settings));
    return test::runTask(discovery->discover(), 10s);
}

// Everything a connection loop reports, in order.
struct LoopRecord {
    // Repeats are kept, not merged: the reconnect test relies on seeing the same state twice in a
    // row.
    QList<MoLinkConnectionState> states;
    QStringList statuses;
    QStringList logs;
    QList<QByteArray> frames;

    qsizetype count(MoLinkConnectionState s) const { return states.count(s); }
    // Matches a whole status text, not a part of one.
    bool saw(const QString& status) const { return statuses.contains(status); }
};

// One service running against the simulator until stopped.
struct RunningLoop {
    // Null until start(), which the destructor checks before it touches the service.
    std::shared_ptr<MoLinkConnectionService> service;
    LoopRecord record;
    // Set only after the service's run() has returned, so once it is true no callback writes to
    // the record any more.
    bool done = false;

    // A test that fails midway leaves the loop running: end it before the
    // record it writes to goes away.
    ~RunningLoop() {
        if (service && !done) {
            service->abandon();
            // Going on would leave the loop writing into a freed record.
            if (!QTest::qWaitFor([this] { return done; }, 10000))
                qFatal("the MoLink test loop did not end after abandon()");
        }
    }

    void start(MoLinkServiceSettings settings, bool autoDiscover, const QString& cameraIp) {
        // The service has to be in place before run() is called, since run() uses it straight
        // away.
        service = makeShared<MoLinkConnectionService>(std::move(settings));
        spawn(run(autoDiscover, cameraIp), "test loop");
    }
    // The address is taken by value: the coroutine outlives the call to start(), whose argument is
    // often a temporary made from a literal.
    QCoro::Task<> run(bool autoDiscover, QString cameraIp) {
        // The callbacks hold this object's address, so it must neither move nor go away before
        // done is set.
        co_await service->run(
            autoDiscover, cameraIp, [this](QByteArray f) { record.frames << f; },
            [this](const QString& t) { record.logs << t; },
            [this](MoLinkConnectionState s) { record.states << s; },
            [this](const QString& t) { record.statuses << t; });
        done = true;
    }
    // Two waits are needed because the service's stop() can finish while the loop is still in its
    // reconnect wait. False means the loop did not end within 5 s; the destructor then abandons
    // it.
    bool stop() {
        test::runTask(service->stop(), 5s);
        return QTest::qWaitFor([this] { return done; }, 5000);
    }
};

// One interface of another kind, even one that is down, is enough for false. This guards the only
// test that sends to the default probe hosts.
bool onlyLoopbackInterfaces() {
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (!(interface.flags() & QNetworkInterface::IsLoopBack))
            return false;
    return true;
}

} // namespace

// Tests discovery and the connection loop over real loopback sockets. One simulator serves the
// whole class, so whatever a test changes on its camera has to be undone in cleanup(), and its
// counters go on rising from row to row. Tests that need several answering hosts, or exact reply
// delays, use Responder instead.
class TestMoLinkNetwork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void discoveryReplies_data();
    void discoveryReplies();
    void discoveryFirstAcceptedReplyWins_data();
    void discoveryFirstAcceptedReplyWins();
    void discoveryFindsReplyThatCameDuringProbes();
    void discoveryWithDefaultsInsidePrivateNetwork();

    void loopDiscoversConnectsAndStreams();
    void loopKeepsStreamingThroughFaults_data();
    void loopKeepsStreamingThroughFaults();
    void loopReconnectsAfterStallMidPayload();
    void loopFallsBackWhenNobodyAnswers();
    void loopReportsRefusedConnectAndRetries();
    void stopDuringReconnectWaitLetsItRunOut();

private:
    test::MoLinkSim _sim;
};

void TestMoLinkNetwork::initTestCase() {
    // When this fails, Qt Test runs none of the test functions, so they can use the camera pointer
    // and the ports without checking them.
    QVERIFY(_sim.start());
}

// Runs after every row, also a failed one. Without it the empty reply of the fallback test or the
// 97-byte chunks of a fault row would carry over into the tests that follow.
void TestMoLinkNetwork::cleanup() {
    _sim.camera->setReply(devsim::MoLinkCameraDevice::molinkReply());
    _sim.camera->setChunkSize(0);
}

void TestMoLinkNetwork::discoveryReplies_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("found");
    QTest::newRow("MoLink text") << devsim::MoLinkCameraDevice::molinkReply() << true;
    QTest::newRow("json object") << QByteArray("{\"device\":\"MoLink\"}") << true;
    // Only the start of the reply decides; bytes behind the prefix that do not decode must not
    // lead to a rejection.
    QTest::newRow("invalid UTF-8 behind the prefix") << QByteArray("MoLink\xff\xfe\x80") << true;
    QTest::newRow("lower case") << QByteArray("molink") << false;
    // The brace has to be the very first byte, as blanks are not skipped.
    QTest::newRow("leading space") << QByteArray(" {}") << false;
    // The stray byte stands before the prefix, so the reply no longer begins with it.
    QTest::newRow("invalid UTF-8 first") << QByteArray("\xc3MoLink") << false;
    QTest::newRow("no reply") << QByteArray() << false;
}

void TestMoLinkNetwork::discoveryReplies() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, found);
    _sim.camera->setReply(reply);
    // The counter also holds the probes of earlier rows, so only the difference means anything.
    const quint64 probesBefore = _sim.camera->cameraCounters().probes;
    // Without an accepted reply the wait runs to its end (timers may fire a few
    // per cent early); with one it ends long before a wait no loaded machine
    // comes near.
    const auto replyWait = found ? 20000ms : 400ms;
    QElapsedTimer clock;
    clock.start();
    const auto result = discover(discoveryTo({"127.0.0.1"}, _sim.discoveryPort, 20ms, replyWait));
    QCOMPARE(result, found ? std::optional<QString>("127.0.0.1") : std::nullopt);
    // One host gets exactly one probe, whether its reply is accepted, rejected or missing.
    QCOMPARE(_sim.camera->cameraCounters().probes, probesBefore + 1);
    // A found row must end within half of its 20 s wait. The others have to last the 20 ms pause
    // plus 95 per cent of the 400 ms wait, which makes 400 ms.
    if (found)
        QVERIFY(clock.elapsed() < 10000);
    else
        QVERIFY(clock.elapsed() >= 20 + 380);
}

void TestMoLinkNetwork::discoveryFirstAcceptedReplyWins_data() {
    QTest::addColumn<QByteArray>("firstReply");
    QTest::addColumn<int>("firstDelayMs");
    QTest::addColumn<QByteArray>("secondReply");
    QTest::addColumn<int>("secondDelayMs");
    QTest::addColumn<QString>("expected");
    // The probes go out 20 ms apart and each is answered at once, so the reply of the first host
    // is already queued ahead of the second.
    QTest::newRow("both answer: the first read wins")
        << QByteArray("MoLink A") << 0 << QByteArray("{}") << 0 << "127.0.0.2";
    // A rejected reply is dropped and reading goes on, so it does not use up the wait.
    QTest::newRow("first is not a camera")
        << QByteArray("hello") << 0 << QByteArray("MoLink B") << 0 << "127.0.0.3";
    // The second host is probed about 20 ms after the first and answers at once, some 230 ms
    // before the first reply. Arrival decides, not the order of the hosts.
    QTest::newRow("second answers sooner")
        << QByteArray("MoLink A") << 250 << QByteArray("MoLink B") << 0 << "127.0.0.3";
    // Both replies come once reading has begun: the first one ends the wait from
    // inside the socket's readyRead.
    QTest::newRow("both answer while reading")
        << QByteArray("MoLink A") << 150 << QByteArray("MoLink B") << 300 << "127.0.0.2";
}

void TestMoLinkNetwork::discoveryFirstAcceptedReplyWins() {
    QFETCH(QByteArray, firstReply);
    QFETCH(int, firstDelayMs);
    QFETCH(QByteArray, secondReply);
    QFETCH(int, secondDelayMs);
    QFETCH(QString, expected);
    Responder first, second;
    first.reply = firstReply;
    first.delayMs = firstDelayMs;
    second.reply = secondReply;
    second.delayMs = secondDelayMs;
    // Discovery sends to a single port on all hosts, so the system picks a free one here and the
    // second responder has to take the same number on its own address.
    QVERIFY(first.bind("127.0.0.2", 0));
    const quint16 port = first.socket.localPort();
    QVERIFY(second.bind("127.0.0.3", port));
    QCOMPARE(discover(discoveryTo({"127.0.0.2", "127.0.0.3"}, port, 20ms, 1000ms)), std::optional(expected));
    // Both hosts are probed even when the first has already answered: an early reply does not cut
    // the round of probes short.
    QCOMPARE(first.probes, 1);
    QCOMPARE(second.probes, 1);
}

void TestMoLinkNetwork::discoveryFindsReplyThatCameDuringProbes() {
    Responder camera;
    camera.reply = "MoLink";
    QVERIFY(camera.bind("127.0.0.2", 0));
    // The camera answers the first probe at once; four more probes to hosts
    // where nobody listens follow before reading starts.
    const QStringList hosts{"127.0.0.2", "127.0.0.4", "127.0.0.5", "not an address", "127.0.0.6"};
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(discover(discoveryTo(hosts, camera.socket.localPort(), 60ms, 20000ms)),
             std::optional<QString>("127.0.0.2"));
    // Every pause ran (the unparsable host's too), and the waiting reply was
    // taken as soon as reading began, not at the end of the reply wait.
    QVERIFY(clock.elapsed() >= 5 * 60 - 5);
    // The limit of 10.3 s lies far below the 20.3 s that the pauses and a full reply wait would
    // take.
    QVERIFY(clock.elapsed() < 5 * 60 + 10000);
}

void TestMoLinkNetwork::discoveryWithDefaultsInsidePrivateNetwork() {
    // The real probe hosts and port are broadcasts to the camera's network: only
    // inside the test namespace, where nothing but loopback exists.
    if (!onlyLoopbackInterfaces() || !QNetworkInterface::allAddresses().contains(
                                         QHostAddress(QString::fromLatin1(MoLinkConfig::defaultCameraIp))))
        QSKIP("needs the private network namespace of scripts/test");
    Responder camera;
    camera.reply = "MoLink";
    QVERIFY(camera.bind(MoLinkConfig::defaultCameraIp, MoLinkConfig::discoveryPort));
    // Default settings throughout, so this covers the built-in hosts, port and timings that the
    // other tests replace.
    QCOMPARE(discover(MoLinkDiscoverySettings{}), std::optional<QString>(MoLinkConfig::defaultCameraIp));
    // Only a lower bound, as the test does not fix how many of the default probes reach this
    // address.
    QVERIFY(camera.probes >= 1);
}

void TestMoLinkNetwork::loopDiscoversConnectsAndStreams() {
    RunningLoop loop;
    loop.start(_sim.serviceSettings(), true, "127.0.0.9");
    QVERIFY(QTest::qWaitFor([&] { return loop.record.frames.size() >= 8; }, 10000));
    QVERIFY(loop.stop());

    const QString port = QString::number(_sim.streamPort);
    // Only the beginning is compared, because stopping adds further states at the end.
    QCOMPARE(loop.record.states.mid(0, 3),
             (QList{MoLinkConnectionState::discovering, MoLinkConnectionState::connecting,
                    MoLinkConnectionState::streaming}));
    QCOMPARE(loop.record.states.last(), MoLinkConnectionState::disconnected);
    QCOMPARE(loop.record.statuses.mid(0, 4),
             (QStringList{QStringLiteral("Discovering camera on UDP %1...").arg(_sim.discoveryPort),
                          "Discovered camera at 127.0.0.1", "Connecting to 127.0.0.1:" + port + "...",
                          QStringLiteral("Connected \u2014 receiving stream")}));
    QCOMPARE(loop.record.logs.mid(0, 2),
             (QStringList{"Camera discovered at 127.0.0.1", "Connected to 127.0.0.1:" + port}));
    for (const QByteArray& frame : std::as_const(loop.record.frames))
        QVERIFY2(test::isExactSimFrame(frame), "a frame differs from what the camera encoded");
}

// Each row gives a simulator command and the log line it must cause; an empty log means that none
// is checked.
void TestMoLinkNetwork::loopKeepsStreamingThroughFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("log");
    QTest::newRow("garbage between frames") << "garbage 5000" << QString();
    QTest::newRow("zero length") << "badlength 0"
                                 << "Invalid JPEG size: 0";
    QTest::newRow("negative length") << "badlength -5"
                                     << "Invalid JPEG size: -5";
    // The limit is 5 * 1024 * 1024 = 5242880 bytes, so this is the smallest length that is too
    // large.
    QTest::newRow("one past the maximum") << "badlength 5242881"
                                          << "Invalid JPEG size: 5242881";
    QTest::newRow("small chunks") << "chunks 97" << QString();
    QTest::newRow("marker split across chunks") << "splitmarker" << QString();
}

void TestMoLinkNetwork::loopKeepsStreamingThroughFaults() {
    QFETCH(QString, fault);
    QFETCH(QString, log);
    RunningLoop loop;
    loop.start(_sim.serviceSettings(), false, "127.0.0.1");
    // Waits for a running stream first, so that the fault hits the parser between good frames and
    // not during connecting.
    QVERIFY(QTest::qWaitFor([&] { return loop.record.frames.size() >= 2; }, 10000));
    QCOMPARE(_sim.sim->execute("molink " + fault), QString("ok"));
    const qsizetype before = loop.record.frames.size();
    // Five more frames are asked for because the first of them may have been on their way before
    // the fault took effect.
    QVERIFY(QTest::qWaitFor([&] { return loop.record.frames.size() >= before + 5; }, 15000));
    // Stopping closes the socket under the parser, which then reports a loss of
    // its own; only what came before counts.
    const LoopRecord beforeStop = loop.record;
    QVERIFY(loop.stop());

    QCOMPARE(beforeStop.states.last(), MoLinkConnectionState::streaming); // never reconnected
    QCOMPARE(beforeStop.count(MoLinkConnectionState::streaming), 1);
    QVERIFY(!beforeStop.logs.join('\n').contains("Connection lost"));
    // Exactly once: the bad length is reported a single time, and finding the next frame must not
    // repeat it.
    if (!log.isEmpty())
        QCOMPARE(beforeStop.logs.count(log), 1);
    // Numbers may skip but never repeat or go back. Starting from -1 lets frame 0 pass, while a
    // frame whose stamp does not read gives -1 and fails.
    qint64 previous = -1;
    for (const QByteArray& frame : std::as_const(loop.record.frames)) {
        QVERIFY2(test::isExactSimFrame(frame), "a frame differs from what the camera encoded");
        QVERIFY(test::frameNumber(frame) > previous);
        previous = test::frameNumber(frame);
    }
}

void TestMoLinkNetwork::loopReconnectsAfterStallMidPayload() {
    RunningLoop loop;
    loop.start(_sim.serviceSettings(), true, "127.0.0.1");
    QVERIFY(QTest::qWaitFor([&] { return loop.record.frames.size() >= 2; }, 10000));
    _sim.camera->stallNextFrame(3s); // longer than the 500 ms idle time-out
    // The second streaming state proves a new connection; frames alone could still come from the
    // first one.
    QVERIFY(QTest::qWaitFor([&] { return loop.record.count(MoLinkConnectionState::streaming) >= 2; }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return loop.record.frames.size() >= 6; }, 10000));
    QVERIFY(loop.stop());

    QVERIFY(loop.record.logs.contains("Connection lost: Connection lost while reading JPEG payload"));
    const qsizetype lostAt =
        loop.record.statuses.indexOf(QStringLiteral("Connection lost. Reconnecting\u2026"));
    // Also catches a missing status, for which indexOf() gives -1, before the entries after it are
    // looked up.
    QVERIFY(lostAt > 0);
    // The text reads 2s here too, although serviceSettings() sets the delay to 300 ms.
    QCOMPARE(loop.record.statuses.at(lostAt + 1), QString("Reconnecting in 2s..."));
    QCOMPARE(loop.record.statuses.at(lostAt + 2),
             QStringLiteral("Discovering camera on UDP %1...").arg(_sim.discoveryPort));
    const qsizetype firstReconnecting = loop.record.states.indexOf(MoLinkConnectionState::reconnecting);
    // A lost stream reports reconnecting twice, a refused connect only once. With discovery on,
    // the camera is looked for again before the next connect.
    QCOMPARE(loop.record.states.mid(firstReconnecting, 4),
             (QList{MoLinkConnectionState::reconnecting, MoLinkConnectionState::reconnecting,
                    MoLinkConnectionState::discovering, MoLinkConnectionState::connecting}));
}

void TestMoLinkNetwork::loopFallsBackWhenNobodyAnswers() {
    // An empty reply keeps the camera silent, so discovery runs out and the manual address has to
    // be used.
    _sim.camera->setReply({});
    RunningLoop loop;
    loop.start(_sim.serviceSettings(), true, "127.0.0.1");
    QVERIFY(QTest::qWaitFor([&] { return !loop.record.frames.isEmpty(); }, 10000));
    QVERIFY(loop.stop());
    // Entry 0 is the discovery announcement, so the fallback is the very next status.
    QCOMPARE(loop.record.statuses.at(1), QString("Discovery timed out; using manual IP 127.0.0.1"));
    QCOMPARE(loop.record.logs.at(0), QString("Discovery timed out; fallback IP 127.0.0.1"));
    QVERIFY(loop.record.states.contains(MoLinkConnectionState::streaming));
}

void TestMoLinkNetwork::loopReportsRefusedConnectAndRetries() {
    MoLinkServiceSettings settings = _sim.serviceSettings();
    // With no listener on the port, loopback refuses the connect at once, well before the 1000 ms
    // connect time-out.
    settings.streamPort = test::closedPort();
    RunningLoop loop;
    loop.start(settings, false, "127.0.0.1");
    // The second connecting state shows that the loop tried again by itself.
    QVERIFY(
        QTest::qWaitFor([&] { return loop.record.count(MoLinkConnectionState::connecting) >= 2; }, 10000));
    QVERIFY(loop.stop());
    const QString connecting = QStringLiteral("Connecting to 127.0.0.1:%1...").arg(settings.streamPort);
    QCOMPARE(loop.record.statuses.mid(0, 4), (QStringList{connecting, "Connection error: Connection refused",
                                                          "Reconnecting in 2s...", connecting}));
    QCOMPARE(loop.record.logs.at(0), QString("Stream connection error: Connection refused"));
    QCOMPARE(loop.record.states.mid(0, 3),
             (QList{MoLinkConnectionState::connecting, MoLinkConnectionState::reconnecting,
                    MoLinkConnectionState::connecting}));
    // With discovery off, a retry goes straight back to the given address.
    QVERIFY(!loop.record.states.contains(MoLinkConnectionState::discovering));
}

void TestMoLinkNetwork::stopDuringReconnectWaitLetsItRunOut() {
    MoLinkServiceSettings settings = _sim.serviceSettings();
    settings.streamPort = test::closedPort();
    // Longer than the usual 300 ms, so that stop() surely falls inside the wait and its remainder
    // can be measured.
    settings.timings.reconnectDelay = 800ms;
    RunningLoop loop;
    loop.start(settings, false, "127.0.0.1");
    QVERIFY(QTest::qWaitFor([&] { return loop.record.saw("Reconnecting in 2s..."); }, 5000));
    QElapsedTimer clock;
    clock.start();
    // Calls the service directly, since loop.stop() would also wait for the loop to end and hide
    // that it is still running.
    test::runTask(loop.service->stop(), 5s);
    QVERIFY(!loop.done);
    QVERIFY(QTest::qWaitFor([&] { return loop.done; }, 5000));
    // Less than the full 800 ms, because the clock starts only after the status has been noticed
    // and timers may fire a little early.
    QVERIFY(clock.elapsed() >= 600);
    QCOMPARE(loop.record.states.last(), MoLinkConnectionState::disconnected);
    // The loop ends after the wait without another connection attempt.
    QCOMPARE(loop.record.count(MoLinkConnectionState::connecting), 1);
}

// A main without a GUI application needs no display, yet still gives the sockets, timers and
// coroutines their event loop.
QTEST_GUILESS_MAIN(TestMoLinkNetwork)
#include "tst_molink_network.moc"
