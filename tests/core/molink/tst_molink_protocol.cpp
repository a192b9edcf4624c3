// ctest-label: unit
#include "core/molink/molink_client.h"
#include "core/molink/molink_config.h"
#include "core/molink/molink_discovery.h"
#include "core/molink/molink_socket_buffer.h"
#include "core/molink/molink_stream_parser.h"
#include "core/molink/molink_worker_messages.h"
#include "core/stream/display_frame_pacer.h"
#include "molink_camera_device.h"
#include "testlib/test_support.h"

#include <QElapsedTimer>
#include <QtEndian>

using namespace ivro;
using namespace std::chrono_literals;
using devsim::MoLinkCameraDevice;
namespace msg = ivro::MoLinkWorkerMessages;

namespace {

// A payload whose bytes differ from their neighbours, so an inverted or shifted
// byte shows.
QByteArray payload(qsizetype size, int seed = 0) {
    // The buffer starts uninitialized because the loop writes every byte. Neighbours differ by 7
    // modulo 256: seed 0 gives 1, 8, 15, and seed 3 starts at 3 * 13 + 1 = 40. The pattern repeats
    // every 256 bytes, and another seed shifts it, so two test frames are easy to tell apart.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed * 13 + 1) & 0xFF);
    return bytes;
}

// A parser over an in-memory buffer, fed by the test, recording what it reports.
struct ParserRun {
    // Declaration order matters here. Members are destroyed in reverse, so the task goes first,
    // while the buffer it reads and the lists its callbacks write to still exist.
    MoLinkSocketBuffer buffer;
    MoLinkStreamParser parser;
    QList<QByteArray> frames;
    QList<qint32> invalidSizes;
    QStringList lost;
    bool running = true;
    // Optional so that the parse can be started in the constructor body, once every member the
    // callbacks touch has been constructed.
    std::optional<QCoro::Task<>> task;

    // The same idle time goes to the buffer and to the parser, so a test that changes it changes
    // both together.
    explicit ParserRun(std::chrono::milliseconds idle = 3000ms)
        : buffer(nullptr, idle),
          parser(
              MoLinkConfig::boundaryStart(), QByteArray(9, '\0'), [this](qint32 n) { invalidSizes << n; },
              [this](const QString& r) { lost << r; }, idle) {
        // A QCoro task runs as soon as it is created, so the parser is already waiting for its
        // first bytes when the constructor returns. It polls `running` through the lambda, which
        // lets a test stop it by changing the field.
        task.emplace(parser.parse(
            buffer, [this] { return running; }, [this](QByteArray f) { frames << f; }));
    }
    // A parse still waiting for bytes is ended, so its frame is not left behind.
    ~ParserRun() {
        // The flag is cleared before the stream is ended, so the parser, once woken, finds both
        // reasons to stop. This runs ahead of member destruction, so the callbacks can still write
        // to their lists.
        running = false;
        buffer.endOfStream();
    }
    // The callbacks capture `this` and the running parse refers to `buffer`, so a copy would leave
    // them pointing into the source object.
    ParserRun(const ParserRun&) = delete;
    ParserRun& operator=(const ParserRun&) = delete;

    // Splits the bytes into pieces of `chunk`, the last one shorter: 60 bytes in sevens make eight
    // full pieces and one of 4. `chunk` must be positive or the loop would not advance. Tests
    // check results right after this returns, without running an event loop, so they depend on
    // `addChunk` resuming the parser directly.
    void feed(const QByteArray& bytes, qsizetype chunk) {
        for (qsizetype at = 0; at < bytes.size(); at += chunk)
            buffer.addChunk(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)));
    }
    bool finished() const { return task->isReady(); }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in `_data` is not a test itself but
