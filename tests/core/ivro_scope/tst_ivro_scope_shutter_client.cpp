// ctest-label: net
#include "core/ivro_scope/ivro_scope_shutter_client.h"
#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"
#include "testlib/test_support.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// The device end of the shutter socket: a local listener that keeps every
// connection it accepts.
class ShutterServer {
public:
    // Drains the whole pending queue on each signal, because one newConnection can stand for
    // several waiting sockets.
    bool listen() {
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (auto* socket = _server.nextPendingConnection())
                accepted << socket;
        });
        // No port is given, so the system picks a free one. port() is therefore meaningful only
        // after this call has succeeded.
        return _server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return _server.serverPort(); }

    QTcpServer* server() { return &_server; }
    // The sockets belong to _server. The list keeps them in order of acceptance, so accepted[0] is
    // the client's first connection and accepted[1] the one after a reconnect or restart.
    QList<QPointer<QTcpSocket>> accepted;

private:
    QTcpServer _server;
};

// A listener whose accept queue is full: the kernel drops further SYNs, so a
// connect to it stays in flight like one to a device that does not answer.
// Accepting again lets a retransmitted SYN through, so a held connect can be
// made to complete late.
class Blackhole {
public:
    // False when this kernel does not hold connects that way.
    bool open() {
        // The backlog size is handed over when listening starts, so it has to be set before
        // listen().
        _server.setListenBacklogSize(0);
        if (!_server.listen(QHostAddress::LocalHost))
            return false;
        // With accepting paused, the filler connection stays in the kernel's queue and occupies
        // it. It still completes from the connecting side, so the task below can succeed.
        _server.pauseAccepting();
        if (!test::runTask(connectSocket(&_filler, "127.0.0.1", port(), 2s)))
            return false;
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", port());
        test::spinFor(300ms);
        // A loopback connect normally succeeds or is refused well within 300 ms. A probe that is
        // still connecting by then shows that the queue holds connects back.
        const bool held = probe.state() == QAbstractSocket::ConnectingState;
        // Without the abort the probe could retry its SYN and turn up later in others.
        probe.abort();
        return held;
    }
    quint16 port() const { return _server.serverPort(); }
    // The filler's local port is the peer port the server sees, which is how release() tells it
    // from the client's connection.
    quint16 fillerPort() const { return _filler.localPort(); }

    // Accepted connections other than the filler.
    QList<QPointer<QTcpSocket>> others;
    // The slot is connected before accepting resumes, so no connection slips by. Accepting the
    // filler frees the queue, and the next retransmitted SYN then gets an answer. Since the filler
    // is left out, others.size() == 1 means that the held connect has completed.
    void release() {
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (auto* socket = _server.nextPendingConnection())
                if (socket->peerPort() != fillerPort())
                    others << socket;
        });
        _server.resumeAccepting();
    }

private:
    QTcpServer _server;
    QTcpSocket _filler;
};

// Sees what a client reports: diagnostic lines with their times, and presses.
struct Observed {
    QStringList lines;
    // Filled in the same slot as lines, so both lists have the same length and index i means the
    // same line in each. attemptTimes() relies on this.
    QList<qint64> lineTimes;
    int presses = 0;
    QElapsedTimer clock;

    // Has to run before start(), or the first "Connecting" line is lost. Times are in real
    // milliseconds since this call, independent of the fake clock that tests hand to the client.
    void attach(IvroScopeShutterClient* client) {
        clock.start();
        QObject::connect(client, &IvroScopeShutterClient::debugLog, [this](const QString& line) {
            lines << line;
            lineTimes << clock.elapsed();
        });
        QObject::connect(client, &IvroScopeShutterClient::pressed, [this] { ++presses; });
    }
    QList<qint64> attemptTimes() const {
        QList<qint64> times;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith("Connecting "))
                times << lineTimes[i];
        return times;
    }
    // What became of each received chunk: press, bounce or ignored.
    QStringList verdicts() const {
        QStringList out;
        for (const auto& line : lines) {
            if (line.startsWith("Snapshot button pressed"))
                out << "press";
            else if (line.startsWith("Snapshot debounce"))
                out << "bounce";
            else if (line.startsWith("Shutter data"))
                out << "ignored";
        }
        return out;
    }
};

