// ctest-label: net
// The simulated MoLink camera seen from the outside, through plain sockets.
#include "dev_sim.h"
#include "devsim_test_support.h"
#include "frame_stamp.h"
#include "molink_camera_device.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

using namespace ivro;
using namespace ivro::devsim;
using namespace std::chrono_literals;

namespace {

// One readyRead's worth of bytes. The time counts from the start of open(), so the gap between two
// entries is the pause seen on the wire.
struct Read {
    QByteArray bytes;
    qint64 atMs = 0;
};

// A raw stream connection that keeps every read as it came.
struct RawStream {
    QTcpSocket socket;
    QList<Read> reads;
    // All reads joined. cutFrames removes what it has parsed from here, while `reads` keeps its
    // entries, so read boundaries can still be checked after cutting.
    QByteArray all;
    QElapsedTimer clock;

    bool open(quint16 port) {
        clock.start();
        // Connected before the socket connects, so the first bytes land in `reads` too. The
        // handler keeps a pointer to this object, which therefore has to stay where it is while
        // the socket lives.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            const QByteArray chunk = socket.readAll();
            reads << Read{chunk, clock.elapsed()};
            all += chunk;
        });
        return test::runTask(connectSocket(&socket, "127.0.0.1", port, 5s));
    }
};

struct WireFrame {
    QByteArray before; // bytes between the previous frame and this marker
    quint32 number = 0;
    // The length as the header states it, even when it is out of range. In that case `jpeg` and
    // `trailer` stay empty, which is how the tests recognise a header without a picture.
    qint32 length = 0;
    QByteArray jpeg; // with the middle byte restored
    QByteArray trailer;
};

// Cuts whole frames off the front of `bytes` by the wire format, by hand.
QList<WireFrame> cutFrames(QByteArray& bytes) {
    QList<WireFrame> out;
    for (;;) {
        const qsizetype marker = bytes.indexOf("BoundaryS");
        // The fixed part is 41 bytes counted from the marker: 9 of marker text, the number at
        // offset 9, the length at 13, and the picture from 41. With less than that, `bytes` is
        // left alone, so the next call tries again once more has arrived.
        if (marker < 0 || bytes.size() < marker + 41)
            return out;
        WireFrame f;
        f.before = bytes.left(marker);
        f.number = qFromLittleEndian<quint32>(bytes.constData() + marker + 9);
        f.length = qFromLittleEndian<qint32>(bytes.constData() + marker + 13);
        // Checked before the length is used for any arithmetic. A negative or huge value would
        // otherwise make the size check below pass wrongly or wait for bytes that do not come.
        if (f.length < 1 || f.length > 5242880) {
            // A header on its own: report it and go on after it.
            bytes.remove(0, marker + 41);
            out << f;
            continue;
        }
        // A length of 1000 needs 41 + 1000 + 9 = 1050 bytes from the marker on. Until they are
        // there the half-read frame is dropped and its bytes stay in the buffer for the next call.
        if (bytes.size() < marker + 41 + f.length + 9)
            return out;
        f.jpeg = bytes.mid(marker + 41, f.length);
        // The middle byte travels inverted, so inverting it again restores it: index 500 for a
        // length of 1000, index 1 for a length of 3. Pictures of one or two bytes are taken as
        // they are.
        if (f.length > 2)
            f.jpeg[f.length / 2] = char(~uchar(f.jpeg[f.length / 2]));
        // Copied without a check; comparing it with the end marker is left to the caller.
        f.trailer = bytes.mid(marker + 41 + f.length, 9);
        bytes.remove(0, marker + 41 + f.length + 9);
        out << f;
    }
}

struct Sim {
    std::unique_ptr<DevSim> sim;
    MoLinkCameraDevice* camera = nullptr;
    quint16 discoveryPort = 0, streamPort = 0;

    bool start() {
        DevSimOptions options;
        options.devices = {"molink"};
        // The ports differ from run to run, so start() has to read them back from services() after
        // the simulator is up.
        options.freePorts = true;
        options.frameSize = QSize(320, 240);
        options.fps = 40;
        sim = std::make_unique<DevSim>(options);
        QString error;
        if (!sim->start(&error))
            return false;
        // The cast gives null when the device is missing or of another class, and start() then
        // reports failure.
        camera = qobject_cast<MoLinkCameraDevice*>(sim->device("molink"));
        for (const auto& s : sim->services()) {
            if (s.name == "molink-discovery")
                discoveryPort = s.port;
            if (s.name == "molink-stream")
                streamPort = s.port;
        }
        // A port still at 0 means that its service was not listed.
        return camera && discoveryPort && streamPort;
    }
};

} // namespace

