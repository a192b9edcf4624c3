// ctest-label: unit
#include "core/platform/method_channel.h"
#include "testlib/test_support.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// Exercises the value types, the BinaryMessenger and the MethodChannel on top of it with real
// threads and event loops. A call leaves the test thread, is handled there or on a worker, and its
// reply resumes the sending coroutine, whose result lands in a Seen record or is returned by
// test::runTask. The messenger tests register their handlers under this one channel name. Handlers
// on a worker report back through atomics and semaphores, and the test thread has to keep its
// event loop turning for replies to arrive.
const QString kChannel = QStringLiteral("test/channel");

// A handler thread that is stopped and joined when the test ends.
struct WorkerThread {
    // QThread's default run() enters an event loop, so a handler given this thread can receive
    // calls as soon as it has started.
    WorkerThread() { thread.start(); }
    ~WorkerThread() {
        // quit() only asks the event loop to return once the current handler is done. The wait is
        // needed because destroying a QThread that is still running aborts the program.
        thread.quit();
        thread.wait();
    }
    QThread thread;
};

// What a caller saw: the reply and the thread it resumed on.
struct Seen {
    // Empty until the call is answered, which keeps "no reply yet" apart from any reply a handler
    // can give.
    std::optional<MethodResult> reply;
    QThread* resumedOn = nullptr;
};

// QCoro tasks start at once, so the call is under way when this returns, and dropping the returned
// task does not cancel it. The parameters are values because they must live in the coroutine
// frame: the shared pointer keeps the record alive until the reply is stored, even if the test has
// already left.
QCoro::Task<> callInto(BinaryMessenger* messenger, MethodCall call, std::shared_ptr<Seen> seen) {
    seen->reply = co_await messenger->invokeMethod(kChannel, std::move(call));
    // There is no suspension between the two stores, so a test that finds the reply on the
    // resuming thread also finds this field set.
    seen->resumedOn = QThread::currentThread();
}

// True for an empty list as well. It is meant to be polled with QTRY_VERIFY, which runs the event
// loop between attempts.
bool allAnswered(const std::vector<std::shared_ptr<Seen>>& seen) {
    return std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s->reply.has_value(); });
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for its
// namesake, which then runs once per row.
class TestMethodChannel : public QObject {
    Q_OBJECT
private slots:
    void integerWidthFollowsTheSourceType() {
        QVERIFY(EncodableValue(std::int32_t(-7)).isInt32());
        // The largest 16-bit unsigned value still fits a signed 32-bit integer, so nothing is
        // widened.
        QVERIFY(EncodableValue(quint16(65535)).isInt32());
        // 4000000000 is above the signed 32-bit maximum of 2147483647, so unsigned 32-bit sources
        // go to 64 bits instead of turning negative.
        QVERIFY(EncodableValue(quint32(4000000000u)).isInt64());
        QCOMPARE(EncodableValue(quint32(4000000000u)).toInt64(), 4000000000ll);
        QVERIFY(EncodableValue(qint64(5)).isInt64());
        // long has 32 bits on Windows and 64 on most other systems; the expected width is 64 bits
        // on both.
        QVERIFY(EncodableValue(long(5)).isInt64());
        // A string literal must not decay to bool.
        QVERIFY(EncodableValue("text").isString());
        QVERIFY(EncodableValue(true).isBool());
        // Reading a narrow integer through the wide accessor keeps the value; the other direction,
        // with 2 to the power of 40, gives 0 rather than a truncated number.
        QCOMPARE(EncodableValue(std::int32_t(9)).toInt64(), 9);
        // Mismatched accessors give empty values instead of failing.
        QCOMPARE(EncodableValue(qint64(1) << 40).toInt32(), 0);
        QVERIFY(EncodableValue(QByteArray("x")).toString().isEmpty());
        QVERIFY(EncodableValue().toMap().isEmpty());
    }

