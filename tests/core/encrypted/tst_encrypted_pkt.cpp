// ctest-label: unit
#include "core/encrypted/encrypted_pkt.h"

#include "testlib/allocation_meter.h"

#include <QtTest>

using namespace ivro;

namespace {

// Builds the 13-byte frame header: four magic bytes ("PKT" and a zero), the sequence in four, the
// type in one, the payload length in four. The length is written as given and not checked against
// a payload, so a row can announce more bytes than follow, or a length that the buffer must
// refuse.
QByteArray header(quint8 type, quint32 length, quint32 sequence = 7) {
    QByteArray h("PKT", 3);
    h.append('\0');
    // Each cast to char keeps the low eight bits, so shifting by 24, 16, 8 and 0 writes the
    // highest byte first: sequence 256 becomes 00 00 01 00.
    h.append(char(sequence >> 24))
        .append(char(sequence >> 16))
        .append(char(sequence >> 8))
        .append(char(sequence));
    h.append(char(type));
    h.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    return h;
}

// A complete frame: the length is measured from the payload, so the two agree. Rows that need them
// to disagree call header() directly.
QByteArray frame(quint8 type, const QByteArray& payload) {
    return header(type, quint32(payload.size())) + payload;
}

// "<call>:<type>:<payload>" for every frame each takeFrames() call returned.
using Taken = QStringList;

} // namespace

// Tests on plain bytes, with no socket. Qt Test pairs each slot with the _data slot of the same
// name and runs it once per row, so a new case usually means a new row and no new code. header()
// and frame() supply the input for the buffer tests, which feed an EncryptedPktBuffer piece by
// piece; the other slots call one free function or payloadAsString().
class TstEncryptedPkt : public QObject {
    Q_OBJECT
private slots:
    void commandRequestBytes_data();
    void commandRequestBytes();
    void takeFrames_data();
    void takeFrames();
    void payloadAsString_data();
    void payloadAsString();
    void controlLooksOk_data();
    void controlLooksOk();
    void photoPushPayload_data();
    void photoPushPayload();
    void netcfgValue_data();
    void netcfgValue();
    void netcfgValueNamesItsSetting_data();
    void netcfgValueNamesItsSetting();
    void framesCarryTheirSequence();
    void takingAfterEveryPieceStaysLinear_data();
    void takingAfterEveryPieceStaysLinear();
};

// The expected bytes are spelled out in hex instead of coming from header(), so a mistake in that
// helper cannot hide the same mistake in the request builder. The type byte of a request is 01.
void TstEncryptedPkt::commandRequestBytes_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<quint64>("sequence");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray ssid = "netcfg_get WIFI_SSID";
    // The command has 20 bytes, hence the length 00000014. fromHex() skips the spaces, which only
    // separate the fields.
    QTest::newRow("sequence 0") << QString::fromLatin1(ssid) << quint64(0)
                                << QByteArray::fromHex("50 4B 54 00 00000000 01 00000014") + ssid;
    QTest::newRow("sequence 256") << QString::fromLatin1(ssid) << quint64(256)
                                  << QByteArray::fromHex("50 4B 54 00 00000100 01 00000014") + ssid;
    // 0x100000003 does not fit the four-byte field; the high part is cut off and 3 is sent.
    QTest::newRow("sequence keeps its low 32 bits")
        << QStringLiteral("sysreset") << quint64(0x1'0000'0003ULL)
        << QByteArray::fromHex("50 4B 54 00 00000003 01 00000008") + "sysreset";
    // The length counts UTF-8 bytes, not characters.
    QTest::newRow("length in UTF-8 bytes")
        << QStringLiteral("é") << quint64(1) << QByteArray::fromHex("50 4B 54 00 00000001 01 00000002 C3 A9");
    // An empty command still gives a whole 13-byte header, with length 0 and nothing after it.
    QTest::newRow("empty command") << QString() << quint64(2)
                                   << QByteArray::fromHex("50 4B 54 00 00000002 01 00000000");
}

void TstEncryptedPkt::commandRequestBytes() {
    QFETCH(QString, command);
    QFETCH(quint64, sequence);
    QFETCH(QByteArray, expected);
    const QByteArray bytes = buildEncryptedCmdRequest(command, sequence);
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    // 13 header bytes plus the 20 bytes of the command. Both WIFI_SSID rows reach this check.
    if (command == QLatin1String("netcfg_get WIFI_SSID"))
        QCOMPARE(bytes.size(), 33);
}