// fills the table for the slot of the same name, which then runs once per row. The column names
// and types there must match the QFETCH lines.
class TestMoLinkProtocol : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreTheCamerasOwn();

    void probeHosts_data();
    void probeHosts();
    void acceptedReplies_data();
    void acceptedReplies();

    void headerLength_data();
    void headerLength();

    void parserCutsFrames_data();
    void parserCutsFrames();
    void parserInvalidLengths_data();
    void parserInvalidLengths();
    void parserResumesRightAfterAStrayMarker_data();
    void parserResumesRightAfterAStrayMarker();
    void parserRestoresMiddleByte_data();
    void parserRestoresMiddleByte();
    void parserConnectionLost_data();
    void parserConnectionLost();
    void parserStopsWhenNotRunning();

    void bufferGrowsOnceForLargeFrame();
    void bufferCompactsInPlace();
    void bufferReadsBufferedBytesAfterClose();
    void bufferIdleTimeoutWakesEveryWaiter();

    void messagesRoundTrip();
    void messageReadersRejectOtherMessages();
};

void TestMoLinkProtocol::defaultsAreTheCamerasOwn() {
    // Expected values are written out as literals instead of being taken from the configuration,
    // so a changed default fails here.
    QCOMPARE(MoLinkConfig::discoveryPort, quint16(52110));
    QCOMPARE(QByteArray(MoLinkConfig::discoveryProbe), QByteArray("Hello,I'm on line!"));
    QCOMPARE(MoLinkConfig::fixedProbeHosts(),
             QStringList({"255.255.255.255", "192.168.10.255", "192.168.10.123"}));
    QCOMPARE(QByteArray(MoLinkConfig::defaultCameraIp), QByteArray("192.168.10.123"));
    QCOMPARE(MoLinkConfig::streamPort, quint16(7060));
    // The hex spells the nine ASCII bytes "BoundaryS", with no terminating NUL.
    QCOMPARE(MoLinkConfig::boundaryStart(), QByteArray::fromHex("426f756e6461727953"));
    // 5 * 1024 * 1024 bytes. The length itself is still allowed; 5242881 is the first one the
    // parser refuses.
    QCOMPARE(MoLinkConfig::maxJpegLength, 5242880);

    const MoLinkDiscoveryTimings discovery;
    QCOMPARE(discovery.probePause, 50ms);
    QCOMPARE(discovery.replyWait, 2000ms);
    const MoLinkDiscoverySettings discoverySettings;
    QCOMPARE(discoverySettings.port, quint16(52110));
    QVERIFY(!discoverySettings.probeHosts);

    const MoLinkConnectionTimings connection;
    QCOMPARE(connection.connectTimeout, 3000ms);
    QCOMPARE(connection.reconnectDelay, 2000ms);
    QCOMPARE(connection.idleTimeout, 3000ms);
    QCOMPARE(MoLinkServiceSettings().streamPort, quint16(7060));
    QCOMPARE(MoLinkWorkerSettings().fpsInterval, 1000ms);

    const MoLinkClientTimings client;
    QCOMPARE(client.readyTimeout, 5000ms);
    QCOMPARE(client.stopTimeout, 3000ms);
    QCOMPARE(client.displayInterval, 33ms);
    QCOMPARE(client.statsInterval, 1000ms);
    QCOMPARE(MoLinkClientSettings().cameraIp, QString("192.168.10.123"));
    QCOMPARE(MoLinkUiFrameThrottle({}).interval(), 33ms);
    // The buffer's own default must agree with the connection's `idleTimeout` above; they are
    // checked separately because either could drift.
    QCOMPARE(MoLinkSocketBuffer().idleTimeout(), 3000ms);
}