// One simulator serves all tests and its counters run on from test to test. Checks therefore
// compare with a value taken beforehand, ask for a minimum, or rely on Qt Test running the slots
// in the order declared here.
class TestDevSimMoLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void discoveryAnswersTheProbe_data();
    void discoveryAnswersTheProbe();
    void streamCarriesFramedJpegs();
    void faultsBeforeTheNextFrame_data();
    void faultsBeforeTheNextFrame();
    void markerSplitAcrossReads();
    void chunksArriveInPieces();
    void stallHoldsTheFrameHalfway();
    void commandErrors_data();
    void commandErrors();

private:
    Sim _sim;
};

void TestDevSimMoLink::initTestCase() {
    QVERIFY(_sim.start());
}

// Runs after each test and each data row, so a reply or chunk size set by one does not reach the
// next.
void TestDevSimMoLink::cleanup() {
    _sim.sim->execute("molink reply molink");
    _sim.sim->execute("molink chunks 0");
}

void TestDevSimMoLink::discoveryAnswersTheProbe_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("expected"); // empty: no answer
    const QByteArray probe = "Hello,I'm on line!";
    QTest::newRow("default text") << "reply molink" << probe << QByteArray("MoLink Wi-Fi camera (simulated)");
    // The two spaces in the command come back as one: the reply is put together from separate
    // words.
    QTest::newRow("words") << "reply text MoLink  X1 cam" << probe << QByteArray("MoLink X1 cam");
    // The bytes ff and fe are not valid UTF-8, so this row fails if the reply is passed through
    // text on its way.
    QTest::newRow("raw bytes") << "reply hex 4d6f4c696e6bfffe" << probe << QByteArray("MoLink\xff\xfe");
    QTest::newRow("off") << "reply off" << probe << QByteArray();
    QTest::newRow("not the probe") << "reply molink" << QByteArray("Hello") << QByteArray();
}

void TestDevSimMoLink::discoveryAnswersTheProbe() {
    QFETCH(QString, command);
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, expected);
    QCOMPARE(_sim.sim->execute("molink " + command), QString("ok"));
    // Taken before sending, because earlier rows have already raised the counter.
    const quint64 probes = _sim.camera->cameraCounters().probes;
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    socket.writeDatagram(datagram, QHostAddress::LocalHost, _sim.discoveryPort);
    // Silence can only be shown by waiting, so rows without an answer spend the full 300 ms. The
    // others stop at the first datagram and may take up to 3 seconds.
    const bool answered =
        QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, expected.isEmpty() ? 300 : 3000);
    QCOMPARE(answered, !expected.isEmpty());
    // A probe counts even when the reply is off, so that row expects one more. "Hello" lacks the
    // comma and expects no change.
    QCOMPARE(_sim.camera->cameraCounters().probes, probes + (datagram.startsWith("Hello,") ? 1 : 0));
    if (answered) {
        const QNetworkDatagram reply = socket.receiveDatagram();
        QCOMPARE(reply.data(), expected);
        // The answer has to come from the discovery port itself, not from a socket opened just for
        // replying.
        QCOMPARE(reply.senderPort(), int(_sim.discoveryPort));
    }
}

void TestDevSimMoLink::streamCarriesFramedJpegs() {
    QCOMPARE(_sim.sim->execute("molink reply json"), QString("ok"));
    // The expected text is built with the port found at start, since free ports are not known in
    // advance.
    QCOMPARE(_sim.camera->reply(),
             QStringLiteral("{\"device\":\"MoLink\",\"streamPort\":%1}").arg(_sim.streamPort).toUtf8());

    RawStream stream;
    QVERIFY(stream.open(_sim.streamPort));
    QList<WireFrame> frames;
    QVERIFY(QTest::qWaitFor(
        [&] {
            frames += cutFrames(stream.all);
            return frames.size() >= 4;
        },
        5000));
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const WireFrame& f = frames[i];
        // Holds for the first frame too, so a new client starts at a frame boundary and not in the
        // middle of a picture.
        QVERIFY(f.before.isEmpty());
        QCOMPARE(f.trailer, QByteArray("BoundaryE"));
        QCOMPARE(f.jpeg.size(), f.length);
        if (i > 0)
            QCOMPARE(f.number, frames[i - 1].number + 1);
        // Only with the middle byte restored is it the picture of that number.
        const auto image = test::decodeJpegGrey(f.jpeg);
        QVERIFY(image);
        // The number drawn into the picture has to match the one in the header, which ties each
        // header to its own JPEG.
        QCOMPARE(FrameStamp::read(*image), std::optional<quint32>(f.number));
    }
    const QString counters = _sim.sim->execute("counters");
    // This is the first test in order to open the stream. A stream test placed before it could
    // change this count.
    QCOMPARE(test::counterValue(counters, "connections"), 1);
    QVERIFY(test::counterValue(counters, "frames_sent") >= 4);
}