// In "taken" the first number is the index of the chunk after which the frame came out, so a row
// fixes when a frame appears as well as what it holds. "leftBuffered" is what remains after the
// last chunk.
void TstEncryptedPkt::takeFrames_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<Taken>("taken");
    QTest::addColumn<qsizetype>("leftBuffered");

    const QByteArray a = frame(2, "\"ok\"");
    const QByteArray b = frame(1, "second");
    QTest::newRow("two frames in one chunk")
        << QList<QByteArray>{a + b} << Taken{"0:2:\"ok\"", "0:1:second"} << qsizetype(0);

    // The frame has 34 bytes: 13 of header and 21 of payload. The cuts fall after byte 5, inside
    // the sequence, and after byte 15, two bytes into the payload, so both an unfinished header
    // and an unfinished payload have to wait.
    const QByteArray reply = frame(2, "{\"WIFI_SSID\":\"scope\"}");
    QTest::newRow("frame over three chunks comes out after the last")
        << QList<QByteArray>{reply.left(5), reply.mid(5, 10), reply.mid(15)}
        << Taken{"2:2:{\"WIFI_SSID\":\"scope\"}"} << qsizetype(0);

    QTest::newRow("garbage before a frame is skipped")
        << QList<QByteArray>{QByteArray(10, 'x') + a} << Taken{"0:2:\"ok\""} << qsizetype(0);

    // A magic with an impossible length is a false match: the search moves on
    // byte by byte and still finds the real frame behind it.
    QTest::newRow("oversize length is a false magic")
        << QList<QByteArray>{header(2, 0x800001) + b} << Taken{"0:1:second"} << qsizetype(0);
    // 0x800000 is the last length accepted, one less than in the row above. The 16 bytes left are
    // the header and "abc".
    QTest::newRow("largest length waits for its payload")
        << QList<QByteArray>{header(2, 0x800000) + "abc"} << Taken{} << qsizetype(16);

    // With length 0 the frame is complete as soon as its header is.
    QTest::newRow("empty payload") << QList<QByteArray>{frame(2, {})} << Taken{"0:2:"} << qsizetype(0);

    // One byte short of a header, so the length cannot be read yet and nothing may be dropped.
    QTest::newRow("twelve header bytes stay buffered")
        << QList<QByteArray>{a.left(12)} << Taken{} << qsizetype(12);

    // Dropped garbage is gone for good; the unfinished frame stays whole.
    QTest::newRow("incomplete frame kept from its magic")
        << QList<QByteArray>{"junk" + a.left(15)} << Taken{} << qsizetype(15);

    // The payload here is itself a valid empty frame. After a frame is taken the search must go on
    // behind its payload, or this row would yield an extra frame of type 1.
    QTest::newRow("magic inside a payload is payload")
        << QList<QByteArray>{frame(2, header(1, 0)) + b}
        << Taken{QStringLiteral("0:2:") + QString::fromLatin1(header(1, 0)), "0:1:second"} << qsizetype(0);

    // The empty chunk still counts as a call, so the frame comes out at index 2.
    QTest::newRow("empty chunk is ignored")
        << QList<QByteArray>{a.left(4), QByteArray(), a.mid(4)} << Taken{"2:2:\"ok\""} << qsizetype(0);

    // The first chunk ends after "PKT", before the zero that completes the magic. Those three
    // bytes must survive the first call for the second frame to be found.
    QTest::newRow("frame then the start of the next")
        << QList<QByteArray>{a + b.left(3), b.mid(3)} << Taken{"0:2:\"ok\"", "1:1:second"} << qsizetype(0);

    // A header needs 13 bytes, so a start within the last 12 cannot be judged yet. That tail is
    // kept even when, as here, it holds no part of a magic.
    QTest::newRow("garbage only shrinks to the last twelve bytes")
        << QList<QByteArray>{QByteArray(40, 'z')} << Taken{} << qsizetype(12);
}

void TstEncryptedPkt::takeFrames() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(Taken, taken);
    QFETCH(qsizetype, leftBuffered);

    // One buffer serves all chunks of a row, so an unfinished frame carries over from call to
    // call.
    EncryptedPktBuffer buffer;
    Taken got;
    for (int call = 0; call < chunks.size(); ++call) {
        buffer.add(chunks[call]);
        for (const EncryptedPktFrame& f : buffer.takeFrames())
            got << QStringLiteral("%1:%2:%3").arg(call).arg(f.type).arg(QString::fromLatin1(f.payload));
    }
    QCOMPARE(got, taken);
    QCOMPARE(buffer.bufferedSize(), leftBuffered);

    // Some rows arrive here with 12, 15 or 16 bytes of an unfinished frame; clear() must forget
    // those too.
    buffer.clear();
    QCOMPARE(buffer.bufferedSize(), qsizetype(0));
    QVERIFY(buffer.takeFrames().isEmpty());
}

