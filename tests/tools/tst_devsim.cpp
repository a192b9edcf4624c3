// ctest-label: net
#include "core/ivro_scope/ivro_scope_shutter_client.h"
#include "core/support/shared_qobject.h"
#include "dev_sim.h"
#include "devsim_test_support.h"
#include "frame_source.h"
#include "frame_stamp.h"
#include "legacy_scope_device.h"

#include <QTemporaryDir>

using namespace ivro;
using namespace ivro::devsim;
using namespace std::chrono_literals;

namespace {

// A simulator running in this process on free ports with a small, quick picture.
struct RunningSim {
    // Set by start(). The legacy pointer below is looked up through this object and is not owned
    // here, so do not use it once sim is gone.
    std::unique_ptr<DevSim> sim;
    LegacyScopeDevice* legacy = nullptr;
    // Zero means not found: start() reports failure if either port is still zero after the service
    // list has been read.
    quint16 httpPort = 0, shutterPort = 0;
    QString error;

    // Ports, picture size and rate are overwritten whatever the caller passes, so a test's options
    // matter for other fields such as framesFolder. At 50 frames per second a frame is due every
    // 20 ms, which keeps the waits short. Returns false both when the simulator fails to start,
    // with its message in error, and when the legacy device or one of its ports is missing.
    bool start(DevSimOptions options = {}) {
        options.freePorts = true;
        options.frameSize = QSize(320, 240);
        options.fps = 50;
        sim = std::make_unique<DevSim>(options);
        if (!sim->start(&error))
            return false;
        legacy = qobject_cast<LegacyScopeDevice*>(sim->device("legacy"));
        // With free ports the numbers are known after the start and not before it, so they are
        // picked out of the running services by name.
        for (const auto& service : sim->services()) {
            if (service.name == "legacy-http")
                httpPort = service.port;
            if (service.name == "legacy-shutter")
                shutterPort = service.port;
        }
        return legacy && httpPort && shutterPort;
    }
    // Reads through the same text command the control port offers, taking one value out of the
    // reply. Each call is a fresh snapshot, which is what lets QTRY_COMPARE poll it.
    quint64 counter(const QString& key) { return quint64(test::counterValue(sim->execute("counters"), key)); }
};

// Frame numbers read back from decoded parts; -1 for a part that does not decode
// or carries no readable number.
QList<qint64> frameNumbers(const QList<test::MjpegPart>& parts) {
    // One entry per part in the same order, so an index here is also an index into the reader's
    // parts. An unreadable part becomes -1 instead of being left out, because leaving it out would
    // look like a skipped frame; both checks below fail on a -1 at whatever place it stands.
    QList<qint64> numbers;
    for (const auto& part : parts) {
        const auto image = test::decodeJpegGrey(part.body);
        const auto number = image ? FrameStamp::read(*image) : std::nullopt;
        numbers << (number ? qint64(*number) : -1);
    }
    return numbers;
}

// 7,8,9 passes and 7,9 fails at i = 1. The negative test is needed because -1,0 would otherwise
// count as a step of one. The last line covers what the loop does not enter: an empty list fails,
// and a single number passes if it was readable.
bool consecutive(const QList<qint64>& numbers) {
    for (qsizetype i = 1; i < numbers.size(); ++i)
        if (numbers[i - 1] < 0 || numbers[i] != numbers[i - 1] + 1)
            return false;
    return !numbers.isEmpty() && numbers.first() >= 0;
}

// Increasing with gaps allowed: a viewer still busy with a large frame misses
// the frames made meanwhile.
bool increasing(const QList<qint64>& numbers) {
    // 7,8,12 passes and 7,7 fails. An unreadable part followed by a good one, such as -1,5, rises
    // as well, so it needs the negative test to be caught.
    for (qsizetype i = 1; i < numbers.size(); ++i)
        if (numbers[i - 1] < 0 || numbers[i] <= numbers[i - 1])
            return false;
    return !numbers.isEmpty() && numbers.first() >= 0;
}

// Text for failure messages: 7,8,-1 tells at once that the third part could not be read.
QString describe(const QList<qint64>& numbers) {
    QStringList out;
    for (auto n : numbers)
        out << QString::number(n);
    return out.join(',');
}

} // namespace

