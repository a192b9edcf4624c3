// ctest-label: net
#include "core/molink/molink_client.h"
#include "core/molink/molink_worker.h"
#include "core/molink/molink_worker_messages.h"
#include "core/support/shared_qobject.h"
#include "molink_test_support.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>

#include <atomic>

using namespace ivro;
using namespace std::chrono_literals;
namespace msg = ivro::MoLinkWorkerMessages;

namespace {

// A stand-in worker that follows a script, for the client's failure paths.
struct FakeWorker {
    // The counters are atomic because the worker thread raises them while the test thread reads
    // them. The frame list is a plain container, so both sides take the mutex for it.
    struct Shared {
        std::atomic<int> mains{0};
        std::atomic<int> starts{0};
        std::atomic<int> stops{0};
        QMutex mutex;
        QList<const char*> sentFrames; // constData of frames the worker handed over
    };
    // Copies of the script made by main() share this one block, so the test sees the counts of
    // every worker that ran, including a worker that is already gone.
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // When false, the worker runs but sends no ready event, which leaves the client's start()
    // waiting.
    bool announce = true;
    // When false, a stop command is still counted but gets no stopped event, which is how a hung
    // worker looks to the client.
    bool answerStop = true;
    // Runs on the worker thread for every command, after it was counted.
    std::function<void(const QVariantList&, const MoLinkWorkerPorts&, QObject* context, Shared&)> onCommand;

    // Captures the script by value at the moment of the call. Set announce, answerStop and
    // onCommand before calling this or fakeClient(), since a later change to the FakeWorker does
    // not reach the worker.
    MoLinkWorkerThread::Main main() const {
        return [script = *this](MoLinkWorkerPorts ports) -> std::shared_ptr<QObject> {
            auto shared = script.shared;
            ++shared->mains;
            auto endpoint = std::make_shared<MoLinkCommandEndpoint>();
            MoLinkCommandEndpoint* raw = endpoint.get();
            // The slot holds the raw pointer and not the shared one: an endpoint whose own
            // connection owned it would keep itself alive for good.
            QObject::connect(raw, &MoLinkCommandEndpoint::received, raw,
                             [script, ports, raw](const QVariantList& c) {
                                 // Counting comes before onCommand, so a test that sees the
                                 // counter rise cannot yet rely on what onCommand does.
                                 if (msg::isStartCommand(c))
                                     ++script.shared->starts;
                                 if (msg::isStopCommand(c))
                                     ++script.shared->stops;
                                 if (script.onCommand)
                                     script.onCommand(c, ports, raw, *script.shared);
                                 // The answer goes out last, after onCommand has run for the same
                                 // stop command.
                                 if (msg::isStopCommand(c) && script.answerStop)
                                     ports.events(msg::stoppedEvent());
                             });
            // Announced only after the slot is connected, so a command sent in reply to the ready
            // event finds a receiver.
            if (script.announce)
                ports.events(msg::readyEvent(raw));
            // Returning the shared pointer hands the endpoint to the caller. Without that it would
            // die here, and the pointer inside the ready event would dangle.
            return endpoint;
        };
    }
};

// Tests measure against these values: the silent worker test expects at least 900 ms of the 1000
// ms ready time-out, the hung worker test at least 370 ms of the 400 ms stop time-out.
MoLinkClientTimings quickTimings() {
    MoLinkClientTimings t;
    t.readyTimeout = 1000ms;
    t.stopTimeout = 400ms;
    t.statsInterval = 200ms;
    return t;
}

// Takes its copy of the script here, so the worker must be fully set up before this call.
std::shared_ptr<MoLinkClient> fakeClient(const FakeWorker& worker) {
    MoLinkClientSettings settings;
    settings.timings = quickTimings();
    settings.workerMain = worker.main();
    return makeShared<MoLinkClient>(settings);
}

// Every worker thread of the test has finished and its object is gone.
bool workersGone() {
    // The count covers the whole process and not one client. The wait keeps the event loop
    // turning, so clean-up that needs the test thread can go on; false means a thread was still
    // alive after 10 s.
    return QTest::qWaitFor([] { return MoLinkWorkerThread::liveCount() == 0; }, 10000);
}

// captureOutcome turns a failed start into a value, so the caller can compare the error text
// instead of having the failure end the test.
QString startError(const std::shared_ptr<MoLinkClient>& client) {
    return test::runTask(captureOutcome(client->start()), 10s).error;
}

} // namespace