// Writes one chunk and waits until the client has read it, so the next write
// cannot be merged into the same read.
bool sendChunk(QTcpSocket* socket, const QByteArray& bytes, const Observed& seen) {
    // Counted before the write, so a verdict that arrives quickly still counts as new.
    const auto before = seen.verdicts().size();
    socket->write(bytes);
    socket->flush();
    // The client logs one verdict per chunk it reads, so a longer list means this chunk was
    // handled. The result is false if nothing new appears within 5 seconds, as would happen with
    // an empty chunk, which sends nothing.
    return QTest::qWaitFor([&] { return seen.verdicts().size() > before; }, 5000);
}

// The client is taken by value so that the coroutine frame keeps it alive while start() is
// suspended. A weak pointer to it can therefore expire only after this coroutine has ended too.
// The flag behind done must outlive the task.
QCoro::Task<> startInto(std::shared_ptr<IvroScopeShutterClient> client, bool* done) {
    co_await client->start();
    *done = true;
}

// The debounce window keeps its default of 750 ms. It is measured on the fake clock, so it costs
// the tests no real waiting.
IvroScopeShutterTimings fastTimings() {
    IvroScopeShutterTimings t;
    t.connectTimeout = 2s;
    t.reconnectDelay = 150ms;
    t.closeTimeout = 500ms;
    return t;
}

// Listens briefly to learn a free port and then closes it again, so that a connect to it is
// refused at once instead of hanging.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// The tests share one _clock, which is not set back between tests or data rows. They therefore
// move it by differences and do not depend on an absolute time.
class TestIvroScopeShutterClient : public QObject {
    Q_OBJECT

    FakeClock _clock;

private slots:
    // The other tests replace the address or the timings, so this is where the built-in values are
    // pinned. The client is only constructed, not started, and nothing is sent to the default
    // address.
    void defaultsAreTheDevicesOwn() {
        const IvroScopeShutterTimings t;
        QCOMPARE(t.connectTimeout, 5000ms);
        QCOMPARE(t.reconnectDelay, 6000ms);
        QCOMPARE(t.debounce, 750ms);
        auto client = makeShared<IvroScopeShutterClient>();
        QCOMPARE(client->host(), QString("192.168.5.1"));
        QCOMPARE(client->port(), quint16(5000));
        QVERIFY(!client->isRunning());
    }