    void equalityIsByTypeAndValue_data() {
        QTest::addColumn<EncodableValue>("a");
        QTest::addColumn<EncodableValue>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("null") << EncodableValue() << EncodableValue(nullptr) << true;
        // A plain int is held as 32 bits, so the same number in another width is a different
        // value.
        QTest::newRow("int32 vs int64") << EncodableValue(5) << EncodableValue(qint64(5)) << false;
        QTest::newRow("int vs double") << EncodableValue(1) << EncodableValue(1.0) << false;
        QTest::newRow("text vs bytes") << EncodableValue("a") << EncodableValue(QByteArray("a")) << false;
        QTest::newRow("bytes") << EncodableValue(QByteArray("ab")) << EncodableValue(QByteArray("ab"))
                               << true;
        QTest::newRow("nested list") << EncodableValue(EncodableList{1, "x", EncodableList{2.5}})
                                     << EncodableValue(EncodableList{1, "x", EncodableList{2.5}}) << true;
        // The lists differ only inside the nested one, so a comparison that stopped at the outer
        // level or its length would wrongly pass.
        QTest::newRow("nested list differs") << EncodableValue(EncodableList{1, EncodableList{2.5}})
                                             << EncodableValue(EncodableList{1, EncodableList{2}}) << false;
        QTest::newRow("map") << EncodableValue(EncodableMap{{"a", 1}, {"b", EncodableMap{{"c", true}}}})
                             << EncodableValue(EncodableMap{{"a", 1}, {"b", EncodableMap{{"c", true}}}})
                             << true;
        // Both maps hold the same pairs. Order is part of a map's value, so they are unequal.
        QTest::newRow("map order") << EncodableValue(EncodableMap{{"a", 1}, {"b", 2}})
                                   << EncodableValue(EncodableMap{{"b", 2}, {"a", 1}}) << false;
    }
    void equalityIsByTypeAndValue() {
        QFETCH(EncodableValue, a);
        QFETCH(EncodableValue, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Compared both ways round so that an equality depending on which side comes first is
        // caught.
        QCOMPARE(b == a, equal);
    }

    void mapKeepsInsertionOrder() {
        EncodableMap map{{"width", 1}, {"height", 2}};
        // A new key goes to the end, after width and height.
        map.insert("fps", 3);
        map.insert("width", 10); // replaced where it stands
        QCOMPARE(map.keys(), QStringList({"width", "height", "fps"}));
        QCOMPARE(map.value("width"), EncodableValue(10));
        // value() gives null for an absent key, while find() gives something that tests false, so
        // only find() can tell absent from a stored null.
        QVERIFY(map.value("missing").isNull());
        QVERIFY(!map.find("missing"));
        QVERIFY(map.remove("height"));
        // Removing the middle key closes the gap without reordering its neighbours.
        QCOMPARE(map.keys(), QStringList({"width", "fps"}));
    }

    // Calls reach the handler one by one in the order sent, and every caller
    // resumes on its own (the UI) thread with the reply to its own call.
    void callsKeepTheirOrderAndReplyOnTheCallerThread_data() {
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("handler on a worker thread") << true;
        QTest::newRow("handler on the messenger thread") << false;
    }
    void callsKeepTheirOrderAndReplyOnTheCallerThread() {
        QFETCH(bool, onWorker);
        // Declared before the messenger, so the messenger is destroyed first, while the worker's
        // loop is still running.
        WorkerThread worker;
        BinaryMessenger messenger;
        std::vector<int> order; // written by the handler thread only, read after the join below
        // Calls that have entered the handler and not yet left it.
        std::atomic<int> active = 0;
        // Highest value active has reached; 1 at the end means no two calls overlapped.
        std::atomic<int> mostActive = 0;
        std::atomic<QThread*> handlerThread = nullptr;
        messenger.setMethodCallHandler(
            kChannel,
            [&](const MethodCall& call) {
                // The first call makes active 1. If another call came in during processEvents()
                // below, it would make it 2 and the maximum would keep that.
                mostActive = std::max(mostActive.load(), ++active);
                handlerThread = QThread::currentThread();
                // A nested event loop must not let the next call in early.
                QCoreApplication::processEvents();
                // Recorded after the nested event loop on purpose: if call 1 slipped in while call
                // 0 was pumping events, the list would begin 1, 0.
                order.push_back(call.arguments().toInt32());
                --active;
                // Doubling ties each reply to its call: call 7 must get 14, so swapped replies
                // cannot go unnoticed.
                return MethodResult::success(EncodableValue(call.arguments().toInt32() * 2));
            },
            onWorker ? &worker.thread : nullptr);

        std::vector<std::shared_ptr<Seen>> seen;
        for (int i = 0; i < 200; ++i) {
            seen.push_back(std::make_shared<Seen>());
            // The loop never returns to the event loop, so calls pile up behind the handler
            // instead of going one at a time.
            callInto(&messenger, MethodCall("echo", i), seen.back());
        }
        QVERIFY(!seen.front()->reply); // never answered on the caller's stack
        QTRY_VERIFY(allAnswered(seen));

        // With a null thread the handler runs on the messenger's own thread, which here is the
        // test thread.
        QCOMPARE(handlerThread.load(), onWorker ? &worker.thread : QThread::currentThread());
        QCOMPARE(mostActive.load(), 1);
        // Checked before indexing: a failed QCOMPARE leaves the slot, so the loop below never
        // reads past the end.
        QCOMPARE(int(order.size()), 200);
        for (int i = 0; i < 200; ++i) {
            QCOMPARE(order[size_t(i)], i);
            QCOMPARE(seen[size_t(i)]->reply->value(), EncodableValue(i * 2));
            QCOMPARE(seen[size_t(i)]->resumedOn, QThread::currentThread());
        }
    }

    // Each kind of reply reaches MethodChannel callers as a value or as its own error.
    void repliesBecomeValuesOrErrors_data() {
        QTest::addColumn<MethodResult>("reply");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("success") << MethodResult::success(EncodableMap{{"ok", true}}) << QString();
        QTest::newRow("error with details")
            << MethodResult::error("setup_failed", "It broke", EncodableValue(EncodableList{1, "two"}))
            << "It broke";
        // With no message given, the error code serves as the text.
        QTest::newRow("error without message") << MethodResult::error("bad_args") << "bad_args";
        QTest::newRow("not implemented")
            << MethodResult::notImplemented() << "Channel test/channel does not implement ping";
        // The reply in this row is never returned; the test recognises the row by its tag and
        // throws instead.
        QTest::newRow("handler threw") << MethodResult() << "handler exploded";
    }
    void repliesBecomeValuesOrErrors() {
        QFETCH(MethodResult, reply);
        QFETCH(QString, expectedText);
        const bool throws = QByteArray(QTest::currentDataTag()) == "handler threw";
        WorkerThread worker;
        BinaryMessenger messenger;
        MethodChannel channel(kChannel, &messenger);
        channel.setMethodCallHandler(
            [&](const MethodCall&) -> MethodResult {
                if (throws)
                    throw IvroError("handler exploded");
                return reply;
            },
            &worker.thread);

        // Turns either outcome into a pair, so that a failure can be examined after the task has
        // finished. The lambda is a named local because its captures live in the lambda object,
        // not in the coroutine frame; it has to outlive the task it returns.
        const auto outcome = [&]() -> QCoro::Task<std::pair<EncodableValue, std::exception_ptr>> {
            try {
                co_return std::pair{co_await channel.invokeMethod("ping", EncodableValue(1)),
                                    std::exception_ptr()};
            } catch (...) {
                // The exception pointer keeps the exception alive beyond this catch block.
                co_return std::pair{EncodableValue(), std::current_exception()};
            }
        };
        const auto [value, error] = test::runTask(outcome());

        // The throws test keeps the throwing row out of this branch, whatever its unused reply
        // reports.
        if (reply.isSuccess() && !throws) {
            QVERIFY(!error);
            QCOMPARE(value, reply.value());
            return;
        }
        // Must come before the rethrow, since rethrowing a null exception pointer is undefined.
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const MethodNotImplementedError& e) {
            QVERIFY(reply.isNotImplemented());
            QCOMPARE(e.method(), QString("ping"));
            QCOMPARE(e.text(), expectedText);
        } catch (const MethodChannelError& e) {
            QCOMPARE(e.text(), expectedText);
            if (throws) {
                // A handler that throws becomes an ordinary channel error with the messenger's own
                // code, and the text of the exception is kept.
                QCOMPARE(e.code(), BinaryMessenger::kHandlerFailed);
                // The remaining checks compare with the row's reply, which this handler never
                // returned.
                return;
            }
            QCOMPARE(e.code(), reply.errorCode());
            QCOMPARE(e.message(), reply.errorMessage());
            QCOMPARE(e.details(), reply.errorDetails());
        }
    }