void TestMoLinkProtocol::probeHosts_data() {
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("expected");
    const QStringList fixed{"255.255.255.255", "192.168.10.255", "192.168.10.123"};
    QTest::newRow("no interfaces") << QStringList() << fixed;
    QTest::newRow("camera network keeps second place") << QStringList{"192.168.10.57"} << fixed;
    // Each local address has its last part replaced by 255 and follows the fixed hosts in the
    // order given, whatever the real netmask of the interface.
    QTest::newRow("two interfaces in order")
        << QStringList{"10.0.0.7", "172.16.5.20"} << fixed + QStringList{"10.0.0.255", "172.16.5.255"};
    QTest::newRow("same subnet twice")
        << QStringList{"10.1.2.3", "10.1.2.99"} << fixed + QStringList{"10.1.2.255"};
    // Three parts, five parts and an empty string are each dropped without stopping the walk, so
    // the valid address after them still adds its broadcast host.
    QTest::newRow("malformed skipped")
        << QStringList{"10.0.0", "1.2.3.4.5", "", "192.168.1.20"} << fixed + QStringList{"192.168.1.255"};
}

void TestMoLinkProtocol::probeHosts() {
    QFETCH(QStringList, local);
    QFETCH(QStringList, expected);
    QCOMPARE(MoLinkDiscovery::discoveryProbeHosts(local), expected);
}

void TestMoLinkProtocol::acceptedReplies_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    // A reply counts when its first bytes are exactly "MoLink" or an opening brace. What follows
    // is not checked, so a lone brace passes although it is not valid JSON.
    QTest::newRow("MoLink text") << QByteArray("MoLink camera v2") << true;
    QTest::newRow("just MoLink") << QByteArray("MoLink") << true;
    QTest::newRow("json object") << QByteArray("{\"ip\":\"x\"}") << true;
    QTest::newRow("brace alone") << QByteArray("{") << true;
    QTest::newRow("lower case") << QByteArray("molink camera") << false;
    QTest::newRow("leading space") << QByteArray(" MoLink") << false;
    QTest::newRow("truncated prefix") << QByteArray("MoLin") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("echoed probe") << QByteArray("Hello,I'm on line!") << false;
    // The check works on raw bytes. Invalid UTF-8 behind the prefix does no harm, while a stray
    // byte ahead of it fails the match.
    QTest::newRow("invalid UTF-8 after prefix") << QByteArray("MoLink\xff\xfe\xc3") << true;
    QTest::newRow("invalid UTF-8 after brace") << QByteArray("{\x80\x80") << true;
    QTest::newRow("invalid UTF-8 before prefix") << QByteArray("\xffMoLink") << false;
    // A lax decoder would turn C1 BB into 0x7B, the opening brace. Rejecting it shows that the
    // reply is not decoded before the comparison.
    QTest::newRow("overlong encoding of brace") << QByteArray("\xc1\xbb") << false;
}

void TestMoLinkProtocol::acceptedReplies() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QCOMPARE(MoLinkDiscovery::isAcceptedReply(reply), accepted);
}

void TestMoLinkProtocol::headerLength_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint32>("length");
    // Builds a 32-byte header with the length at offset 4. The 0x5A filler makes a read from a
    // wrong offset give a wrong number instead of a plausible zero.
    const auto withLength = [](qint32 n) {
        QByteArray h(32, '\x5a');
        qToLittleEndian<qint32>(n, h.data() + 4);
        return h;
    };
    QTest::newRow("one") << withLength(1) << 1;
    // Stored as 56 34 12 00, so a big-endian read would give 0x56341200.
    QTest::newRow("little-endian") << withLength(0x00123456) << 0x00123456;
    QTest::newRow("maximum") << withLength(5242880) << 5242880;
    // The reader hands negative values through unchanged; the range check belongs to the parser.
    // Using -2 keeps this apart from the -1 returned for a short header.
    QTest::newRow("negative") << withLength(-2) << -2;
    // The length field occupies bytes 4 to 7, so eight bytes suffice and seven do not.
    QTest::newRow("exactly eight bytes") << withLength(77).left(8) << 77;
    QTest::newRow("seven bytes") << withLength(77).left(7) << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void TestMoLinkProtocol::headerLength() {
    QFETCH(QByteArray, header);
    QFETCH(qint32, length);
    QCOMPARE(readJpegSizeFromMoLinkHeader(header), length);
}

