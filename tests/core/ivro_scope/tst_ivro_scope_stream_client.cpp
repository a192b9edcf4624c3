// ctest-label: net
#include "core/ivro_scope/ivro_scope_stream_client.h"
#include "core/support/shared_qobject.h"
#include "dev_sim.h"
#include "testlib/stream_client_recorder.h"
#include "testlib/test_support.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace ivro;
using namespace ivro::devsim;
using namespace std::chrono_literals;

// Has to stand at global scope, ahead of the first use of the type as a metatype, hence the full
// name here and the short alias below.
Q_DECLARE_METATYPE(ivro::IvroScopeConnectionState)

namespace {

using State = IvroScopeConnectionState;

// The watchdog of 400 ms is ten times the 40 ms between frames at the simulator's usual 25 fps, so
// a healthy stream does not trip it. idleTimeout and displayInterval keep their defaults.
IvroScopeStreamTimings quickTimings() {
    IvroScopeStreamTimings t;
    t.connectTimeout = 1000ms;
    t.frameWatchdog = 400ms;
    t.reconnectDelay = 150ms;
    t.statsInterval = 100ms;
    return t;
}

// The legacy scope simulated in this process on free ports, small frames.
struct Scope {
    std::unique_ptr<DevSim> sim;
    // Stays 0 until start() has found the service, and 0 there means failure.
    quint16 httpPort = 0;

    // Has to succeed before httpPort or run() is used. It returns false if the simulator does not
    // start or offers no "legacy-http" service.
    bool start(double fps = 25) {
        DevSimOptions options;
        options.freePorts = true;
        options.frameSize = QSize(160, 120);
        options.fps = fps;
        sim = std::make_unique<DevSim>(options);
        QString error;
        if (!sim->start(&error))
            return false;
        // With free ports the number is known only once the simulator runs, so it is looked up by
        // service name afterwards.
        for (const auto& service : sim->services())
            if (service.name == "legacy-http")
                httpPort = service.port;
        return httpPort != 0;
    }
    QString run(const QString& command) { return sim->execute(command); }
};

using Recorder = test::StreamClientRecorder<IvroScopeStreamClient>;

// Takes the port of a scope that is already started, or a bare one for tests that need no
// simulator.
std::shared_ptr<IvroScopeStreamClient> makeClient(quint16 port) {
    return makeShared<IvroScopeStreamClient>(QStringLiteral("127.0.0.1"), port, quickTimings());
}

} // namespace

