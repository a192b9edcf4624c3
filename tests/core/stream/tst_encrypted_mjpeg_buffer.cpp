// ctest-label: unit
#include "core/stream/encrypted_mjpeg_buffer.h"
#include "testlib/allocation_meter.h"
#include "testlib/jpeg_fixtures.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ivro;

namespace {

using Frames = QList<QByteArray>;

// The cutting rule written the plain way: join everything, cut from the start.
// The buffer under test gets there incrementally, holding only what can still
// matter; both must agree on every chunk.
class ReferenceCutter {
public:
    Frames add(const QByteArray& chunk) {
        Frames out;
        if (chunk.isEmpty())
            return out;
        const QByteArray all = _pending + chunk;
        _pending.clear();
        qsizetype p = 0;
        for (;;) {
            const qsizetype start = all.indexOf("\xFF\xD8", p);
            if (start < 0)
                break;
            const qsizetype end = all.indexOf("\xFF\xD9", start + 2);
            if (end < 0) {
                p = start;
                break;
            }
            const QByteArray frame = all.mid(start, end + 2 - start);
            p = end + 2;
            if (frame.size() <= EncryptedMjpegBuffer::kMaxFrameBytes)
                out.append(frame);
        }
        _pending = all.mid(p);
        return out;
    }
    // What of the uncut bytes can still matter: an image that may yet end within
    // the size limit, else only a last FF that may begin a marker.
    qsizetype pendingSize() const {
        const bool endsWithMarker = !_pending.isEmpty() && _pending.back() == char(0xFF);
        const qsizetype start = _pending.indexOf("\xFF\xD8");
        if (start < 0)
            return endsWithMarker ? 1 : 0;
        const qsizetype image = _pending.size() - start;
        const qsizetype smallestEnd = image + (endsWithMarker ? 1 : 2);
        if (smallestEnd > EncryptedMjpegBuffer::kMaxFrameBytes)
            return endsWithMarker ? 1 : 0;
        return image;
    }

private:
    QByteArray _pending;
};

QByteArray partHeader(qsizetype length) {
    return QByteArrayLiteral("--boundarydonotcross\r\nContent-Type: image/jpeg\r\nContent-Length: ") +
           QByteArray::number(length) + "\r\n\r\n";
}

QByteArray multipart(const Frames& frames) {
    QByteArray stream = "HTTP/1.0 200 OK\r\n\r\n";
    for (const QByteArray& f : frames)
        stream += partHeader(f.size()) + f + "\r\n";
    return stream;
}

// Picture-like bytes: mostly noise with FF bytes but never FF D8 / FF D9 inside.
QByteArray frameBody(QRandomGenerator& random, qsizetype size) {
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        char c = char(random.bounded(256));
        if (i > 0 && body[i - 1] == char(0xFF) && (c == char(0xD8) || c == char(0xD9)))
            c = 0;
        body[i] = c;
    }
    if (!body.isEmpty() && body.back() == char(0xFF))
        body.back() = 0;
    return body;
}

QByteArray fakeFrame(QRandomGenerator& random, qsizetype bodySize) {
    return QByteArray("\xFF\xD8", 2) + frameBody(random, bodySize) + QByteArray("\xFF\xD9", 2);
}

Frames addInChunks(EncryptedMjpegBuffer& buffer, const QByteArray& stream, qsizetype chunk) {
    Frames out;
    for (qsizetype at = 0; at < stream.size(); at += chunk)
        out += buffer.add(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
    return out;
}

} // namespace

class TestEncryptedMjpegBuffer : public QObject {
    Q_OBJECT
private slots:
    void twoFramesAndTheStartOfAThird() {
        EncryptedMjpegBuffer buffer;
        QRandomGenerator random(1);
        const QByteArray a = fakeFrame(random, 100);
        const QByteArray b = fakeFrame(random, 50);
        const QByteArray c = fakeFrame(random, 80);
        const QByteArray chunk = multipart({a, b}) + partHeader(c.size()) + c.left(30);
        QCOMPARE(buffer.add(chunk), (Frames{a, b}));
        QCOMPARE(buffer.pendingSize(), 30); // the third's bytes from its FF D8 on
        QCOMPARE(buffer.add(c.mid(30) + "\r\n"), Frames{c});
    }

    void markersSplitAcrossChunks_data() {
        QTest::addColumn<int>("splitAt");
        QRandomGenerator random(2);
        const QByteArray stream = multipart({fakeFrame(random, 20), fakeFrame(random, 30)});
        for (int i = 1; i < stream.size(); ++i)
            QTest::addRow("split at %d", i) << i;
    }

    // Every way of cutting the stream in two gives the same frames, including the
    // cuts between FF and D8 and between FF and D9.
    void markersSplitAcrossChunks() {
        QFETCH(int, splitAt);
        QRandomGenerator random(2);
        const Frames frames = {fakeFrame(random, 20), fakeFrame(random, 30)};
        const QByteArray stream = multipart(frames);
        EncryptedMjpegBuffer buffer;
        Frames out = buffer.add(stream.left(splitAt));
        out += buffer.add(stream.mid(splitAt));
        QCOMPARE(out, frames);
    }