void TestMoLinkProtocol::parserCutsFrames_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qsizetype>("chunk");
    QTest::addColumn<QList<QByteArray>>("expected");

    // The sizes cover three cases: `b` is larger than the buffer's initial 65536 bytes, and `c`,
    // at 3 bytes, is the shortest payload whose middle byte is inverted on the wire.
    const QByteArray a = payload(5000, 1), b = payload(70000, 2), c = payload(3, 3);
    const QByteArray fa = MoLinkCameraDevice::frameBytes(a, 0);
    const QByteArray fb = MoLinkCameraDevice::frameBytes(b, 1);
    const QByteArray fc = MoLinkCameraDevice::frameBytes(c, 2);
    const QList<QByteArray> all{a, b, c};
    const QByteArray plain = fa + fb + fc;
    QTest::newRow("one chunk") << plain << plain.size() << all;
    QTest::newRow("16 KiB chunks") << plain << qsizetype(16384) << all;
    QTest::newRow("one byte at a time") << plain << qsizetype(1) << all;
    QTest::newRow("seven-byte chunks") << plain << qsizetype(7) << all;
    // The marker of the second frame is split between two chunks.
    QTest::newRow("marker split across chunks") << plain << fa.size() + 4 << all;
    // The explicit length 21 is needed because of the embedded NUL, and it cuts the text off at
    // "BoundaryBo". Replacing 'S' in the payload guarantees that no complete marker occurs by
    // chance, since the marker ends in that letter.
    const QByteArray junk = QByteArray("Boundar\x00xyzBoundaryBoun", 21) + payload(300, 9).replace('S', 'T');
    // The "Bou" directly before the last frame makes a partial match fail on the real marker's
    // 'B', which must then count as the start of a new match.
    QTest::newRow("garbage before and between frames")
        << junk + fa + junk + fb + QByteArray("Bou") + fc << qsizetype(1000) << all;
    // The first frame's nine trailer bytes are overwritten, yet both frames must come out: the
    // trailer is skipped by length, not compared.
    QTest::newRow("trailer content is not examined")
        << fa.left(fa.size() - 9) + QByteArray(9, 'S') + fb << qsizetype(4096) << QList<QByteArray>{a, b};
}

void TestMoLinkProtocol::parserCutsFrames() {
    QFETCH(QByteArray, stream);
    QFETCH(qsizetype, chunk);
    QFETCH(QList<QByteArray>, expected);
    ParserRun run;
    run.feed(stream, chunk);
    QCOMPARE(run.frames, expected);
    QVERIFY(run.invalidSizes.isEmpty());
    QVERIFY(run.lost.isEmpty());
    // The stream was not closed, so after the last frame the parser must be waiting for another
    // marker, not done.
    QVERIFY(!run.finished());
}

void TestMoLinkProtocol::parserInvalidLengths_data() {
    QTest::addColumn<qint32>("length");
    QTest::newRow("zero") << 0;
    QTest::newRow("minus one") << -1;
    QTest::newRow("most negative") << std::numeric_limits<qint32>::min();
    // Lengths from 1 to 5242880 are valid, so this row and the zero row sit just outside each end.
    QTest::newRow("one past the maximum") << 5242881;
}

void TestMoLinkProtocol::parserInvalidLengths() {
    QFETCH(qint32, length);
    const QByteArray good = payload(1234, 4);
    ParserRun run;
    // A bad header followed by stray bytes that look like the start of a frame,
    // then a good frame: the parser resynchronises on the next marker.
    run.feed(MoLinkCameraDevice::headerOnly(length) + payload(50, 5).replace('S', 'T') +
                 MoLinkCameraDevice::frameBytes(good, 7),
             333);
    // The bad length is reported once and the parse goes on. The stray bytes begin with 5 * 13 + 1
    // = 66, which is 'B', so a false start of the marker also has to be abandoned on the way.
    QCOMPARE(run.invalidSizes, QList<qint32>{length});
    QCOMPARE(run.frames, QList<QByteArray>{good});
    QVERIFY(run.lost.isEmpty());
}