void TestDevSimMoLink::faultsBeforeTheNextFrame_data() {
    QTest::addColumn<QString>("command");
    // Zero is also the real value expected by the first row, so the test picks its branch by the
    // command's name and not by this column.
    QTest::addColumn<qint32>("badLength"); // 0: none expected
    QTest::addColumn<int>("garbage");
    QTest::newRow("zero length") << "badlength 0" << 0 << 0;
    QTest::newRow("negative length") << "badlength -7" << -7 << 0;
    QTest::newRow("one past the maximum") << "badlength 5242881" << 5242881 << 0;
    QTest::newRow("garbage") << "garbage 300" << 0 << 300;
}

void TestDevSimMoLink::faultsBeforeTheNextFrame() {
    QFETCH(QString, command);
    QFETCH(qint32, badLength);
    QFETCH(int, garbage);
    RawStream stream;
    QVERIFY(stream.open(_sim.streamPort));
    QList<WireFrame> frames;
    // A good frame first, so the fault falls into a running stream and not at its start.
    QVERIFY(QTest::qWaitFor(
        [&] {
            frames += cutFrames(stream.all);
            return frames.size() >= 1;
        },
        5000));
    const qint64 garbageBefore = test::counterValue(_sim.sim->execute("counters"), "garbage_bytes");
    QCOMPARE(_sim.sim->execute("molink " + command), QString("ok"));
    // A header on its own counts as one of the five, so a bad length still leaves at least four
    // whole frames around it.
    QVERIFY(QTest::qWaitFor(
        [&] {
            frames += cutFrames(stream.all);
            return frames.size() >= 5;
        },
        5000));

    const auto bad = std::find_if(frames.begin(), frames.end(),
                                  [](const WireFrame& f) { return f.length < 1 || f.length > 5242880; });
    const auto withGarbage =
        std::find_if(frames.begin(), frames.end(), [](const WireFrame& f) { return !f.before.isEmpty(); });
    if (command.startsWith("badlength")) {
        QVERIFY(bad != frames.end());
        QCOMPARE(bad->length, badLength);
        QVERIFY(bad->before.isEmpty());
        // Exactly one frame without a picture: the fault is used up once and normal frames go on
        // after it.
        QCOMPARE(
            std::count_if(frames.begin(), frames.end(), [](const WireFrame& f) { return f.jpeg.isEmpty(); }),
            1);
    } else {
        QVERIFY(bad == frames.end());
    }
    if (garbage > 0) {
        QVERIFY(withGarbage != frames.end());
        QCOMPARE(withGarbage->before.size(), garbage);
        // Without an S the garbage cannot contain the start marker, so a reader that searches for
        // the marker finds the real one.
        QVERIFY(!withGarbage->before.contains('S'));
        QCOMPARE(test::counterValue(_sim.sim->execute("counters"), "garbage_bytes"), garbageBefore + garbage);
    } else {
        QVERIFY(withGarbage == frames.end());
    }
}

