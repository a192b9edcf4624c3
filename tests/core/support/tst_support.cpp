// ctest-label: unit
#include "core/support/atomic_file.h"
#include "core/support/await_signal.h"
#include "core/support/errors.h"
#include "core/support/observable.h"
#include "core/support/shared_qobject.h"
#include "core/support/socket_tasks.h"
#include "core/support/spawn.h"
#include "core/support/waker.h"
#include "testlib/test_support.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

class Pinger : public QObject {
    Q_OBJECT
signals:
    void ping(int value);
    void bare();
};

QCoro::Task<std::optional<int>> awaitPing(Pinger* p, std::chrono::milliseconds timeout = -1ms) {
    co_return co_await awaitSignal(p, &Pinger::ping, timeout);
}

QCoro::Task<> throwsLater() {
    QObject quiet; // never emits: the wait ends by its time-out, after the caller has moved on
    co_await awaitSignal(&quiet, &QObject::objectNameChanged, 1ms);
    throw IvroError(QStringLiteral("boom from a detached task"));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSupport : public QObject {
    Q_OBJECT
private slots:
    void observerRemovedDuringNotifyIsSkipped() {
        Observable o;
        QStringList calls;
        ObserverId second = 0;
        o.addObserver([&] {
            calls << "first";
            o.removeObserver(second);
        });
        second = o.addObserver([&] { calls << "second"; });
        o.addObserver([&] { calls << "third"; });
        o.notifyObservers();
        QCOMPARE(calls, QStringList({"first", "third"}));
    }

    void disposeIsFinalAndSilent() {
        struct Owner : Observable {
            void change() { _emit(); }
        } o;
        int calls = 0;
        o.addObserver([&] { ++calls; });
        o.change();
        o.dispose();
        o.change();
        o.addObserver([&] { ++calls; });
        o.change();
        QCOMPARE(calls, 1);
        QVERIFY(o.isDisposed());
    }

    // Two emissions in one event-loop turn: the waiter gets the first value and the
    // second emission finds no stale connection (ASan would report one).
    void signalEmittedTwiceInOneTurn() {
        Pinger p;
        std::optional<int> got;
        bool done = false;
        // The coroutine lambda must outlive its suspension: keep it named.
        auto wait = [&]() -> QCoro::Task<> {
            got = co_await awaitSignal(&p, &Pinger::ping);
            done = true;
        };
        auto waiter = wait();
        QTimer::singleShot(0, &p, [&] {
            emit p.ping(1);
            emit p.ping(2);
        });
        QTRY_VERIFY(done);
        QCOMPARE(got, std::optional<int>(1));
        emit p.ping(3);
    }

    void signalWaitEndsOnTimeoutAndOnSenderDestroyed() {
        Pinger p;
        QCOMPARE(test::runTask(awaitPing(&p, 20ms)), std::nullopt);

        auto* doomed = new Pinger;
        QTimer::singleShot(10, doomed, [doomed] { delete doomed; });
        QCOMPARE(test::runTask(awaitPing(doomed)), std::nullopt);

        Pinger q;
        QTimer::singleShot(0, &q, [&] { emit q.bare(); });
        const bool emitted = test::runTask(
            [&]() -> QCoro::Task<bool> { co_return co_await awaitSignal(&q, &Pinger::bare, 5000ms); }());
        QVERIFY(emitted);

        // The signal wins and the caller moves on: the time-out, due later, must
        // find nothing to call (ASan reports the awaiter's freed frame otherwise).
        QTimer::singleShot(0, &q, [&] { emit q.bare(); });
        QVERIFY(test::runTask(
            [&]() -> QCoro::Task<bool> { co_return co_await awaitSignal(&q, &Pinger::bare, 30ms); }()));
        test::spinFor(100ms);
    }

    // A private signal's tag is no part of what the waiter gets.
    void privateSignalGivesOnlyItsArguments() {
        QObject named;
        QTimer::singleShot(0, &named, [&] { named.setObjectName("lens"); });
        const auto name = test::runTask([&]() -> QCoro::Task<std::optional<QString>> {
            co_return co_await awaitSignal(&named, &QObject::objectNameChanged, 5000ms);
        }());
        QCOMPARE(name, std::optional<QString>("lens"));

        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        QVERIFY(test::runTask([&]() -> QCoro::Task<bool> {
            co_return co_await awaitSignal(&timer, &QTimer::timeout, 5000ms);
        }()));
    }

    void detachedTaskExceptionIsLogged() {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("demo task failed: boom from a detached task"));
        spawn(throwsLater(), "demo task");
        test::spinFor(50ms);
    }

    // A refused port must not hold the caller for the whole time-out.
    void refusedConnectReturnsAtOnce() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        server.close();
        QTcpSocket socket;
        const bool connected = test::runTask(connectSocket(&socket, "127.0.0.1", port, 60s), 5s);
        QVERIFY(!connected);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    void connectSucceedsAgainstListener() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket socket;
        QVERIFY(test::runTask(connectSocket(&socket, "127.0.0.1", server.serverPort(), 5s)));
    }

    // Readers find the old file or the whole new one, and no temporary file is
    // left beside it; a write that cannot be made says why.
    void atomicWriteReplacesTheWholeFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("gate.json");
        QCOMPARE(writeFileAtomically(path, "first version, the longer one"), std::nullopt);
        QCOMPARE(readAll(path), QByteArray("first version, the longer one"));
        QCOMPARE(writeFileAtomically(path, "second"), std::nullopt);
        QCOMPARE(readAll(path), QByteArray("second"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"gate.json"});
    }

    void atomicWriteThatCannotBeMadeSaysWhy() {
        QTemporaryDir dir;
        // The folder is missing: nothing can be written.
        const auto missing = writeFileAtomically(dir.filePath("no/such/folder/file"), "bytes");
        QVERIFY(missing && !missing->isEmpty());
        // A folder stands where the file should go.
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        const auto taken = writeFileAtomically(dir.filePath("taken"), "bytes");
        QVERIFY(taken && !taken->isEmpty());
        QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The condition is asked at the start and after every wake-up; the wait ends
    // as soon as it holds, and at the time-out with the last answer.
    void waitUntilEndsWhenTheConditionHolds_data() {
        QTest::addColumn<int>("wakesBeforeReady"); // -1: never ready
        QTest::addColumn<bool>("expected");
        QTest::newRow("ready at once") << 0 << true;
        QTest::newRow("ready at the third wake-up") << 3 << true;
        QTest::newRow("never ready") << -1 << false;
    }
    void waitUntilEndsWhenTheConditionHolds() {
        QFETCH(int, wakesBeforeReady);
        QFETCH(bool, expected);
        Pinger p;
        int wakes = 0;
        int asked = 0;
        connect(&p, &Pinger::bare, [&] { ++wakes; }); // counted before the waker wakes the wait
        Waker waker;
        waker.watch(&p, &Pinger::bare);
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &p, [&] { emit p.bare(); });
        ticker.start(5);
        // Never ready: the time-out ends it, so keep it short; else a time-out no
        // slow machine reaches.
        const auto timeout = wakesBeforeReady < 0 ? 100ms : 60s;
        auto wait = waitUntil(waker, timeout, [&] {
            ++asked;
            return wakesBeforeReady >= 0 && wakes >= wakesBeforeReady;
        });
        QCOMPARE(test::runTask(std::move(wait)), expected);
        if (wakesBeforeReady >= 0)
            QCOMPARE(asked, wakesBeforeReady + 1);
        else
            QVERIFY(asked >= 2); // at the start and at the time-out at least
    }

    // A socket deleted while its state is awaited ends the wait at once.
    void socketStateWaitEndsWhenTheSocketGoes() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        auto* socket = new QTcpSocket;
        QVERIFY(test::runTask(connectSocket(socket, "127.0.0.1", server.serverPort(), 5s)));
        QTimer::singleShot(0, socket, [socket] { delete socket; });
        // A state it never reaches, far sooner than the time-out: the task limit
        // would fail the test first.
        QVERIFY(!test::runTask(awaitSocketState(socket, QAbstractSocket::ClosingState, 600s), 20s));
    }

    void sharedObjectIsDeletedFromTheEventLoop() {
        QPointer<QObject> watched;
        {
            auto shared = makeShared<QObject>();
            watched = shared.get();
        }
        QVERIFY(watched); // still alive until the loop runs
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!watched);
    }
};

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