// Each test starts its own simulator, so counters begin afresh and a command left pending in one
// test cannot disturb the next. Qt Test runs the private slots in turn and takes the rows for a
// test from the slot of the same name ending in _data.
class TestDevSim : public QObject {
    Q_OBJECT
private slots:
    void streamCarriesDecodableNumberedFrames() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::MjpegReader reader;
        QVERIFY(reader.open(s.httpPort));
        QVERIFY(reader.waitHead());
        QCOMPARE(reader.status, 200);
        QVERIFY(reader.headers.value("content-type").startsWith("multipart/x-mixed-replace;boundary="));
        QVERIFY(!reader.boundary.isEmpty());
        QVERIFY2(reader.waitParts(6), qPrintable(reader.error));

        // Goes over whatever the reader holds, since more than the six parts waited for may have
        // arrived.
        for (const auto& part : reader.parts) {
            QCOMPARE(part.contentType, QByteArray("image/jpeg"));
            // Holds the bytes found ahead of the part that belong to no frame. A normal stream has
            // none; the garbage test further down looks for its bytes in this field.
            QVERIFY(part.before.isEmpty());
            // A JPEG starts with FF D8 and ends with FF D9, so the pair shows that the body was
            // neither cut short nor followed by stray bytes.
            QVERIFY(part.body.startsWith("\xFF\xD8") && part.body.endsWith("\xFF\xD9"));
            const auto image = test::decodeJpegGrey(part.body);
            QVERIFY(image);
            QCOMPARE(image->size(), QSize(320, 240));
        }
        const auto numbers = frameNumbers(reader.parts);
        QVERIFY2(consecutive(numbers), qPrintable(describe(numbers)));
    }

    // Frame numbers count frames made, not frames sent to one viewer: a viewer that
    // joins later sees the numbers the first one sees at the same time.
    void viewersShareOneFrameNumberSpace() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::MjpegReader first, second;
        QVERIFY(first.open(s.httpPort));
        QVERIFY(first.waitParts(4));
        QVERIFY(second.open(s.httpPort));
        QVERIFY(second.waitParts(4));
        // The first viewer reads on so that its numbers can cover the second one's. If it holds 1
        // to 4 when the second joins and the second gets 6 to 9, ten parts take the first up to
        // 10.
        QVERIFY(first.waitParts(10));

        const auto a = frameNumbers(first.parts);
        const auto b = frameNumbers(second.parts);
        QVERIFY2(consecutive(a), qPrintable(describe(a)));
        QVERIFY2(consecutive(b), qPrintable(describe(b)));
        // With a count per viewer both lists would start at the same number and this would fail.
        QVERIFY(b.first() > a.first());
        // Both lists are already known to have no gaps, so finding the two ends of b in a means
        // that everything between them is there too.
        QVERIFY2(a.contains(b.first()) && a.contains(b.last()),
                 qPrintable(describe(a) + " / " + describe(b)));
    }

    // The rows separate the reasons for refusal: 404 for a wrong path or query, 405 for a wrong
    // method and 400 for a line that is not HTTP. The POST row uses the stream's own path and
    // query, so the method alone is what gets refused.
    void otherRequestsAreRefused_data() {
        QTest::addColumn<QByteArray>("requestLine");
        QTest::addColumn<int>("status");
        QTest::newRow("other path") << QByteArray("GET /video?action=stream HTTP/1.1") << 404;
        QTest::newRow("no query") << QByteArray("GET / HTTP/1.1") << 404;
        QTest::newRow("other action") << QByteArray("GET /?action=snapshot HTTP/1.1") << 404;
        QTest::newRow("other method") << QByteArray("POST /?action=stream HTTP/1.1") << 405;
        QTest::newRow("not HTTP") << QByteArray("HELLO") << 400;
    }
    void otherRequestsAreRefused() {
        QFETCH(QByteArray, requestLine);
        QFETCH(int, status);
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::MjpegReader reader;
        QVERIFY(reader.open(s.httpPort, requestLine));
        QVERIFY(reader.waitHead());
        QCOMPARE(reader.status, status);
        // The body size is compared after the close, because until then part of the answer may
        // still be on its way.
        QVERIFY(reader.waitClosed());
        QCOMPARE(reader.body.size(), reader.headers.value("content-length").toLongLong());
        QVERIFY(reader.parts.isEmpty());
    }

    void http404ThenNormalAnswerAndCounters() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        // Arms one refusal: the next request gets 404 and the one after it is served, although
        // both ask for the same stream.
        QCOMPARE(s.sim->execute("http404 1"), QString("ok"));

        test::MjpegReader refused;
        QVERIFY(refused.open(s.httpPort));
        QVERIFY(refused.waitHead());
        QCOMPARE(refused.status, 404);
        QVERIFY(refused.waitClosed());

        test::MjpegReader served;
        QVERIFY(served.open(s.httpPort));
        QVERIFY(served.waitHead());
        QCOMPARE(served.status, 200);
        QVERIFY(served.waitParts(3));

        const QString counters = s.sim->execute("counters");
        QVERIFY2(counters.startsWith("ok "), qPrintable(counters));
        // Both requests count, the refused one also under not_found. Connections is 1 since the
        // served viewer is still open and the refused one has been closed.
        QCOMPARE(test::counterValue(counters, "requests"), qint64(2));
        QCOMPARE(test::counterValue(counters, "not_found"), qint64(1));
        QCOMPARE(test::counterValue(counters, "connections"), qint64(1));
        QVERIFY(test::counterValue(counters, "frames_sent") >= 3);
        // With a single viewer a frame is sent at most once, so the number sent cannot pass the
        // number made.
        QVERIFY(test::counterValue(counters, "frames") >= test::counterValue(counters, "frames_sent"));
    }

    // End to end: the control port's press reaches the app's own shutter client
    // and a plain socket, one 0x65 byte each.
    void pressReachesShutterClients() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        IvroScopeShutterTimings timings;
        timings.reconnectDelay = 200ms;
        auto client = makeShared<IvroScopeShutterClient>("127.0.0.1", s.shutterPort, timings);
        int presses = 0;
        // The lambda writes to the local presses, so the client has to be stopped before that
        // variable goes out of scope.
        connect(client.get(), &IvroScopeShutterClient::pressed, this, [&] { ++presses; });
        test::runTask(client->start());
        QVERIFY(client->isConnected());

        QTcpSocket plain;
        QVERIFY(test::runTask(connectSocket(&plain, "127.0.0.1", s.shutterPort, 5s)));
        // A client can see itself connected before the simulator has taken the connection in.
        // Without this wait the press could go out while one of the two is not yet listed, and its
        // byte would not come.
        QTRY_COMPARE(s.counter("shutter_clients"), 2u);

        test::ControlClient control;
        QVERIFY(control.open(s.sim->controlPort()));
        QCOMPARE(control.send("press"), QString("ok"));
        QTRY_COMPARE(presses, 1);
        QTRY_COMPARE(plain.bytesAvailable(), qint64(1));
        QCOMPARE(plain.readAll(), QByteArray("\x65"));
        // Two clients got a byte, yet this is 1: the counter counts presses, not deliveries.
        QCOMPARE(s.counter("presses"), 1u);

        test::runTask(client->stop());
        client->dispose();
    }

    // Replies are compared as whole strings, so rewording an error in the simulator means changing
    // the row here as well.
    void controlReplies_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reply");
        QTest::newRow("press") << "press"
                               << "ok";
        // Leading, trailing and repeated spaces are ignored, and so is upper or lower case. The
        // device name in front is taken as an address, after which the command acts like a plain
        // press.
        QTest::newRow("addressed to the device, any case, extra spaces") << "  legacy   PRESS "
                                                                         << "ok";
        QTest::newRow("argument where none belongs") << "press 3"
                                                     << "error press takes no argument";
        QTest::newRow("stall without seconds")
            << "stall"
            << "error stall needs a number of seconds (above 0, at most 3600)";
        QTest::newRow("stall zero") << "stall 0"
                                    << "error stall needs a number of seconds (above 0, at most 3600)";
        QTest::newRow("fractional seconds") << "silent 0.25"
                                            << "ok";
        // The upper limit is 16 MiB (16 * 1024 * 1024); the row tries the value just below the
        // lower limit.
        QTest::newRow("garbage size") << "garbage 0"
                                      << "error garbage needs a number of bytes (1 to 16777216)";
        QTest::newRow("http404 not a number") << "http404 many"
                                              << "error http404 needs a number of requests (0 or more)";
        QTest::newRow("rate too high") << "rate 1000"
                                       << "error rate needs frames per second (above 0, at most 240)";
        // Rates need not be whole numbers, and 12.5 lies inside the limits that the row above
        // breaks.
        QTest::newRow("rate") << "rate 12.5"
                              << "ok";
        QTest::newRow("device without command") << "legacy"
                                                << "error missing command after legacy";
        QTest::newRow("unknown") << "frobnicate 3"
                                 << "error unknown command: frobnicate";
    }
    void controlReplies() {
        QFETCH(QString, line);
        QFETCH(QString, reply);
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::ControlClient control;
        QVERIFY(control.open(s.sim->controlPort()));
        QCOMPARE(control.send(line), reply);
        // The connection stays usable after an error.
        QVERIFY(control.send("counters").startsWith("ok frames="));
    }

    void bigFrameIsSentWholeAndDecodes() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::MjpegReader reader;
        QVERIFY(reader.open(s.httpPort));
        QVERIFY(reader.waitParts(2));
        QCOMPARE(s.sim->execute("bigframe"), QString("ok"));
        // Polled by the wait below, so it scans the list anew each time as parts come in. The
        // limit of 5 MiB (5242880 bytes) is far above an ordinary 320x240 frame.
        const auto isBig = [&] {
            for (const auto& part : reader.parts)
                if (part.body.size() > 5 * 1024 * 1024)
                    return true;
            return false;
        };
        // Ten seconds instead of the macro's default five, since several megabytes have to be
        // made, sent and read.
        QTRY_VERIFY_WITH_TIMEOUT(isBig(), 10000);
        // Kept as an index and not as an iterator, because the next wait adds parts to the list
        // and may move its storage. The wait above has made sure that a big part exists.
        const auto bigAt = std::find_if(reader.parts.begin(), reader.parts.end(),
                                        [](const auto& p) { return p.body.size() > 5 * 1024 * 1024; }) -
                           reader.parts.begin();
        // Makes the part after the big one valid to read: with the big frame at index 2 this waits
        // for five parts, so indexes 3 and 4 follow it.
        QVERIFY(reader.waitParts(bigAt + 3));
        // Back to normal size at once: the command enlarges one frame, not the stream from then
        // on.
        QVERIFY(reader.parts[bigAt + 1].body.size() < 1024 * 1024);
        const auto numbers = frameNumbers(reader.parts);
        QVERIFY2(increasing(numbers), qPrintable(describe(numbers)));
        QCOMPARE(s.counter("big_frames"), 1u);
    }

    void garbageGoesBetweenFrames() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::MjpegReader reader;
        QVERIFY(reader.open(s.httpPort));
        QVERIFY(reader.waitParts(2));
        QCOMPARE(s.sim->execute("garbage 5000"), QString("ok"));
        const auto dirty = [&] {
            return std::count_if(reader.parts.begin(), reader.parts.end(),
                                 [](const auto& p) { return !p.before.isEmpty(); });
        };
        QTRY_COMPARE(dirty(), 1);
        // Two more parts give a repeat the chance to show up. If the command went on adding bytes,
        // the count would rise above 1.
        QVERIFY(reader.waitParts(reader.parts.size() + 2));
        QCOMPARE(dirty(), 1);
        const auto part = std::find_if(reader.parts.begin(), reader.parts.end(),
                                       [](const auto& p) { return !p.before.isEmpty(); });
        QCOMPARE(part->before.size(), 5000);
        // JPEG markers start with FF, so a viewer scanning for the start of a picture cannot find
        // a false one inside this garbage.
        QVERIFY(!part->before.contains('\xFF'));
        const auto numbers = frameNumbers(reader.parts);
        // The bytes are added between frames and take the place of none, so the numbers must still
        // have no gap.
        QVERIFY2(consecutive(numbers), qPrintable(describe(numbers)));
    }

    void stallHoldsTheNextFrameHalfway() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::MjpegReader reader;
        QVERIFY(reader.open(s.httpPort));
        QVERIFY(reader.waitParts(2));
        QCOMPARE(s.sim->execute("stall 0.8"), QString("ok"));
        // Three more parts, because one already under way may finish normally before the held one.
        // The limit leaves ample room for the 0.8 s hold.
        QVERIFY(reader.waitParts(reader.parts.size() + 3, 5000));
        // The held part is found by its duration, since its index depends on when the command took
        // effect.
        const auto held =
            std::max_element(reader.parts.begin(), reader.parts.end(), [](const auto& a, const auto& b) {
                return a.completeAtMs - a.headerAtMs < b.completeAtMs - b.headerAtMs;
            });
        // The time runs from the part's header to its last byte, so a pause between two parts
        // would not count; it has to fall inside one. The bound of 500 ms leaves slack below the
        // 800 ms asked for.
        QVERIFY2(held->completeAtMs - held->headerAtMs >= 500,
                 qPrintable(QString("longest part took %1 ms").arg(held->completeAtMs - held->headerAtMs)));
        QVERIFY(test::decodeJpegGrey(held->body));
        // At 50 frames per second about 40 frames fall due during 0.8 s, and the held viewer
        // cannot take them.
        QVERIFY(s.counter("frames_skipped") > 0);
    }

    void silentStreamSendsHeadersThenNothing() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        // Has to come before the connection, since it is the next stream request that goes silent.
        QCOMPARE(s.sim->execute("silent 2"), QString("ok"));
        test::MjpegReader reader;
        QVERIFY(reader.open(s.httpPort));
        QVERIFY(reader.waitHead());
        QCOMPARE(reader.status, 200);
        // Taken from the reader's own clock, which also stamps the parts, so the two times can be
        // subtracted at the end.
        const qint64 headAt = reader.nowMs();
        // About 25 frames would be due in this time, so zero waiting bytes means that the headers
        // really came alone.
        test::spinFor(500ms);
        QCOMPARE(reader.pendingBytes(), 0);

        // Only that one request is silenced: the next one streams meanwhile.
        test::MjpegReader next;
        QVERIFY(next.open(s.httpPort));
        QVERIFY(next.waitParts(1, 5000));
        // On a slow machine the second viewer may take so long that the two seconds are over and
        // the first has rightly begun to stream. The check is therefore skipped close to that
        // point.
        if (reader.nowMs() - headAt < 1900)
            QCOMPARE(reader.parts.size(), 0);

        QVERIFY(reader.waitParts(1, 5000));
        // The silence may have begun some time before the headers were noticed here, so 1500 ms is
        // asked for instead of the full 2000.
        QVERIFY(reader.parts[0].headerAtMs - headAt >= 1500);
    }

    void dropClosesEveryStream() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::MjpegReader a, b;
        QVERIFY(a.open(s.httpPort));
        QVERIFY(b.open(s.httpPort));
        // Both viewers must be streaming before the drop, otherwise the count of two below could
        // come too early.
        QVERIFY(a.waitParts(1) && b.waitParts(1));
        QCOMPARE(s.counter("connections"), 2u);
        QCOMPARE(s.sim->execute("drop"), QString("ok"));
        QVERIFY(a.waitClosed());
        QVERIFY(b.waitClosed());
        // The viewers may see the close before the simulator has updated its own count, hence the
        // polling.
        QTRY_COMPARE(s.counter("connections"), 0u);
    }

    // New connections are refused for a while, on both ports; open ones go on.
    void refuseClosesThePortsForAWhile() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::MjpegReader streaming;
        QVERIFY(streaming.open(s.httpPort));
        QVERIFY(streaming.waitParts(1));

        QElapsedTimer since;
        QCOMPARE(s.sim->execute("refuse 1"), QString("ok"));
        // Started after the command returns, so the measured time can come out slightly shorter
        // than the real one. That is why the last check asks for 900 ms and not 1000.
        since.start();
        for (const quint16 port : {s.httpPort, s.shutterPort}) {
            QTcpSocket socket;
            QVERIFY(!test::runTask(connectSocket(&socket, "127.0.0.1", port, 2s)));
            // Refused, not timed out: the port is really closed, not open with nobody answering.
            QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
        }
        QVERIFY(streaming.waitParts(streaming.parts.size() + 3));

        bool accepted = false;
        // Tries a new socket about every 50 ms until one gets through. The five second limit makes
        // the test fail instead of hanging if the port stays closed.
        while (!accepted && since.elapsed() < 5000) {
            QTcpSocket socket;
            accepted = test::runTask(connectSocket(&socket, "127.0.0.1", s.httpPort, 2s));
            if (!accepted)
                test::spinFor(50ms);
        }
        QVERIFY(accepted);
        QVERIFY2(since.elapsed() >= 900, qPrintable(QString("accepted after %1 ms").arg(since.elapsed())));
    }

    void rateSetsThePace() {
        RunningSim s;
        QVERIFY2(s.start(), qPrintable(s.error));
        test::MjpegReader reader;
        QVERIFY(reader.open(s.httpPort));
        QVERIFY(reader.waitParts(2));
        QCOMPARE(s.sim->execute("rate 4"), QString("ok"));
        const qsizetype from = reader.parts.size() + 1; // the first may still be on the old pace
        // Makes index from + 4 valid. With three parts so far, from is 4: index 3 is passed over,
        // nine parts are awaited, and the span runs from index 4 to index 8.
        QVERIFY(reader.waitParts(from + 5, 5000));
        // 4 intervals: 1000 ms at the new pace, 80 ms at the old one. The bound sits
        // halfway, since on a loaded machine a single part may arrive late.
        const qint64 span = reader.parts[from + 4].headerAtMs - reader.parts[from].headerAtMs;
        QVERIFY2(span >= 500, qPrintable(QString("4 parts in %1 ms at 4 frames per second").arg(span)));
    }

    void folderFramesLoopInNameOrder() {
        QTemporaryDir dir;
        FramePattern pattern(QSize(320, 240));
        // Kept in memory to be compared byte for byte with what is sent. The three must differ, or
        // the search for the starting position below would be ambiguous.
        const QByteArrayList files{pattern.frame(500), pattern.frame(501), pattern.frame(502)};
        for (int i = 0; i < files.size(); ++i) {
            // Closed at the end of each pass, which writes the data out before the simulator reads
            // the folder.
            QFile f(dir.filePath(QString("frame%1.jpg").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(files[i]);
        }
        // Must be passed over by the simulator; if it were served, the comparison of the bodies
        // would fail.
        QFile notAJpeg(dir.filePath("notes.txt"));
        QVERIFY(notAJpeg.open(QIODevice::WriteOnly));
        notAJpeg.write("not a picture");
        notAJpeg.close();

        DevSimOptions options;
        options.framesFolder = dir.path();
        RunningSim s;
        QVERIFY2(s.start(options), qPrintable(s.error));
        test::MjpegReader reader;
        QVERIFY(reader.open(s.httpPort));
        QVERIFY(reader.waitParts(5));
        // The loop may be at any picture when the viewer joins, so the first body sets the
        // starting point. With offset 2, five parts must be files 2, 0, 1, 2, 0. A result of -1
        // would mean that the bytes were changed on the way.
        const qsizetype offset = files.indexOf(reader.parts[0].body);
        QVERIFY(offset >= 0);
        for (qsizetype i = 0; i < reader.parts.size(); ++i)
            QCOMPARE(reader.parts[i].body, files[(offset + i) % files.size()]);

        // A folder without pictures must make the start fail with a message, not give a running
        // simulator that has nothing to show.
        QTemporaryDir empty;
        options.framesFolder = empty.path();
        RunningSim none;
        QVERIFY(!none.start(options));
        QVERIFY2(none.error.contains("no JPEG files"), qPrintable(none.error));
    }
};

// Runs with a plain QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDevSim)
#include "tst_devsim.moc"