// One simulator serves the tests that need a real stream; the others script a FakeWorker. Each
// test must leave no worker thread behind, which cleanup() checks, and the live count of 1
// expected in streamsThroughTheWorker() depends on that.
class TestMoLinkClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void streamsThroughTheWorker();
    void framesCrossThreadsWithoutCopying();
    void startTwiceStartsOnce();
    void stopWithoutStartPublishesNothing();
    void configure_data();
    void configure();
    void workerThatNeverAnnouncesItself();
    void workerThatHangsOnStopIsReplaced();
    void uncaughtWorkerErrorIsReported();
    void disposeWithOperationsInFlight_data();
    void disposeWithOperationsInFlight();

private:
    std::shared_ptr<MoLinkClient> simClient();
    test::MoLinkSim _sim;
};

void TestMoLinkClient::initTestCase() {
    // A failure here makes Qt Test skip the test functions, so they can take the simulator as
    // running.
    QVERIFY(_sim.start());
}

void TestMoLinkClient::cleanup() {
    // Runs after each data row too, and after a failed test. The test's local clients are already
    // destroyed by then, so a thread still alive had nothing left in the test to hold it.
    QVERIFY2(workersGone(), "a worker thread outlived its test");
}

// Leaves workerMain unset, so the client runs its default worker against the simulator's ports.
std::shared_ptr<MoLinkClient> TestMoLinkClient::simClient() {
    MoLinkClientSettings settings;
    settings.worker.service = _sim.serviceSettings();
    // A short interval, so that the worker's frame rate rises above zero soon after streaming
    // begins.
    settings.worker.fpsInterval = 200ms;
    settings.timings = quickTimings();
    return makeShared<MoLinkClient>(settings);
}