void TestMoLinkProtocol::parserResumesRightAfterAStrayMarker_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qsizetype>("chunk");
    QTest::addColumn<QList<QByteArray>>("expected");
    // A stray "BoundaryS" just before a real one: the bytes after the stray are
    // the real marker, read as a header they give the length "dary".
    const QByteArray reproducer = QByteArray::fromHex("426f756e6461727953"
                                                      "426f756e6461727953"
                                                      "00000000010000") +
                                  QByteArray(25, '\0') + QByteArray::fromHex("ab545241494c45522121");
    QCOMPARE(reproducer.size(), 60);
    // The chunk sizes put the break at different places; with 10, the first piece ends one byte
    // into the real marker.
    for (const qsizetype chunk : {qsizetype(60), qsizetype(1), qsizetype(7), qsizetype(10)})
        QTest::addRow("60-byte reproducer, %lld-byte chunks", static_cast<long long>(chunk))
            << reproducer << chunk << QList<QByteArray>{QByteArray::fromHex("ab")};
    const QByteArray a = payload(900, 1), b = payload(40, 2);
    QTest::newRow("stray marker before a simulated frame")
        << QByteArray("BoundaryS") + MoLinkCameraDevice::frameBytes(a, 0) +
               MoLinkCameraDevice::frameBytes(b, 1)
        << qsizetype(64) << QList<QByteArray>{a, b};
}

void TestMoLinkProtocol::parserResumesRightAfterAStrayMarker() {
    QFETCH(QByteArray, stream);
    QFETCH(qsizetype, chunk);
    QFETCH(QList<QByteArray>, expected);
    ParserRun run;
    run.feed(stream, chunk);
    QCOMPARE(run.frames, expected);
    // Bytes 4 to 7 of "BoundaryS" are "dary", which read little-endian is 0x79726164, over two
    // thousand million and far above the maximum. It must be reported exactly once.
    QCOMPARE(run.invalidSizes, QList<qint32>{qFromLittleEndian<qint32>("dary")});
    QVERIFY(run.lost.isEmpty());
}

void TestMoLinkProtocol::parserRestoresMiddleByte_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("1 byte, unchanged on the wire") << qsizetype(1);
    QTest::newRow("2 bytes, unchanged on the wire") << qsizetype(2);
    QTest::newRow("3 bytes, index 1") << qsizetype(3);
    QTest::newRow("10 bytes, index 5") << qsizetype(10);
    QTest::newRow("largest allowed") << qsizetype(5242880);
}

void TestMoLinkProtocol::parserRestoresMiddleByte() {
    QFETCH(qsizetype, size);
    const QByteArray jpeg = payload(size, 6);
    // Built by hand so the expectation does not come from the simulator.
    QByteArray wire = jpeg;
    // The wire format inverts the byte at index size / 2, but only above two bytes: size 3 changes
    // index 1, size 10 index 5.
    if (size > 2)
        wire[size / 2] = char(~uchar(wire[size / 2]));
    QByteArray header(32, '\0');
    qToLittleEndian<qint32>(qint32(size), header.data() + 4);
    ParserRun run;
    run.feed("BoundaryS" + header + wire + "TRAILER!!", 65536);
    QCOMPARE(run.frames.size(), 1);
    QCOMPARE(run.frames.first().size(), size);
    QVERIFY(run.frames.first() == jpeg);
    // Confirms that the one-byte and two-byte rows really sent the payload unaltered.
    if (size <= 2)
        QCOMPARE(wire, jpeg);
}