    void channelWithoutHandlerIsNotImplemented() {
        BinaryMessenger messenger;
        // Registered first so that the null handler on the next line really removes something.
        messenger.setMethodCallHandler(kChannel, [](const MethodCall&) { return MethodResult(); });
        messenger.setMethodCallHandler(kChannel, nullptr);
        QVERIFY(!messenger.hasMethodCallHandler(kChannel));
        const auto reply = test::runTask(messenger.invokeMethod(kChannel, MethodCall("x")));
        QVERIFY(reply.isNotImplemented());
        // A name that never had a handler must answer just like one whose handler was removed.
        const auto other = test::runTask(messenger.invokeMethod("nobody/listens", MethodCall("x")));
        QVERIFY(other.isNotImplemented());
    }

    // A frame crosses to the handler thread and back without a copy.
    void bytesAreSharedNotCopied() {
        WorkerThread worker;
        BinaryMessenger messenger;
        // Atomic because the worker writes it and the test thread reads it.
        std::atomic<const char*> seenByHandler = nullptr;
        messenger.setMethodCallHandler(
            kChannel,
            [&](const MethodCall& call) {
                const QByteArray frame = call.arguments().toMap().value("rawRgba").toBytes();
                // constData() does not detach, so this is the address of the shared buffer; a
                // non-const data() could make a copy and change it.
                seenByHandler = frame.constData();
                return MethodResult::success(frame);
            },
            &worker.thread);
        // 1280 x 720 pixels of 4 bytes make 3686400 bytes. The array stays alive until the
        // comparisons, so its address cannot be reused by another buffer.
        const QByteArray frame(1280 * 720 * 4, '\x7f');
        const auto reply = test::runTask(messenger.invokeMethod(
            kChannel, MethodCall("appendVideoFrame", EncodableMap{{"rawRgba", frame}})));
        QCOMPARE(seenByHandler.load(), frame.constData());
        QCOMPARE(reply.value().toBytes().constData(), frame.constData());
    }