// Takes one client through its whole life: start, stop, start again on the kept worker, dispose,
// and a start that must have no effect.
void TestMoLinkClient::streamsThroughTheWorker() {
    auto client = simClient();
    QList<MoLinkConnectionState> states;
    QStringList statuses;
    QList<QByteArray> raw, shown;
    connect(client.get(), &MoLinkClient::state, [&](MoLinkConnectionState s) { states << s; });
    connect(client.get(), &MoLinkClient::status, [&](const QString& s) { statuses << s; });
    connect(client.get(), &MoLinkClient::rawFrames, [&](const QByteArray& f) { raw << f; });
    connect(client.get(), &MoLinkClient::frames, [&](const QByteArray& f) { shown << f; });
    QSignalSpy stats(client.get(), &MoLinkClient::stats);

    test::runTask(client->start(), 10s);
    QVERIFY(client->isRunning());
    // A finished start() means the client is running, not that frames have come. They arrive while
    // this wait turns the event loop.
    QVERIFY(QTest::qWaitFor([&] { return raw.size() >= 12 && client->workerFps() > 0; }, 10000));
    // Only the first three states are compared, in order; later ones do not matter here.
    QCOMPARE(states.mid(0, 3), (QList{MoLinkConnectionState::discovering, MoLinkConnectionState::connecting,
                                      MoLinkConnectionState::streaming}));
    QVERIFY(statuses.contains(QStringLiteral("Connected \u2014 receiving stream")));
    QVERIFY(stats.size() >= 1);
    // Each frame is compared with the picture the simulator's pattern gives for the same number,
    // so a lost, added or changed byte shows up.
    for (const QByteArray& frame : std::as_const(raw))
        QVERIFY2(test::isExactSimFrame(frame), "a frame differs from what the camera encoded");
    // The display gets a paced subset of the same arrays.
    QVERIFY(!shown.isEmpty() && shown.size() <= raw.size());
    // QByteArray shares its buffer between copies, so equal constData addresses mean the displayed
    // frame is one of the recorded arrays and not a duplicate with the same content.
    QVERIFY(std::any_of(raw.begin(), raw.end(),
                        [&](const QByteArray& f) { return f.constData() == shown.first().constData(); }));
    QVERIFY(client->latestFrame());
    QCOMPARE(client->latestFrame()->constData(), shown.last().constData());

    // Cleared so that the list holds only what the stop publishes, which must be exactly one
    // disconnected.
    states.clear();
    test::runTask(client->stop(), 10s);
    QVERIFY(!client->isRunning());
    QCOMPARE(states, QList{MoLinkConnectionState::disconnected});
    QVERIFY(!client->latestFrame());
    QVERIFY(client->hasWorker()); // kept for the next start
    // The simulator sends 40 frames a second, so the 300 ms below would bring about 12 more if the
    // stream were still running.
    const qsizetype rawAfterStop = raw.size();
    test::spinFor(300ms);
    QCOMPARE(raw.size(), rawAfterStop);
    QCOMPARE(states, QList{MoLinkConnectionState::disconnected});
    QVERIFY(!client->latestFrame());

    // The same worker serves the next start.
    test::runTask(client->start(), 10s);
    // Counts on from the frames seen before the stop, so only three new ones can satisfy it.
    // latestFrame() was emptied by the stop and must fill again.
    QVERIFY(QTest::qWaitFor([&] { return raw.size() >= rawAfterStop + 3 && client->latestFrame(); }, 10000));
    // A count of 1 shows that the restart put no second thread beside the kept one.
    QCOMPARE(MoLinkWorkerThread::liveCount(), 1);

    test::runTask(client->dispose(), 10s);
    QVERIFY(client->areStreamsClosed());
    QVERIFY(!client->hasWorker());
    // From here neither frames nor states may arrive, so the states are cleared and the frame
    // count is held for comparison.
    const qsizetype rawAfterDispose = raw.size();
    states.clear();
    test::spinFor(300ms);
    QCOMPARE(raw.size(), rawAfterDispose);
    QVERIFY(states.isEmpty());
    test::runTask(client->start(), 10s); // a disposed client stays down
    QVERIFY(!client->isRunning());
}

void TestMoLinkClient::framesCrossThreadsWithoutCopying() {
    // Three frames parsed in one worker turn: one message carrying all three.
    // Recording sees every one, in order, display only the third; the bytes
    // arrive at the addresses the worker wrote them.
    FakeWorker worker;
    worker.onCommand = [](const QVariantList& c, const MoLinkWorkerPorts& ports, QObject* context,
                          FakeWorker::Shared& shared) {
        // Commands of other kinds, such as the stop, come through here as well and must not send
        // the frames again.
        if (!msg::isStartCommand(c))
            return;
        // The three calls below happen before control returns to the worker's event loop, which is
        // what lets the sender put them into one message.
        auto sink = _coalescedFrameSender(ports.events, context);
        QMutexLocker lock(&shared.mutex);
        for (int i = 0; i < 3; ++i) {
            // Sizes of 100, 101 and 102 bytes with the fillers a, b and c make every frame
            // distinct, so a wrong order or a repeat cannot pass the comparison.
            QByteArray jpeg(100 + i, char('a' + i));
            // Noted before the move, after which jpeg no longer refers to this buffer. The buffer
            // itself stays where it is, so the address still identifies the frame on the other
            // side.
            shared.sentFrames << jpeg.constData();
            sink(std::move(jpeg));
        }
    };
    auto client = fakeClient(worker);
    QList<QByteArray> raw, shown;
    connect(client.get(), &MoLinkClient::rawFrames, [&](const QByteArray& f) { raw << f; });
    connect(client.get(), &MoLinkClient::frames, [&](const QByteArray& f) { shown << f; });
    test::runTask(client->start(), 10s);
    QVERIFY(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    // Leaves time for a second displayed frame to turn up, which the size check below would then
    // catch.
    test::spinFor(200ms);
    QCOMPARE(raw, (QList<QByteArray>{QByteArray(100, 'a'), QByteArray(101, 'b'), QByteArray(102, 'c')}));
    {
        // The worker filled this list under the same lock. Comparing addresses, and not only
        // bytes, is what shows that nothing was copied on the way.
        QMutexLocker lock(&worker.shared->mutex);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(raw.at(i).constData(), worker.shared->sentFrames.at(i));
    }
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().constData(), raw.last().constData());
    test::runTask(client->dispose(), 10s);
}