    void snapshotChunk_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isPress");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("single 0x65") << QByteArray("\x65") << true;
        // The length is passed because the data holds a zero byte. Without it the array would end
        // there and contain just 0x65.
        QTest::newRow("0x65 then other bytes") << QByteArray("\x65\x00\xff", 3) << true;
        QTest::newRow("0x65 not first") << QByteArray("\x00\x65", 2) << false;
        // "E" is 0x45 while 0x65 is "e", so a comparison that ignores case would wrongly take this
        // for a press.
        QTest::newRow("upper-case E") << QByteArray("E") << false;
    }
    void snapshotChunk() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isPress);
        QCOMPARE(isIvroScopeShutterSnapshot(bytes), isPress);
    }

    void configureHost_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trimmed") << " \t10.1.2.3 \n"
                                 << "10.1.2.3";
        QTest::newRow("empty keeps") << ""
                                     << "127.0.0.9";
        QTest::newRow("blank keeps") << "   "
                                     << "127.0.0.9";
    }
    void configureHost() {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        auto client = makeShared<IvroScopeShutterClient>("127.0.0.9");
        client->configure(given);
        QCOMPARE(client->host(), expected);
    }

    // `at` is each chunk's time in ms after the first one.
    // `wallJumpMs`: someone sets the computer's clock by this much before every
    // chunk after the first; the window is measured in time that passed.
    void debounce_data() {
        // at and chunks pair up by index, and expected holds one verdict for each chunk.
        QTest::addColumn<QList<int>>("at");
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<int>("wallJumpMs");
        QTest::addColumn<QStringList>("expected");
        const QByteArray e("\x65");
        // The press at 0 opens a window up to 750 ms. If the bounce at 200 restarted it, it would
        // last until 950 and the chunk at 800 would be a bounce too.
        QTest::newRow("bounce at 200 ms does not move the window")
            << QList<int>{0, 200, 800} << QByteArrayList{e, e, e} << 0
            << QStringList{"press", "bounce", "press"};
        // 749 ms after the press is still inside the window, 750 ms is already outside. The second
        // press is thus accepted at exactly the window's length.
        QTest::newRow("window is 750 ms, end inclusive") << QList<int>{0, 749, 750} << QByteArrayList{e, e, e}
                                                         << 0 << QStringList{"press", "bounce", "press"};
        // The last byte is 0x65 as well, but a chunk counts as one press at most.
        QTest::newRow("press with trailing bytes")
            << QList<int>{0} << QByteArrayList{QByteArray("\x65\x01\xff\x65", 4)} << 0
            << QStringList{"press"};
        // The chunks are 1000 ms apart, more than the window, so it is their first byte and not
        // the debounce that rejects them.
        QTest::newRow("other first byte, 0x65 later")
            << QList<int>{0, 1000} << QByteArrayList{QByteArray("\x00\x65", 2), QByteArray("x\x65")} << 0
            << QStringList{"ignored", "ignored"};
        // 100 ms would be inside a window, so the press shows that the ignored chunk did not start
        // one.
        QTest::newRow("ignored chunk opens no window")
            << QList<int>{0, 100} << QByteArrayList{QByteArray("x"), e} << 0
            << QStringList{"ignored", "press"};
        // Real gaps are 800 ms, outside the window. Measured by the wall clock they would be 800 -
        // 3,600,000 = -3,599,200 ms, and the later presses would pass for bounces.
        QTest::newRow("wall clock set back an hour") << QList<int>{0, 800, 1600} << QByteArrayList{e, e, e}
                                                     << -3'600'000 << QStringList{"press", "press", "press"};
        // The reverse case: 200 ms have passed, but the wall clock would show 3,600,200 ms and let
        // the bounce through as a press.
        QTest::newRow("wall clock set forward an hour")
            << QList<int>{0, 200} << QByteArrayList{e, e} << 3'600'000 << QStringList{"press", "bounce"};
    }
    void debounce() {
        QFETCH(QList<int>, at);
        QFETCH(QByteArrayList, chunks);
        QFETCH(int, wallJumpMs);
        QFETCH(QStringList, expected);

        ShutterServer server;
        QVERIFY(server.listen());
        auto client = makeShared<IvroScopeShutterClient>("127.0.0.1", server.port(), fastTimings(), _clock);
        Observed seen;
        seen.attach(client.get());
        test::runTask(client->start());
        QVERIFY(client->isConnected());
        // The client can be connected before the server's slot has run, so accepted[0] may be used
        // only after this wait.
        QTRY_COMPARE(server.accepted.size(), 1);

        int previous = 0;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            // at counts from the first chunk while advance() takes a step: 0, 200, 800 becomes
            // steps of 0, 200 and 600 ms.
            _clock.advance(std::chrono::milliseconds(at[i] - previous));
            previous = at[i];
            // The first chunk has no earlier press to be measured against, so the jumps begin with
            // the second.
            if (i > 0)
                _clock.set(_clock.now() + std::chrono::milliseconds(wallJumpMs));
            // The chunk must have been judged before the loop moves the clock again, or it would
            // be measured at the next chunk's time.
            QVERIFY2(sendChunk(server.accepted[0], chunks[i], seen), qPrintable(QString("chunk %1").arg(i)));
        }
        QCOMPARE(seen.verdicts(), expected);
        QCOMPARE(seen.presses, int(expected.count("press")));
        test::runTask(client->stop());
    }

    void diagnosticLinesAndSingleConnection() {
        ShutterServer server;
        QVERIFY(server.listen());
        auto client = makeShared<IvroScopeShutterClient>("127.0.0.1", server.port(), fastTimings(), _clock);
        Observed seen;
        seen.attach(client.get());
        test::runTask(client->start());
        test::runTask(client->start()); // already running: no second connection
        QTRY_COMPARE(server.accepted.size(), 1);
        // Gives an unwanted second connection time to arrive before the count is checked again.
        test::spinFor(100ms);
        QCOMPARE(server.accepted.size(), 1);

        auto* device = server.accepted[0].data();
        // Ten bytes, of which the log line shows the first eight in hex while len still says 10.
        // The 0x65 in second place does not make it a press.
        QVERIFY(sendChunk(device, QByteArray("\x00\x65\x02\x03\x04\x05\x06\x07\x08\x09", 10), seen));
        QVERIFY(sendChunk(device, "\x65", seen));
        // The escape ends before "z", which is no hex digit, so this is three bytes. The fake
        // clock has not moved since the press above, which makes this a bounce at 0 ms.
        QVERIFY(sendChunk(device, "\x65zz", seen));
        // The exact list also proves that the second start() logged no attempt of its own.
        QCOMPARE(seen.lines, QStringList({
                                 QString("Connecting 127.0.0.1:%1").arg(server.port()),
                                 "Shutter data byte=0 len=10 hex=00 65 02 03 04 05 06 07 (ignored)",
                                 "Snapshot button pressed (byte=101, len=1)",
                                 "Snapshot debounce (byte=101, len=3)",
                             }));
        test::runTask(client->stop());
        QVERIFY(!client->isConnected());
        // Seen from the device's end: stop() really closes the socket and does not merely mark the
        // client as disconnected.
        QTRY_COMPARE(device->state(), QAbstractSocket::UnconnectedState);
    }

    void reconnectsAfterTheDeviceCloses() {
        ShutterServer server;
        QVERIFY(server.listen());
        auto timings = fastTimings();
        timings.reconnectDelay = 300ms;
        auto client = makeShared<IvroScopeShutterClient>("127.0.0.1", server.port(), timings, _clock);
        Observed seen;
        seen.attach(client.get());
        test::runTask(client->start());
        QTRY_COMPARE(server.accepted.size(), 1);

        // A press sent right before the close still counts.
        QElapsedTimer sinceClose;
        server.accepted[0]->write("\x65");
        // disconnectFromHost() sends what is still buffered before it closes, so the press reaches
        // the client ahead of the end of the connection.
        server.accepted[0]->disconnectFromHost();
        sinceClose.start();
        QTRY_COMPARE(seen.presses, 1);
        QTRY_VERIFY(!client->isConnected());

        QTRY_COMPARE(server.accepted.size(), 2);
        // 50 ms less than the configured 300 ms, as slack for timer rounding.
        QVERIFY2(sinceClose.elapsed() >= 250, "reconnected before the reconnect delay");
        QTRY_VERIFY(client->isConnected());
        // The fake clock has stood still since the first press. Without this step the second one
        // could fall into the same 750 ms window and count as a bounce.
        _clock.advance(1s);
        QVERIFY(sendChunk(server.accepted[1], "\x65", seen));
        QCOMPARE(seen.presses, 2);
        test::runTask(client->stop());
    }

    // Refused: attempts follow each other after the reconnect delay. No answer at
    // all: each attempt first waits out its connect time-out.
    void unreachableDeviceIsRetriedUntilStop_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("refused") << false;
        QTest::newRow("no answer") << true;
    }
    void unreachableDeviceIsRetriedUntilStop() {
        QFETCH(bool, silent);
        Blackhole hole;
        // The hole is opened only for the silent row, so the refused row also runs on kernels that
        // cannot hold connects.
        if (silent && !hole.open())
            QSKIP("this kernel answers connects to a listener with a full queue");
        const quint16 port = silent ? hole.port() : closedPort();

        auto timings = fastTimings();
        timings.connectTimeout = 300ms;
        timings.reconnectDelay = 200ms;
        auto client = makeShared<IvroScopeShutterClient>("127.0.0.1", port, timings, _clock);
        Observed seen;
        seen.attach(client.get());
        // start() returns once the first attempt has ended, even in failure. The retries go on in
        // the background.
        test::runTask(client->start(), 3s);
        QVERIFY(!client->isConnected());
        QCOMPARE(seen.attemptTimes().size(), 1);
        QVERIFY(seen.lines.last().startsWith("Shutter connect failed: "));

        QTRY_VERIFY_WITH_TIMEOUT(seen.attemptTimes().size() >= 4, 10000);
        // Gaps run from one "Connecting" line to the next. Silent: 300 ms time-out + 200 ms delay
        // = 500 ms, checked as 450. Refused: the 200 ms delay alone, checked as 180.
        const qint64 minimumGap = silent ? 450 : 180;
        const auto times = seen.attemptTimes();
        for (qsizetype i = 1; i < times.size(); ++i)
            QVERIFY2(
                times[i] - times[i - 1] >= minimumGap,
                qPrintable(
                    QString("attempt %1 came %2 ms after the previous").arg(i).arg(times[i] - times[i - 1])));

        test::runTask(client->stop());
        const auto attempts = seen.attemptTimes().size();
        // Longer than a full silent cycle of 500 ms, so a retry that survived stop() would show
        // up.
        test::spinFor(700ms);
        QCOMPARE(seen.attemptTimes().size(), attempts);
    }

    // The connect completes after stop(): that socket is closed at once and no
    // retry follows.
    void stopWhileConnectInFlight() {
        Blackhole hole;
        if (!hole.open())
            QSKIP("this kernel answers connects to a listener with a full queue");
        auto timings = fastTimings();
        // Must outlast the kernel's SYN retransmission, or the attempt would time out instead of
        // completing late.
        timings.connectTimeout = 5s;
        timings.reconnectDelay = 100ms;
        auto client = makeShared<IvroScopeShutterClient>("127.0.0.1", hole.port(), timings, _clock);
        Observed seen;
        seen.attach(client.get());
        bool started = false;
        // Spawned and not awaited, because start() stays suspended for as long as the connect is
        // held.
        spawn(startInto(client, &started), "test start");
        test::spinFor(200ms);
        QCOMPARE(seen.attemptTimes().size(), 1);
        QVERIFY(!started);

        test::runTask(client->stop());
        // The kernel retransmits the SYN about a second after the first one.
        hole.release();
        QTRY_COMPARE_WITH_TIMEOUT(hole.others.size(), 1, 5000);
        QTRY_COMPARE(hole.others[0]->state(), QAbstractSocket::UnconnectedState);
        QTRY_VERIFY(started);
        QVERIFY(!client->isConnected());
        // Four reconnect delays, enough for a wrongly scheduled retry to be logged.
        test::spinFor(400ms);
        QCOMPARE(seen.attemptTimes().size(), 1);
    }

    // stop() then start() while the first attempt still waits: only the second
    // attempt's socket may survive.
    void restartWhileAttemptInFlight() {
        ShutterServer server;
        QVERIFY(server.listen());
        // Serves purely as a signal source: changing its object name emits objectNameChanged,
        // which the connect step below waits for.
        QObject gate;
        auto client = makeShared<IvroScopeShutterClient>("127.0.0.1", server.port(), fastTimings(), _clock);
        client->setConnectStep([&gate](QTcpSocket* socket, const QString& host, quint16 port,
                                       std::chrono::milliseconds timeout) -> QCoro::Task<bool> {
            // Connects for real first and holds back only the result. The server thus already has
            // the socket while the client still regards the attempt as running.
            const bool connected = co_await connectSocket(socket, host, port, timeout);
            co_await awaitSignal(&gate, &QObject::objectNameChanged, 5000ms);
            co_return connected;
        });
        Observed seen;
        seen.attach(client.get());
        bool firstDone = false, secondDone = false;
        spawn(startInto(client, &firstDone), "test start");
        QTRY_COMPARE(server.accepted.size(), 1);
        test::runTask(client->stop());
        spawn(startInto(client, &secondDone), "test start");
        QTRY_COMPARE(server.accepted.size(), 2);

        // One emission resumes both waiting attempts, the stopped one and the current one.
        gate.setObjectName("open");
        QTRY_VERIFY(firstDone && secondDone);
        QVERIFY(client->isConnected());
        QTRY_COMPARE(server.accepted[0]->state(), QAbstractSocket::UnconnectedState);
        // Time for the outdated attempt to do harm, such as closing the newer socket, before that
        // socket is checked and used.
        test::spinFor(100ms);
        QCOMPARE(server.accepted[1]->state(), QAbstractSocket::ConnectedState);
        QVERIFY(sendChunk(server.accepted[1], "\x65", seen));
        QCOMPARE(seen.presses, 1);
        test::runTask(client->stop());
    }

    // Whatever is in flight, disposing and dropping the last reference frees the
    // client promptly (well inside the 30 s time-outs used here) and silently.
    void disposeWithWorkInFlight_data() {
        QTest::addColumn<QString>("phase");
        QTest::newRow("connect in flight") << "connecting";
        QTest::newRow("connected") << "connected";
        QTest::newRow("waiting to reconnect") << "waiting";
        QTest::newRow("inside its own pressed signal") << "pressed";
    }
    void disposeWithWorkInFlight() {
        QFETCH(QString, phase);
        Blackhole hole;
        ShutterServer server;
        QVERIFY(server.listen());
        quint16 port = server.port();
        if (phase == "connecting") {
            if (!hole.open())
                QSKIP("this kernel answers connects to a listener with a full queue");
            port = hole.port();
        } else if (phase == "waiting") {
            port = closedPort();
        }
        IvroScopeShutterTimings timings;
        timings.connectTimeout = 30s;
        timings.reconnectDelay = 30s;
        auto client = makeShared<IvroScopeShutterClient>("127.0.0.1", port, timings, _clock);
        Observed seen;
        seen.attach(client.get());
        std::weak_ptr<IvroScopeShutterClient> weak = client;
        // weak follows the references and object the QObject itself. Both are checked, since the
        // last reference going and the object's destruction need not coincide.
        QPointer<IvroScopeShutterClient> object = client.get();
        bool started = false;
        spawn(startInto(client, &started), "test start");

        if (phase == "connecting") {
            test::spinFor(100ms);
            QVERIFY(!started);
        } else {
            // start() has ended here either with a connection or, on the closed port, with a
            // failed first attempt. In the second case the client is now in its 30 s reconnect
            // delay.
            QTRY_VERIFY(started);
        }
        if (phase == "pressed") {
            // Captures the test's own pointer by reference, so the client loses that reference
            // while it is still emitting. seen was attached earlier and slots run in connection
            // order, so the press is counted first.
            QObject::connect(client.get(), &IvroScopeShutterClient::pressed, [&client] {
                client->dispose();
                client.reset();
            });
            QTRY_COMPARE(server.accepted.size(), 1);
            server.accepted[0]->write("\x65");
            QTRY_VERIFY(!client);
        } else {
            client->dispose();
            QVERIFY(client->isPressedClosed());
            QVERIFY(!client->isRunning());
            client.reset();
        }
        // 3 s is far below the 30 s time-outs, so this fails if the client is released only when
        // one of them runs out.
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 3000);
        QTRY_VERIFY(!object);
        // The spawned start() must also come to an end and not stay suspended after disposal.
        QTRY_VERIFY(started);
        for (const auto& socket : server.accepted)
            QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        // Disposal itself must not emit a press, so the only one is the byte sent in the "pressed"
        // row.
        QCOMPARE(seen.presses, phase == "pressed" ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestIvroScopeShutterClient)
#include "tst_ivro_scope_shutter_client.moc"