void TestMoLinkProtocol::parserConnectionLost_data() {
    QTest::addColumn<qsizetype>("cut");
    QTest::addColumn<QString>("reason");
    // Offsets into the second frame of a two-frame stream.
    QTest::newRow("no second frame") << qsizetype(0) << "Stream closed while scanning for BoundaryS";
    QTest::newRow("half a marker") << qsizetype(5) << "Stream closed while scanning for BoundaryS";
    // A frame is marker 9, header 32, payload, trailer 9. Offset 29 is therefore 20 bytes into the
    // header, 541 is 500 into the payload, and 1044 is 3 into the trailer.
    QTest::newRow("in the header") << qsizetype(9 + 20) << "Connection lost while reading frame header";
    QTest::newRow("in the payload") << qsizetype(41 + 500) << "Connection lost while reading JPEG payload";
    QTest::newRow("in the trailer") << qsizetype(41 + 1000 + 3) << "Connection lost while reading trailer";
}

void TestMoLinkProtocol::parserConnectionLost() {
    QFETCH(qsizetype, cut);
    QFETCH(QString, reason);
    const QByteArray first = payload(800, 1);
    ParserRun run;
    run.feed(MoLinkCameraDevice::frameBytes(first, 0) +
                 MoLinkCameraDevice::frameBytes(payload(1000, 2), 1).left(cut),
             4096);
    QVERIFY(!run.finished());
    // Closing the stream must finish the parse before this call returns, as the next line checks
    // without running an event loop. The first frame stays delivered, and just one reason is
    // reported.
    run.buffer.endOfStream();
    QVERIFY(run.finished());
    QCOMPARE(run.frames, QList<QByteArray>{first});
    QCOMPARE(run.lost, QStringList{reason});
}

void TestMoLinkProtocol::parserStopsWhenNotRunning() {
    ParserRun run;
    // 60 bytes are the marker, the header and 19 of the 100 payload bytes, so the parser is left
    // waiting inside the payload.
    run.feed(MoLinkCameraDevice::frameBytes(payload(100), 0).left(60), 60);
    // Clearing the flag wakes nobody; the parser sees it only when something resumes it.
    run.running = false;
    // A wake-up with new bytes finds the service stopped: the read gives up and
    // says where it was.
    run.buffer.addChunk("x");
    QVERIFY(run.finished());
    QCOMPARE(run.lost, QStringList{"Connection lost while reading JPEG payload"});
    QVERIFY(run.frames.isEmpty());
}

void TestMoLinkProtocol::bufferGrowsOnceForLargeFrame() {
    ParserRun run;
    QCOMPARE(run.buffer.capacity(), 65536);
    const QByteArray big = payload(100000, 3);
    run.feed(MoLinkCameraDevice::frameBytes(big, 0), 16384);
    QCOMPARE(run.frames, QList<QByteArray>{big});
    // 65536 doubled once, which is enough for the 100000-byte payload.
    QCOMPARE(run.buffer.capacity(), 131072);
    // Many more frames of every size up to the big one: the storage stays put.
    for (int i = 1; i < 40; ++i)
        run.feed(MoLinkCameraDevice::frameBytes(payload(1000 + 2500 * i, i), quint32(i)), 16384);
    // The sizes run from 3500 to 98500 bytes, all below the first frame's, so the capacity reached
    // there has to last for all 40 frames.
    QCOMPARE(run.frames.size(), 40);
    QCOMPARE(run.buffer.capacity(), 131072);
}