void TestMoLinkClient::startTwiceStartsOnce() {
    FakeWorker worker;
    auto client = fakeClient(worker);
    // Two starts in the same turn (the second finds the first still waiting
    // for the worker), then one more after the first finished.
    spawn(client->start(), "first start");
    // This call may return while the first start is still waiting for the worker, hence the wait
    // for isRunning() after it.
    test::runTask(client->start(), 5s);
    QVERIFY(QTest::qWaitFor([&] { return client->isRunning(); }, 5000));
    test::runTask(client->start(), 5s);
    // Gives a surplus start command time to reach the worker and be counted before the checks.
    test::spinFor(200ms);
    QCOMPARE(worker.shared->mains.load(), 1);
    QCOMPARE(worker.shared->starts.load(), 1);
    test::runTask(client->dispose(), 10s);
}

void TestMoLinkClient::stopWithoutStartPublishesNothing() {
    FakeWorker worker;
    auto client = fakeClient(worker);
    QSignalSpy states(client.get(), &MoLinkClient::state);
    // With no worker there is nothing to stop: the call must finish, create no thread and publish
    // no state.
    test::runTask(client->stop(), 5s);
    QCOMPARE(states.size(), 0);
    QVERIFY(!client->hasWorker());
    QCOMPARE(worker.shared->mains.load(), 0);
    test::runTask(client->dispose(), 5s);
    QCOMPARE(states.size(), 0);
}

// Surrounding blanks are cut off. Text that is empty after that leaves the address alone, and on a
// fresh client that is the default one in the last two rows.
void TestMoLinkClient::configure_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed") << "  10.0.0.9 \t"
                             << "10.0.0.9";
    QTest::newRow("empty keeps") << ""
                                 << "192.168.10.123";
    QTest::newRow("blank keeps") << " \t "
                                 << "192.168.10.123";
}

void TestMoLinkClient::configure() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // What the worker thread saw, shared with it (not on this stack frame: a
    // failing check returns early while the worker may still be writing).
    struct Sent {
        QMutex mutex;
        // Stays empty until the start command arrives, so the test can tell a late command from
        // one with wrong content.
        std::optional<QVariantList> start;
    };
    auto sent = std::make_shared<Sent>();
    FakeWorker worker;
    worker.onCommand = [sent](const QVariantList& c, const MoLinkWorkerPorts&, QObject*,
                              FakeWorker::Shared&) {
        if (msg::isStartCommand(c)) {
            QMutexLocker lock(&sent->mutex);
            sent->start = c;
        }
    };
    // Returns a copy made under the lock, so the caller never reads the list while the worker
    // thread writes it.
    const auto sentStart = [sent] {
        QMutexLocker lock(&sent->mutex);
        return sent->start;
    };
    auto client = fakeClient(worker);
    client->configure(text);
    QCOMPARE(client->cameraIp(), expected);
    QVERIFY(client->autoDiscover());
    test::runTask(client->start(), 5s);
    // The start counter goes up before the command is handed to onCommand, so
    // wait for the command itself.
    QVERIFY(QTest::qWaitFor([&] { return sentStart().has_value(); }, 5000));
    const QVariantList start = *sentStart();
    // The reader gives an optional, so a field that is missing from the command fails the
    // comparison instead of passing as an empty string.
    QCOMPARE(msg::startCameraIp(start), std::optional<QString>(expected));
    QCOMPARE(msg::startAutoDiscover(start), std::optional<bool>(true));
    QCOMPARE(msg::startLogDebug(start), std::optional<bool>(false));
    QCOMPARE(worker.shared->starts.load(), 1);
    test::runTask(client->dispose(), 10s);
}