void TstEncryptedPkt::payloadAsString_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("{\"ok\"}") << QStringLiteral("{\"ok\"}");
    QTest::newRow("utf-8") << QByteArray("caf\xC3\xA9") << QStringLiteral("café");
    // Not valid UTF-8: every byte becomes one character.
    QTest::newRow("latin-1 fallback") << QByteArray("caf\xE9!") << QStringLiteral("café!");
    // C3 opens a two-byte UTF-8 sequence that never ends. The whole payload then falls back to
    // Latin-1, giving two characters and no replacement mark.
    QTest::newRow("truncated sequence") << QByteArray("a\xC3") << QString::fromLatin1("a\xC3");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TstEncryptedPkt::payloadAsString() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    const EncryptedPktFrame f{2, payload};
    QCOMPARE(f.payloadAsString(), text);
}

// The quotes belong to the match: "ok" inside quotes counts in the three spellings below and
// anywhere in the text, while the bare word does not.
void TstEncryptedPkt::controlLooksOk_data() {
    QTest::addColumn<std::optional<QString>>("reply");
    QTest::addColumn<bool>("ok");
    QTest::newRow("no reply") << std::optional<QString>() << false;
    QTest::newRow("quoted ok") << std::optional<QString>("{\"result\":\"ok\"}") << true;
    QTest::newRow("quoted OK") << std::optional<QString>("\"OK\"") << true;
    QTest::newRow("quoted Ok") << std::optional<QString>("status \"Ok\" done") << true;
    QTest::newRow("bare ok") << std::optional<QString>("ok") << false;
    QTest::newRow("quoted error") << std::optional<QString>("\"error\"") << false;
    QTest::newRow("empty") << std::optional<QString>(QString()) << false;
}

void TstEncryptedPkt::controlLooksOk() {
    QFETCH(std::optional<QString>, reply);
    QFETCH(bool, ok);
    QCOMPARE(encryptedControlLooksOk(reply), ok);
}

// Unlike the ok check, this one is case-sensitive. It works on raw bytes, so a chunk can be judged
// before any frame has been cut out of it.
void TstEncryptedPkt::photoPushPayload_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isPhoto");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("json key") << QByteArray("{\"photo\":1}") << true;
    QTest::newRow("json value") << QByteArray("{\"event\":\"photo\"}") << true;
    QTest::newRow("inside a whole frame") << frame(2, "{\"event\":\"photo\"}") << true;
    QTest::newRow("without quotes") << QByteArray("photo") << false;
    QTest::newRow("capital letter") << QByteArray("{\"Photo\":1}") << false;
    // FF and FE cannot occur in valid UTF-8, so the match must not depend on the bytes decoding
    // cleanly.
    QTest::newRow("latin-1 bytes around it") << QByteArray("\xFF\"photo\"\xFE") << true;
}

void TstEncryptedPkt::photoPushPayload() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isPhoto);
    QCOMPARE(isEncryptedPhotoPushPayload(bytes), isPhoto);
}

// The value is the last quoted string of the reply. An empty optional means there is no value,
// which differs from a value that is an empty string.
void TstEncryptedPkt::netcfgValue_data() {
    QTest::addColumn<std::optional<QString>>("reply");
    QTest::addColumn<std::optional<QString>>("value");
    using Opt = std::optional<QString>;
    QTest::newRow("no reply") << Opt() << Opt();
    QTest::newRow("empty text") << Opt(QString()) << Opt();
    QTest::newRow("last quoted string") << Opt("{\"WIFI_SSID\":\"Scope-42\"}") << Opt("Scope-42");
    QTest::newRow("single quote") << Opt("value=\"abc") << Opt();
    QTest::newRow("quote only at the start") << Opt("\"abc") << Opt();
    // A setting that is present but empty: the optional is set and holds "".
    QTest::newRow("two adjacent quotes at the end") << Opt("WIFI_PASSWORD=\"\"") << Opt(QString());
    QTest::newRow("quoted error") << Opt("{\"WIFI_SSID\":\"error\"}") << Opt();
    // Only a string that is exactly "error" counts as a failure, not one that starts with it.
    QTest::newRow("error with more text is a value") << Opt("\"errors\"") << Opt("errors");
    QTest::newRow("no quotes") << Opt("0") << Opt();
}

void TstEncryptedPkt::netcfgValue() {
    QFETCH(std::optional<QString>, reply);
    QFETCH(std::optional<QString>, value);
    QCOMPARE(encryptedNetcfgValueOf(reply), value);
}