class TestIvroScopeStreamClient : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreTheDevicesOwn() {
        const IvroScopeStreamTimings t;
        QCOMPARE(t.connectTimeout, 5000ms);
        QCOMPARE(t.idleTimeout, 30000ms);
        QCOMPARE(t.frameWatchdog, 5000ms);
        QCOMPARE(t.reconnectDelay, 6000ms);
        QCOMPARE(t.statsInterval, 1000ms);
        QCOMPARE(t.displayInterval, 33ms);
        QCOMPARE(IvroScopeConfig::streamUri("192.168.5.1").toString(),
                 QString("http://192.168.5.1:8080/?action=stream"));
        auto client = makeShared<IvroScopeStreamClient>();
        QCOMPARE(client->host(), QString("192.168.5.1"));
    }

    void blankHostKeepsThePreviousOne() {
        auto client = makeShared<IvroScopeStreamClient>();
        client->configure(false, "  10.0.0.7 ");
        QCOMPARE(client->host(), QString("10.0.0.7"));
        // No value for the first argument leaves auto-reconnect as it was: the last check still
        // sees the false set by the first configure().
        client->configure(std::nullopt, "   ");
        QCOMPARE(client->host(), QString("10.0.0.7"));
        QVERIFY(!client->autoReconnectEnabled());
    }

    // Headers with 200 mean streaming; every frame reaches rawFrame, the display
    // gets a paced subset, the newest frame is kept, stats tick.
    void streamsFramesFromTheScope() {
        Scope scope;
        // At 60 fps a frame comes about every 17 ms, faster than the 33 ms display interval, so
        // pacing has frames to leave out.
        QVERIFY(scope.start(60));
        auto client = makeClient(scope.httpPort);
        Recorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        QCOMPARE(client->state(), State::streaming);
        QTRY_VERIFY_WITH_TIMEOUT(seen.rawFrames >= 30, 5000);
        QVERIFY(seen.frames >= 1);
        QVERIFY(seen.frames <= seen.rawFrames);
        QVERIFY(client->latestJpeg().has_value());
        // FF D8 is the marker each JPEG begins with.
        QVERIFY(client->latestJpeg()->startsWith("\xFF\xD8"));
        QTRY_VERIFY(seen.stats >= 2);
        QCOMPARE(seen.statuses.value(0),
                 QString("Connecting to Ivro-Scope Legacy video stream (http://127.0.0.1:%1/?action=stream)…")
                     .arg(scope.httpPort));
        QCOMPARE(seen.statuses.value(1), QString("Streaming from Ivro-Scope Legacy."));
        // The exact list shows that each state is reported once and not repeated with every frame.
        QCOMPARE(seen.states, QList<State>({State::connecting, State::streaming}));

        test::runTask(client->stop());
        QCOMPARE(seen.states.last(), State::disconnected);
        QCOMPARE(seen.statuses.last(), QString("Disconnected."));
        QVERIFY(!client->latestJpeg().has_value());
        const int rawAtStop = seen.rawFrames;
        // About twelve frame times at 60 fps, so a stream still running after stop() would raise
        // the count.
        test::spinFor(200ms);
        QCOMPARE(seen.rawFrames, rawAtStop);
    }

    void notFoundIsAConnectFailureAndRetried() {
        Scope scope;
        QVERIFY(scope.start());
        // Set before the client starts, so that its first request gets the 404. The later one is
        // served normally.
        QCOMPARE(scope.run("http404 1"), QString("ok"));
        auto client = makeClient(scope.httpPort);
        Recorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        // A failed first attempt does not make start() throw or wait for the retry: it returns
        // with the client in its 150 ms reconnect delay.
        QCOMPARE(client->state(), State::reconnecting);
        QVERIFY(seen.sawStatusContaining("Connect failed: Stream HTTP 404"));
        QVERIFY(seen.statuses.last().endsWith("."));
        // The retry comes after the reconnect delay and reports connecting first.
        QTRY_COMPARE(client->state(), State::streaming);
        QCOMPARE(seen.states,
                 QList<State>({State::connecting, State::reconnecting, State::connecting, State::streaming}));
        test::runTask(client->stop());
    }

    // Headers arrive but no picture follows: the watchdog drops and reconnects.
    void silentScopeTripsTheFrameWatchdog() {
        Scope scope;
        QVERIFY(scope.start());
        QVERIFY(scope.run("silent 2").startsWith("ok"));
        auto client = makeClient(scope.httpPort);
        Recorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        // The headers alone bring the client to streaming, so this state says nothing about
        // pictures arriving. That gap is what the watchdog covers.
        QCOMPARE(client->state(), State::streaming);
        // The text names 5 seconds, the default watchdog, with the shorter 400 ms used here as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT(seen.statuses.contains("No frame received in 5 seconds."), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(seen.rawFrames > 0, 5000);
        test::runTask(client->stop());
    }

    void droppedStreamIsReportedAndReconnected() {
        Scope scope;
        QVERIFY(scope.start());
        auto client = makeClient(scope.httpPort);
        Recorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        QTRY_VERIFY(seen.rawFrames > 2);
        // Cleared so that the comparison below covers only what follows the drop.
        seen.states.clear();
        QVERIFY(scope.run("drop").startsWith("ok"));
        QTRY_COMPARE(client->state(), State::reconnecting);
        // The same drop can reach the client as an orderly end or as a socket error, so either
        // message is accepted.
        QVERIFY(seen.statuses.contains("Stream closed by server.") ||
                seen.sawStatusContaining("Stream error: "));
        QTRY_COMPARE(client->state(), State::streaming);
        QCOMPARE(seen.states, QList<State>({State::reconnecting, State::connecting, State::streaming}));
        test::runTask(client->stop());
    }

    void refusedConnectionIsRetriedUntilStop() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        auto client = makeClient(port);
        Recorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        QCOMPARE(client->state(), State::reconnecting);
        QVERIFY(seen.sawStatusContaining("Connect failed: "));
        // The first attempt and at least two retries, which shows that a failed retry schedules
        // another one.
        QTRY_VERIFY(seen.states.count(State::connecting) >= 3);
        test::runTask(client->stop());
        const int attempts = seen.states.count(State::connecting);
        // More than two reconnect delays of 150 ms, so a retry left over from before stop() would
        // be counted.
        test::spinFor(400ms);
        QCOMPARE(seen.states.count(State::connecting), attempts);
    }

    // stop() while the headers are still awaited: no streaming, no retry.
    void stopWhileWaitingForHeaders() {
        QTcpServer mute; // accepts and never answers
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        auto client = makeClient(mute.serverPort());
        Recorder seen;
        seen.attach(client.get());
        bool started = false;
        // The coroutine reaches the locals through the lambda's captures. The lambda therefore
        // needs a name that lives until the coroutine ends; called as a temporary, it would leave
        // the captures dangling.
        auto startTask = [&]() -> QCoro::Task<> {
            co_await client->start();
            started = true;
        };
        auto running = startTask();
        QTRY_VERIFY(mute.hasPendingConnections() || seen.states.contains(State::connecting));
        // Connecting may be reported before the socket is up. The pause lets the request get under
        // way, so that stop() meets a client waiting for headers.
        test::spinFor(50ms);
        test::runTask(client->stop());
        QTRY_VERIFY(started);
        test::spinFor(400ms);
        QVERIFY(!seen.states.contains(State::streaming));
        QVERIFY(!seen.states.contains(State::reconnecting));
        QCOMPARE(seen.states.last(), State::disconnected);
    }

    void startTwiceOpensOneConnection() {
        Scope scope;
        QVERIFY(scope.start());
        auto client = makeClient(scope.httpPort);
        // The task begins running at once, up to its first suspension, so the second start()
        // arrives while the first is still connecting.
        auto first = client->start();
        test::runTask(client->start());
        test::runTask(std::move(first));
        QCOMPARE(client->state(), State::streaming);
        // The space after the 1 is part of the match: without it "requests=10" would pass as well.
        QTRY_VERIFY(scope.run("counters").contains("requests=1 "));
        test::spinFor(100ms);
        QVERIFY(scope.run("counters").contains("requests=1 "));
        test::runTask(client->stop());
    }

    // Disposing with a connection and timers live: nothing is published afterwards
    // and nothing outlives the client (ASan checks the rest).
    void disposeWhileStreaming() {
        Scope scope;
        QVERIFY(scope.start(60));
        auto client = makeClient(scope.httpPort);
        Recorder seen;
        seen.attach(client.get());
        test::runTask(client->start());
        QTRY_VERIFY(seen.rawFrames > 0);
        // Called without stop() first, so the connection, the watchdog and the statistics timer
        // are still live.
        client->dispose();
        QVERIFY(client->isClosed());
        // Taken after dispose(), so whatever is published from here on makes the comparisons below
        // fail.
        const int raw = seen.rawFrames, statuses = int(seen.statuses.size());
        QPointer<IvroScopeStreamClient> watch(client.get());
        client.reset();
        test::spinFor(200ms);
        // Deferred deletes are delivered explicitly, so an object queued with deleteLater() is
        // gone before watch is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(seen.rawFrames, raw);
        QCOMPARE(int(seen.statuses.size()), statuses);
        QVERIFY(!watch);
    }
};

QTEST_GUILESS_MAIN(TestIvroScopeStreamClient)
#include "tst_ivro_scope_stream_client.moc"