void TestMoLinkClient::workerThatNeverAnnouncesItself() {
    FakeWorker worker;
    worker.announce = false;
    auto client = fakeClient(worker);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(startError(client), QString("MoLink worker failed to start."));
    // The ready time-out is 1000 ms; the margin of 100 ms covers timers that fire a little early.
    QVERIFY(clock.elapsed() >= 900);
    QVERIFY(!client->isRunning());
    // The next start replaces the silent worker, and fails the same way.
    QCOMPARE(startError(client), QString("MoLink worker failed to start."));
    // Two failed starts ran two workers, so the silent one was not used again.
    QCOMPARE(worker.shared->mains.load(), 2);
    test::runTask(client->dispose(), 10s);
}

void TestMoLinkClient::workerThatHangsOnStopIsReplaced() {
    FakeWorker worker;
    worker.answerStop = false;
    auto client = fakeClient(worker);
    QSignalSpy states(client.get(), &MoLinkClient::state);
    test::runTask(client->start(), 5s);
    QElapsedTimer clock;
    clock.start();
    test::runTask(client->stop(), 5s);
    // The stop waited for its 400 ms time-out. Qt's coarse timers may fire up to
    // 5 % early, and the deadline is cut to whole milliseconds: 379 ms is on time.
    QVERIFY2(clock.elapsed() >= 370, qPrintable(QString::number(clock.elapsed())));
    // The worker did receive the stop and merely kept silent, so it is the missing answer that is
    // tested and not a lost command.
    QCOMPARE(worker.shared->stops.load(), 1);
    QVERIFY(!client->hasWorker());
    // The fake worker sends no states of its own, so this single one comes from the client,
    // published although the stop was never answered.
    QCOMPARE(states.size(), 1);
    // The killed worker's thread ends on its own.
    QVERIFY(workersGone());

    test::runTask(client->start(), 5s);
    QVERIFY(client->isRunning());
    QCOMPARE(worker.shared->mains.load(), 2);
    // start() may return before the worker thread has handled the command, so the counter is
    // waited for. The first worker gave one start, its replacement the second.
    QVERIFY(QTest::qWaitFor([&] { return worker.shared->starts.load() == 2; }, 5000));
    test::runTask(client->dispose(), 10s);
}

void TestMoLinkClient::uncaughtWorkerErrorIsReported() {
    FakeWorker worker;
    worker.onCommand = [](const QVariantList& c, const MoLinkWorkerPorts& ports, QObject*,
                          FakeWorker::Shared&) {
        if (msg::isStartCommand(c)) {
            ports.events(msg::stateEvent(MoLinkConnectionState::connecting));
            // A number where a state belongs must be dropped without disturbing the error that
            // follows it.
            ports.events({QStringLiteral("state"), 7}); // not a state: ignored
            ports.errors(QStringLiteral("boom"));
        }
    };
    auto client = fakeClient(worker);
    QList<MoLinkConnectionState> states;
    QStringList statuses;
    connect(client.get(), &MoLinkClient::state, [&](MoLinkConnectionState s) { states << s; });
    connect(client.get(), &MoLinkClient::status, [&](const QString& s) { statuses << s; });
    test::runTask(client->start(), 5s);
    QVERIFY(QTest::qWaitFor([&] { return !statuses.isEmpty(); }, 5000));
    // Lets any surplus status or state arrive before the exact comparisons.
    test::spinFor(100ms);
    QCOMPARE(statuses, QStringList{"Worker error: boom"});
    QCOMPARE(states, (QList{MoLinkConnectionState::connecting, MoLinkConnectionState::disconnected}));
    QVERIFY(client->hasWorker()); // a worker that reported an error is not dropped for it
    test::runTask(client->dispose(), 10s);
}