    // Removing the handler, or destroying the messenger, while calls wait behind a
    // busy handler answers the waiting ones with "channel_closed" at once; they
    // never reach the handler. The call it is running keeps its real reply.
    // With the handler thread stopped as soon as the running call ends, the calls
    // still queued on it must not keep each other alive (the leak checker sees it).
    void closingAnswersQueuedCalls_data() {
        QTest::addColumn<bool>("destroyMessenger");
        QTest::addColumn<bool>("stopThreadAtOnce");
        QTest::newRow("handler removed") << false << false;
        QTest::newRow("messenger destroyed") << true << false;
        QTest::newRow("handler removed, thread stopped at once") << false << true;
    }
    void closingAnswersQueuedCalls() {
        QFETCH(bool, destroyMessenger);
        QFETCH(bool, stopThreadAtOnce);
        WorkerThread worker;
        auto messenger = std::make_unique<BinaryMessenger>();
        // Raised by the handler on entry, so the test knows that the first call is really being
        // run.
        QSemaphore started;
        // Holds the handler inside its call until the test lets it go.
        QSemaphore release;
        std::atomic<int> handled = 0;
        messenger->setMethodCallHandler(
            kChannel,
            [&](const MethodCall&) {
                ++handled;
                started.release();
                release.acquire();
                return MethodResult::success("late");
            },
            &worker.thread);

        std::vector<std::shared_ptr<Seen>> seen;
        for (int i = 0; i < 5; ++i) {
            seen.push_back(std::make_shared<Seen>());
            // Call 0 occupies the handler before calls 1 to 4 are sent. Waiting for it blocks the
            // test thread, which works only because the handler has a thread of its own.
            callInto(messenger.get(), MethodCall("slow", i), seen.back());
            // The others are sent while the first is inside the handler.
            if (i == 0)
                QVERIFY(started.tryAcquire(1, 5000));
        }

        if (destroyMessenger)
            messenger.reset();
        else
            messenger->setMethodCallHandler(kChannel, nullptr);
        const std::vector<std::shared_ptr<Seen>> waiting(seen.begin() + 1, seen.end());
        // The handler is still blocked here, so these four replies can only come from the closing
        // itself.
        QTRY_VERIFY(allAnswered(waiting));
        QVERIFY(!seen.front()->reply);
        // Asked to stop while still in the handler, the thread ends without running
        // the calls queued behind it.
        if (stopThreadAtOnce)
            worker.thread.quit();
        // One permit for each call sent: if a waiting call did reach the handler, it would run
        // through and show up in the count below instead of hanging the worker.
        release.release(5);
        if (stopThreadAtOnce)
            worker.thread.wait();
        // In the row that stops the thread, the worker has already ended by now, and the reply
        // must still arrive.
        QTRY_VERIFY(seen.front()->reply.has_value());

        QCOMPARE(seen.front()->reply->value(), EncodableValue("late"));
        for (const auto& s : waiting)
            QCOMPARE(s->reply->errorCode(), BinaryMessenger::kChannelClosed);
        for (const auto& s : seen)
            QCOMPARE(s->resumedOn, QThread::currentThread());
        // Leaves time for a stray queued call to run, so that the count after it means something.
        test::spinFor(50ms);
        QCOMPARE(handled.load(), 1);
        // After a removal, new calls get "not implemented"; "channel_closed" is only for those
        // that were already waiting.
        if (messenger)
            QVERIFY(test::runTask(messenger->invokeMethod(kChannel, MethodCall("x"))).isNotImplemented());
    }

    // The channel may go while a call is under way; the caller still gets its reply.
    void channelObjectMayDieDuringACall() {
        BinaryMessenger messenger;
        messenger.setMethodCallHandler(
            kChannel, [](const MethodCall& call) { return MethodResult::success(call.method()); });
        // The handler has no thread of its own, so it needs this thread's event loop. That does
        // not turn until runTask, which leaves the call open while the channel is destroyed.
        auto channel = std::make_unique<MethodChannel>(kChannel, &messenger);
        auto task = channel->invokeMethod("hello");
        channel.reset();
        QCOMPARE(test::runTask(std::move(task)), EncodableValue("hello"));
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