    void byteByByte() {
        QRandomGenerator random(3);
        const Frames frames = {fakeFrame(random, 300), fakeFrame(random, 1), fakeFrame(random, 0)};
        EncryptedMjpegBuffer buffer;
        QCOMPARE(addInChunks(buffer, multipart(frames), 1), frames);
    }

    void partHeadersNeverReachAFrame() {
        QRandomGenerator random(4);
        Frames frames;
        for (int i = 0; i < 20; ++i)
            frames.append(test::gradientJpeg(16 + i, 8));
        EncryptedMjpegBuffer buffer;
        const Frames out = addInChunks(buffer, multipart(frames), 1000);
        QCOMPARE(out, frames);
        for (const QByteArray& f : out) {
            QVERIFY(f.startsWith("\xFF\xD8"));
            QVERIFY(f.endsWith("\xFF\xD9"));
            QVERIFY(!f.contains("Content-Type"));
            QVERIFY(!f.contains("--boundary"));
        }
    }

    void endMarkerInsideThePictureEndsTheFrame() {
        EncryptedMjpegBuffer buffer;
        const QByteArray chunk = QByteArray("\xFF\xD8"
                                            "abc"
                                            "\xFF\xD9"
                                            "def"
                                            "\xFF\xD9",
                                            12);
        QCOMPARE(buffer.add(chunk), Frames{QByteArray("\xFF\xD8"
                                                      "abc"
                                                      "\xFF\xD9",
                                                      7)});
        QCOMPARE(buffer.pendingSize(), 0); // "def" FF D9: no start marker, nothing to keep
    }

    void startAndEndMarkersMayNotOverlap() {
        // FF D8 D9: the end marker must begin at or after the start marker + 2.
        EncryptedMjpegBuffer buffer;
        QCOMPARE(buffer.add(QByteArray("\xFF\xD8\xD9", 3)), Frames{});
        QCOMPARE(buffer.add(QByteArray("\xFF\xD9", 2)), Frames{QByteArray("\xFF\xD8\xD9\xFF\xD9", 5)});
    }

    void oversizeFrameIsDroppedAndTheNextOneKept() {
        QRandomGenerator random(5);
        const QByteArray huge = fakeFrame(random, 6'000'000 - 4);
        const QByteArray next = fakeFrame(random, 1000);
        EncryptedMjpegBuffer buffer;
        QCOMPARE(addInChunks(buffer, multipart({huge, next}), 16 * 1024), Frames{next});
        QCOMPARE(buffer.pendingSize(), 0); // the trailing CR LF is not kept

        EncryptedMjpegBuffer oneGo;
        QCOMPARE(oneGo.add(multipart({huge, next})), Frames{next});
    }

    void largestFrameStillPasses() {
        QRandomGenerator random(6);
        const QByteArray largest = fakeFrame(random, EncryptedMjpegBuffer::kMaxFrameBytes - 4);
        const QByteArray tooLarge = fakeFrame(random, EncryptedMjpegBuffer::kMaxFrameBytes - 3);
        EncryptedMjpegBuffer buffer;
        QCOMPARE(addInChunks(buffer, largest + tooLarge, 64 * 1024), Frames{largest});
    }

    // Bytes in which no image starts are not kept: only a last FF can still
    // begin a start marker.
    void noStartMarkerKeepsAtMostAMarkerByte_data() {
        QTest::addColumn<qsizetype>("chunk");
        QTest::addColumn<bool>("endsWithFF");
        QTest::newRow("one chunk") << qsizetype(9'000'000) << false;
        QTest::newRow("16 KiB chunks") << qsizetype(16 * 1024) << false;
        QTest::newRow("1,460-byte chunks, FF last") << qsizetype(1460) << true;
        QTest::newRow("3 MB chunks, FF last") << qsizetype(3'000'000) << true;
    }

    void noStartMarkerKeepsAtMostAMarkerByte() {
        QFETCH(qsizetype, chunk);
        QFETCH(bool, endsWithFF);
        QByteArray junk(9'000'000, 'j');
        for (qsizetype i = 0; i < junk.size(); i += 997)
            junk[i] = char(0xFF); // FF bytes, never followed by D8
        if (endsWithFF)
            junk.back() = char(0xFF);
        EncryptedMjpegBuffer buffer;
        QCOMPARE(addInChunks(buffer, junk, chunk), Frames{});
        QCOMPARE(buffer.pendingSize(), endsWithFF ? 1 : 0);
        // A frame after the junk is still found.
        QRandomGenerator random(7);
        const QByteArray frame = fakeFrame(random, 100);
        QCOMPARE(buffer.add(frame), Frames{frame});
        QCOMPARE(buffer.pendingSize(), 0);
    }