void TestMoLinkClient::disposeWithOperationsInFlight_data() {
    QTest::addColumn<QString>("moment");
    QTest::newRow("while the worker starts") << "starting";
    QTest::newRow("while streaming") << "streaming";
    QTest::newRow("while a stop waits for a hung worker") << "stopping";
    QTest::newRow("while the loop waits to reconnect") << "reconnecting";
}

// Each branch leaves the client in the middle of one operation. The shared part below then
// disposes it, drops the last reference held here and checks what still comes out.
void TestMoLinkClient::disposeWithOperationsInFlight() {
    QFETCH(QString, moment);
    std::shared_ptr<MoLinkClient> client;
    // The spawned start writes here through a reference, so this must outlive that coroutine.
    std::optional<Outcome<bool>> startOutcome;
    FakeWorker worker;
    if (moment == "starting") {
        // A start waiting for a silent worker must end with the dispose, not
        // at its (here very long) time-out.
        worker.announce = false;
        MoLinkClientSettings settings;
        settings.timings = quickTimings();
        settings.timings.readyTimeout = 60s;
        settings.workerMain = worker.main();
        client = makeShared<MoLinkClient>(settings);
        // The lambda captures nothing because its object is gone after this statement, while the
        // coroutine lives on. Parameters are kept in the coroutine's frame, so the client is
        // passed by value and stays alive until the start ends.
        spawn(
            [](std::shared_ptr<MoLinkClient> c, std::optional<Outcome<bool>>& out) -> QCoro::Task<> {
                out = co_await captureOutcome(c->start());
            }(client, startOutcome),
            "start");
        test::spinFor(50ms);
    } else if (moment == "stopping") {
        worker.answerStop = false;
        client = fakeClient(worker);
        test::runTask(client->start(), 5s);
        // Not awaited: the dispose below has to come while this stop is still inside its 400 ms
        // time-out.
        spawn(client->stop(), "stop");
    } else {
        MoLinkClientSettings settings;
        settings.worker.service = _sim.serviceSettings();
        // A port where nothing listens makes every connect fail, which brings the loop to its
        // reconnect wait.
        if (moment == "reconnecting")
            settings.worker.service.streamPort = test::closedPort();
        settings.timings = quickTimings();
        client = makeShared<MoLinkClient>(settings);
        QSignalSpy statuses(client.get(), &MoLinkClient::status);
        test::runTask(client->start(), 5s);
        // The status text reads 2s although serviceSettings() sets the delay to 300 ms, so match
        // the text and do not derive it from the setting.
        const QString awaited = moment == "streaming" ? QStringLiteral("Connected \u2014 receiving stream")
                                                      : "Reconnecting in 2s...";
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::any_of(statuses.begin(), statuses.end(), [&](const QList<QVariant>& args) {
                    return args.at(0).toString() == awaited;
                });
            },
            10000));
    }

    // The event loop does not turn between these spies and the dispose, so whatever they record
    // came after the dispose had begun.
    QSignalSpy raw(client.get(), &MoLinkClient::rawFrames);
    QSignalSpy states(client.get(), &MoLinkClient::state);
    // The owner lets go at once; the client finishes on its own.
    std::weak_ptr<MoLinkClient> weak = client;
    spawn(client->dispose(), "dispose");
    client.reset();
    // The reference can only expire once pending operations have let go of the client too,
    // including the spawned start that holds its own.
    QVERIFY(QTest::qWaitFor([&] { return weak.expired(); }, 10000));
    // dispose() publishes disconnected once, then nothing more arrives.
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().first().value<MoLinkConnectionState>(), MoLinkConnectionState::disconnected);
    QCOMPARE(raw.size(), 0);
    if (moment == "starting") {
        // The ready time-out was 60 s and the wait above at most 10 s, so it was the dispose that
        // ended this start, and it ended as a failure.
        QVERIFY(startOutcome);
        QVERIFY(!startOutcome->ok());
    }
}

QTEST_GUILESS_MAIN(TestMoLinkClient)
#include "tst_molink_client.moc"