void TestMoLinkProtocol::bufferCompactsInPlace() {
    MoLinkSocketBuffer buffer;
    const MoLinkSocketBuffer::IsRunning running = [] { return true; };
    const QByteArray data = payload(60000, 8);
    buffer.addChunk(data);
    // Runs one read to its end and gives its result, or nullopt when the read fails.
    const auto read = [&](qsizetype n) {
        auto task = [&]() -> QCoro::Task<std::optional<QByteArray>> {
            co_return co_await buffer.readExact(n, running);
        }();
        return test::runTask(std::move(task), 1s);
    };
    QCOMPARE(read(8191), data.left(8191));
    // The threshold is 8192 consumed bytes; this read stops one short of it.
    QCOMPARE(buffer.readPosition(), 8191); // below the threshold: nothing moves
    QCOMPARE(read(1), data.mid(8191, 1));
    QCOMPARE(buffer.readPosition(), 0); // from 8 KiB on, the unread bytes move to the front
    QCOMPARE(buffer.writePosition(), 60000 - 8192);
    // Room made by compaction is used instead of growing.
    buffer.addChunk(payload(10000, 9));
    // After compaction 51808 + 10000 = 61808 bytes fit into 65536. Without it the write position
    // would have reached 70000 and forced the storage to grow.
    QCOMPARE(buffer.capacity(), 65536);
    QCOMPARE(read(60000 - 8192), data.mid(8192));
    QCOMPARE(read(10000), payload(10000, 9));
    // Asking for nothing succeeds with an empty array, which is distinct from the nullopt of a
    // failed read.
    QCOMPARE(read(0), QByteArray(""));
}

void TestMoLinkProtocol::bufferReadsBufferedBytesAfterClose() {
    MoLinkSocketBuffer buffer;
    const MoLinkSocketBuffer::IsRunning running = [] { return true; };
    buffer.addChunk("abcdef");
    buffer.endOfStream();
    const auto read = [&](qsizetype n) {
        return test::runTask(
            [&]() -> QCoro::Task<std::optional<QByteArray>> {
                co_return co_await buffer.readExact(n, running);
            }(),
            1s);
    };
    QCOMPARE(read(4), std::optional<QByteArray>("abcd"));
    // The failed read must leave the two remaining bytes in place, because the next read still
    // expects them.
    QCOMPARE(read(3), std::nullopt); // only two left
    QCOMPARE(read(2), std::optional<QByteArray>("ef"));
}

void TestMoLinkProtocol::bufferIdleTimeoutWakesEveryWaiter() {
    MoLinkSocketBuffer buffer(nullptr, 300ms);
    const MoLinkSocketBuffer::IsRunning running = [] { return true; };
    QByteArray window(9, '\0');
    const QByteArray marker = MoLinkConfig::boundaryStart();
    QElapsedTimer clock;
    clock.start();
    // The lambda object is gone once this statement ends, while the coroutine lives on. Its
    // captures are read only as it starts, before the first wait; code added after the `co_await`
    // must not use them.
    auto reader = [&]() -> QCoro::Task<std::optional<QByteArray>> {
        co_return co_await buffer.readExact(10, running);
    }();
    auto scanner = [&]() -> QCoro::Task<bool> {
        co_return co_await buffer.scanForSequence(marker, window, running);
    }();
    // Data keeps the waits alive: each arrival starts the idle time afresh.
    for (int i = 0; i < 4; ++i) {
        // Each pause is half the 300 ms idle time. Were the timer not restarted by arrivals, the
        // buffer would close during this loop.
        test::spinFor(150ms);
        buffer.addChunk("x");
    }
    // Only four of the ten requested bytes have arrived, and 'x' is not part of the marker, so
    // neither waiter can succeed. Only the timeout can release them.
    QVERIFY(!reader.isReady());
    QVERIFY(!buffer.isClosed());
    QVERIFY(QTest::qWaitFor([&] { return reader.isReady() && scanner.isReady(); }, 3000));
    QVERIFY(buffer.isClosed());
    // Four pauses of 150 ms, then a full idle period counted from the last arrival.
    QVERIFY(clock.elapsed() >= 600 + 300);
    QCOMPARE(test::runTask(std::move(reader), 1s), std::nullopt);
    QCOMPARE(test::runTask(std::move(scanner), 1s), false);
}