    // An image that cannot end within the size limit any more is let go at once.
    void frameWithoutEndNeverHoldsMoreThanTheLargestFrame() {
        QRandomGenerator random(8);
        const QByteArray start = QByteArray("\xFF\xD8", 2) + frameBody(random, 10'000'000);
        EncryptedMjpegBuffer buffer;
        for (qsizetype at = 0; at < start.size(); at += 256 * 1024) {
            buffer.add(QByteArrayView(start).sliced(at, std::min<qsizetype>(256 * 1024, start.size() - at)));
            QVERIFY(buffer.pendingSize() < EncryptedMjpegBuffer::kMaxFrameBytes);
        }
        QVERIFY(buffer.pendingSize() <= 1);
        const QByteArray next = fakeFrame(random, 10);
        QCOMPARE(buffer.add("\xFF\xD9" + next), Frames{next}); // the endless frame's start is long gone
    }

    // Device input in the pieces a TCP connection delivers: what the cutter
    // allocates stays proportional to the bytes received, however much of it is
    // garbage or an image that never ends.
    void allocatesInProportionToTheInput_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("frames");
        QRandomGenerator random(9);
        QByteArray junk(16 * 1024 * 1024, 'j');
        for (qsizetype i = 0; i < junk.size(); i += 997)
            junk[i] = char(0xFF);
        QTest::newRow("16 MiB without a start marker") << junk << 0;
        QTest::newRow("12 MiB image without an end, then a frame")
            << QByteArray("\xFF\xD8", 2) + frameBody(random, 12 * 1024 * 1024) + QByteArray("\xFF\xD9", 2) +
                   fakeFrame(random, 100)
            << 1;
        Frames frames;
        for (int i = 0; i < 60; ++i)
            frames.append(fakeFrame(random, 140'000));
        QTest::newRow("8 MiB of frames") << multipart(frames) << 60;
    }
    void allocatesInProportionToTheInput() {
        QFETCH(QByteArray, stream);
        QFETCH(int, frames);
        if (!test::AllocationMeter::available())
            QSKIP("needs the sanitizers' allocator to count bytes (scripts/test)");
        EncryptedMjpegBuffer buffer;
        const test::AllocationMeter meter;
        const Frames out = addInChunks(buffer, stream, 1460);
        const long long allocated = meter.bytes();
        QCOMPARE(out.size(), frames);
        QVERIFY2(allocated < 4 * stream.size(),
                 qPrintable(QString("%1 bytes allocated for %2 received").arg(allocated).arg(stream.size())));
    }

    void emptyChunkAndClear() {
        EncryptedMjpegBuffer buffer;
        QCOMPARE(buffer.add(QByteArrayView()), Frames{});
        buffer.add(QByteArray("\xFF\xD8"
                              "partial",
                              9));
        QCOMPARE(buffer.pendingSize(), 9);
        buffer.clear();
        QCOMPARE(buffer.pendingSize(), 0);
        QCOMPARE(buffer.add(QByteArray("rest\xFF\xD9", 6)), Frames{});
    }

    void framesAreTheirOwnCopies() {
        EncryptedMjpegBuffer buffer;
        QByteArray chunk("\xFF\xD8"
                         "x"
                         "\xFF\xD9",
                         5);
        const Frames out = buffer.add(chunk);
        chunk.fill('z');
        QCOMPARE(out, Frames{QByteArray("\xFF\xD8"
                                        "x"
                                        "\xFF\xD9",
                                        5)});
    }

    // Random streams (frames with and without ends, junk, stray markers) in random
    // chunks, held against the plain rule after every chunk.
    void agreesWithThePlainRule_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("maxChunk");
        for (quint32 seed = 1; seed <= 12; ++seed)
            QTest::addRow("seed %u", seed) << seed << int(seed % 3 == 0 ? 7 : seed % 3 == 1 ? 700 : 40000);
        QTest::newRow("big pieces past the bounds") << quint32(99) << 3'000'000;
    }

    void agreesWithThePlainRule() {
        QFETCH(quint32, seed);
        QFETCH(int, maxChunk);
        QRandomGenerator random(seed);
        const bool big = maxChunk > 1'000'000;
        QByteArray stream;
        for (int part = 0; part < 40; ++part) {
            switch (random.bounded(6)) {
            case 0:
                stream += partHeader(random.bounded(1000));
                break;
            case 1: // a start marker that never ends before the next one
                stream +=
                    QByteArray("\xFF\xD8", 2) + frameBody(random, random.bounded(big ? 3'000'000 : 500));
                break;
            case 2: // a stray end marker
                stream += QByteArray("\xFF\xD9", 2);
                break;
            case 3:
                stream += frameBody(random, random.bounded(big ? 4'000'000 : 300));
                break;
            default:
                stream += fakeFrame(random, random.bounded(big ? 6'000'000 : 2000));
            }
        }
        EncryptedMjpegBuffer buffer;
        ReferenceCutter reference;
        qsizetype at = 0;
        while (at < stream.size()) {
            const qsizetype n = std::min<qsizetype>(1 + random.bounded(maxChunk), stream.size() - at);
            const QByteArray chunk = stream.mid(at, n);
            at += n;
            QCOMPARE(buffer.add(chunk), reference.add(chunk));
            QCOMPARE(buffer.pendingSize(), reference.pendingSize());
        }
    }
};

QTEST_GUILESS_MAIN(TestEncryptedMjpegBuffer)
#include "tst_encrypted_mjpeg_buffer.moc"