void TestDevSimMoLink::markerSplitAcrossReads() {
    RawStream stream;
    QVERIFY(stream.open(_sim.streamPort));
    QVERIFY(QTest::qWaitFor([&] { return stream.all.contains("BoundaryE"); }, 5000));
    QCOMPARE(_sim.sim->execute("molink splitmarker"), QString("ok"));
    // No earlier test asks for a split, so a count of one can only come from the command above.
    QVERIFY(QTest::qWaitFor(
        [&] { return test::counterValue(_sim.sim->execute("counters"), "split_markers") >= 1; }, 5000));
    const qsizetype from = stream.reads.size();
    // The counter may rise before the second half is received; three more reads give both halves
    // time to arrive.
    QVERIFY(QTest::qWaitFor([&] { return stream.reads.size() >= from + 3; }, 5000));
    bool seen = false;
    for (qsizetype i = 1; i < stream.reads.size(); ++i) {
        if (stream.reads[i - 1].bytes.endsWith("Boun") && stream.reads[i].bytes.startsWith("daryS")) {
            // The pause is longer than the 25 ms between frames at 40 fps, so it is not just the
            // normal rhythm of the stream.
            QVERIFY(stream.reads[i].atMs - stream.reads[i - 1].atMs >= 40);
            seen = true;
        }
    }
    QVERIFY(seen);
    QVERIFY(cutFrames(stream.all).size() >= 2);
}

void TestDevSimMoLink::chunksArriveInPieces() {
    RawStream stream;
    QVERIFY(stream.open(_sim.streamPort));
    QCOMPARE(_sim.sim->execute("molink chunks 200"), QString("ok"));
    QVERIFY(QTest::qWaitFor([&] { return !cutFrames(stream.all).isEmpty(); }, 5000));
    const qsizetype from = stream.reads.size();
    // This may cut a frame in two. Its remains end up in the `before` of the next frame, which
    // this test does not look at.
    stream.all.clear();
    QList<WireFrame> frames;
    // The check that follows uses whole division: for a length of 8000 it wants more than 2 * 4 =
    // 8 reads. That leaves room for pieces that TCP joins into one read.
    QVERIFY(QTest::qWaitFor(
        [&] {
            frames += cutFrames(stream.all);
            return frames.size() >= 2;
        },
        10000));
    // A frame of several kilobytes came in many reads, and still reassembles.
    QVERIFY(stream.reads.size() - from > 2 * (frames.first().length / 2000));
    for (const WireFrame& f : std::as_const(frames))
        QVERIFY(test::decodeJpegGrey(f.jpeg));
}

void TestDevSimMoLink::stallHoldsTheFrameHalfway() {
    RawStream stream;
    QVERIFY(stream.open(_sim.streamPort));
    QVERIFY(QTest::qWaitFor([&] { return !cutFrames(stream.all).isEmpty(); }, 5000));
    QCOMPARE(_sim.sim->execute("molink stall 0.6"), QString("ok"));
    QVERIFY(QTest::qWaitFor([&] { return test::counterValue(_sim.sim->execute("counters"), "stalls") >= 1; },
                            5000));
    // Taken a little after the stall began, since the counter has to be polled. That is why the
    // last check asks for 500 ms and not the full 600.
    const qint64 stalledAt = stream.clock.elapsed();
    // Long enough for bytes already sent to arrive, and short enough to look while the frame is
    // still held.
    test::spinFor(300ms);
    // Halfway through a JPEG: a marker with no trailer after it.
    const qsizetype lastMarker = stream.all.lastIndexOf("BoundaryS");
    QVERIFY(lastMarker >= 0);
    QVERIFY(!stream.all.mid(lastMarker).contains("BoundaryE"));
    // Nothing is cut from the buffer in the meantime, so the marker's position stays valid as
    // bytes are added.
    QVERIFY(QTest::qWaitFor([&] { return stream.all.mid(lastMarker).contains("BoundaryE"); }, 3000));
    QVERIFY(stream.clock.elapsed() - stalledAt >= 500);
}

void TestDevSimMoLink::commandErrors_data() {
    QTest::addColumn<QString>("command");
    // A length within the range is no fault, so the command refuses it.
    QTest::newRow("valid length") << "molink badlength 5";
    QTest::newRow("length not a number") << "molink badlength x";
    QTest::newRow("negative chunks") << "molink chunks -1";
    QTest::newRow("reply without mode") << "molink reply";
    QTest::newRow("reply bad hex") << "molink reply hex zz";
    QTest::newRow("splitmarker with argument") << "molink splitmarker 3";
    QTest::newRow("garbage zero") << "molink garbage 0";
    QTest::newRow("unknown") << "molink press";
}

void TestDevSimMoLink::commandErrors() {
    QFETCH(QString, command);
    QVERIFY(_sim.sim->execute(command).startsWith("error "));
}

QTEST_GUILESS_MAIN(TestDevSimMoLink)
#include "tst_devsim_molink.moc"