void TestMoLinkProtocol::messagesRoundTrip() {
    const QVariantList start = msg::startCommand("10.0.0.9");
    QVERIFY(msg::isStartCommand(start));
    QCOMPARE(msg::startCameraIp(start), std::optional<QString>("10.0.0.9"));
    // With only an address given, discovery defaults to on and debug logging to off. The third
    // argument of `startCommand` sets the latter, as the call below shows.
    QCOMPARE(msg::startAutoDiscover(start), std::optional<bool>(true));
    QCOMPARE(msg::startLogDebug(start), std::optional<bool>(false));
    QCOMPARE(msg::startLogDebug(msg::startCommand("h", false, true)), std::optional<bool>(true));
    QVERIFY(msg::isStopCommand(msg::stopCommand()));
    QVERIFY(msg::isStoppedEvent(msg::stoppedEvent()));

    QObject endpoint;
    QCOMPARE(msg::parseReadyEvent(msg::readyEvent(&endpoint)), std::optional<QObject*>(&endpoint));
    for (auto state : {MoLinkConnectionState::disconnected, MoLinkConnectionState::discovering,
                       MoLinkConnectionState::connecting, MoLinkConnectionState::streaming,
                       MoLinkConnectionState::reconnecting})
        QCOMPARE(msg::parseStateEvent(msg::stateEvent(state)), std::optional(state));
    // Pins the number sent for this state, in the element after the tag; reordering the enum would
    // otherwise pass the round trip unnoticed.
    QCOMPARE(msg::stateEvent(MoLinkConnectionState::streaming).at(1).toInt(), 3);
    QCOMPARE(msg::parseStatusEvent(msg::statusEvent("s")), std::optional<QString>("s"));
    QCOMPARE(msg::parseLogEvent(msg::logEvent("l")), std::optional<QString>("l"));
    QCOMPARE(msg::parseFpsEvent(msg::fpsEvent(29)), std::optional<qint64>(29));
    QCOMPARE(msg::parseErrorEvent(msg::errorEvent("Worker error: x")),
             std::optional<QString>("Worker error: x"));

    // The frames' bytes travel by reference, in order.
    const QByteArray jpeg = payload(4096);
    const QByteArray second = payload(100);
    const auto frames = msg::parseFrameEvent(msg::frameEvent({jpeg, second}));
    // The size is checked first because QVERIFY leaves the test on failure, so the `at` calls
    // below are reached only with two frames.
    QVERIFY(frames && frames->size() == 2);
    QCOMPARE(frames->at(0).constData(), jpeg.constData());
    QCOMPARE(frames->at(1).constData(), second.constData());
}

void TestMoLinkProtocol::messageReadersRejectOtherMessages() {
    // The tag is right but no state has the number 7 or -1, so the value must be range-checked
    // before it becomes an enum.
    QCOMPARE(msg::parseStateEvent({QString("state"), 7}), std::nullopt);
    QCOMPARE(msg::parseStateEvent({QString("state"), -1}), std::nullopt);
    // Log and status messages both carry one string, so only the tag can tell them apart.
    QCOMPARE(msg::parseStatusEvent(msg::logEvent("x")), std::nullopt);
    QCOMPARE(msg::parseFrameEvent(msg::statusEvent("x")), std::nullopt);
    QCOMPARE(msg::parseFpsEvent({QString("fps")}), std::nullopt);
    QCOMPARE(msg::startCameraIp(msg::stopCommand()), std::nullopt);
    // A start message without its last element is refused instead of falling back to the default
    // of false.
    QCOMPARE(msg::startLogDebug({QString("start"), QString("h"), true}), std::nullopt);
    // An empty list and a first element that is not a string must both be turned down without
    // reading past the end.
    QVERIFY(!msg::isStopCommand({}));
    QVERIFY(!msg::isStopCommand({42}));
    QVERIFY(!msg::isStoppedEvent(msg::stopCommand()));
}

// Provides a QCoreApplication, whose event loop the timer-based tests need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestMoLinkProtocol)
#include "tst_molink_protocol.moc"