// Only a reply that names the setting asked for answers "netcfg_get setting".
void TstEncryptedPkt::netcfgValueNamesItsSetting_data() {
    QTest::addColumn<std::optional<QString>>("reply");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<std::optional<QString>>("value");
    using Opt = std::optional<QString>;
    QTest::newRow("the setting asked for")
        << Opt("{\"WIFI_SSID\":\"Scope-42\"}") << "WIFI_SSID" << Opt("Scope-42");
    QTest::newRow("spaces around the colon")
        << Opt("{ \"WIFI_SSID\" : \"a b\" }") << "WIFI_SSID" << Opt("a b");
    // This row and the next use two names where one begins with the other. Both directions must
    // fail, so the name has to match as a whole.
    QTest::newRow("another setting's answer")
        << Opt("{\"WIFI_PASSWORD\":\"70319046\"}") << "WIFI_PASSWORD_CHANGE" << Opt();
    QTest::newRow("a longer name that starts the same")
        << Opt("{\"WIFI_PASSWORD_CHANGE\":\"0\"}") << "WIFI_PASSWORD" << Opt();
    // The name must stand as the key; finding it somewhere in the text is not enough.
    QTest::newRow("the name only as the value") << Opt("{\"result\":\"WIFI_SSID\"}") << "WIFI_SSID" << Opt();
    QTest::newRow("no name") << Opt("\"Scope-42\"") << "WIFI_SSID" << Opt();
    QTest::newRow("quoted error") << Opt("{\"WIFI_SSID\":\"error\"}") << "WIFI_SSID" << Opt();
    QTest::newRow("no reply") << Opt() << "WIFI_SSID" << Opt();
}

void TstEncryptedPkt::netcfgValueNamesItsSetting() {
    QFETCH(std::optional<QString>, reply);
    QFETCH(QString, setting);
    QFETCH(std::optional<QString>, value);
    QCOMPARE(encryptedNetcfgValueOf(reply, setting), value);
}

void TstEncryptedPkt::framesCarryTheirSequence() {
    EncryptedPktBuffer buffer;
    // 0xFFFFFFFE lies beyond the signed 32-bit range, and 256 would read as 65536 with the bytes
    // reversed.
    buffer.add(header(2, 2, 0) + "ok" + header(2, 3, 0xFFFFFFFE) + "abc" + header(1, 0, 256));
    const QList<EncryptedPktFrame> frames = buffer.takeFrames();
    // A failed QCOMPARE returns from the test, so the indexing below stays in range.
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames[0].sequence, 0u);
    QCOMPARE(frames[1].sequence, 0xFFFFFFFEu);
    QCOMPARE(frames[2].sequence, 256u);
}

// The photo-push client takes frames after every piece the connection delivers:
// an 8 MiB frame in 1,460-byte pieces, or a stream of garbage, must not make the
// buffer copy what it holds again on every call.
void TstEncryptedPkt::takingAfterEveryPieceStaysLinear_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("frames");
    QByteArray payload(0x800000, Qt::Uninitialized);
    // Fills the uninitialized payload with a varied pattern. Neighbouring bytes differ by 31
    // modulo 256, so the magic cannot occur in it.
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 31 + 7);
    QTest::newRow("8 MiB frame") << header(2, quint32(payload.size())) + payload << 1;
    QTest::newRow("8 MiB of garbage, then a frame") << QByteArray(0x800000, 'g') + frame(2, "ok") << 1;
    QByteArray many;
    // Each round adds 35 bytes, 30 of frame and 5 of noise, so a 1,460-byte piece holds about 41
    // rounds and usually ends inside one.
    for (int i = 0; i < 20000; ++i)
        many += frame(3, "{\"event\":\"photo\"}") + "noise";
    QTest::newRow("many small frames") << many << 20000;
}

void TstEncryptedPkt::takingAfterEveryPieceStaysLinear() {
    QFETCH(QByteArray, stream);
    QFETCH(int, frames);
    if (!test::AllocationMeter::available())
        QSKIP("needs the sanitizers' allocator to count bytes (scripts/test)");
    EncryptedPktBuffer buffer;
    int taken = 0;
    // Created after the stream has been fetched, so building the test data is not counted.
    const test::AllocationMeter meter;
    for (qsizetype at = 0; at < stream.size(); at += 1460) {
        // The view hands over each piece without copying it, so the test adds no allocation of its
        // own here. min() shortens the last piece, because sliced() requires a range inside the
        // stream.
        buffer.add(QByteArrayView(stream).sliced(at, std::min<qsizetype>(1460, stream.size() - at)));
        taken += int(buffer.takeFrames().size());
    }
    const long long allocated = meter.bytes();
    QCOMPARE(taken, frames);
    // The last row ends in "noise", so five bytes may rightly remain.
    QVERIFY(buffer.bufferedSize() <= 12);
    // For the 8 MiB frame the limit is about 50 MB. Copying the held bytes again on each of its
    // 5,746 pieces would come to roughly 24 GB, so the factor 6 leaves room for buffer growth yet
    // still catches that.
    QVERIFY2(allocated < 6 * stream.size(),
             qPrintable(QString("%1 bytes allocated for %2 received").arg(allocated).arg(stream.size())));
}

QTEST_GUILESS_MAIN(TstEncryptedPkt)
#include "tst_encrypted_pkt.moc"
