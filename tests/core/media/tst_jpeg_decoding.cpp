// ctest-label: unit
#include "core/media/jpeg_exif_orientation.h"
#include "core/media/jpeg_preview_codec.h"
#include "core/media/jpeg_rgba_background.h"
#include "core/media/jpeg_rgba_converter.h"
#include "core/support/errors.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/test_support.h"

#include <QBuffer>
#include <QImageReader>
#include <QThreadPool>
#include <QtTest>

using namespace ivro;

namespace {

using test::bytes;

// A real JPEG whose frame header claims another size (the picture data is for 64×48).
QByteArray withClaimedSize(QByteArray jpeg, int width, int height) {
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// 100 bytes of grey JPEG claiming 8192 × 8192: quantisation table, frame header,
// scan header, four bytes of picture data and the end marker. The decoder's own
// Huffman tables stand in for the missing ones, as in motion JPEG.
QByteArray greyFrameClaiming8192Squared() {
    QByteArray out = bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00});
    out += QByteArray(64, char(1));
    out += bytes({0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x20, 0x00, 0x20, 0x00, 0x01, 0x01, 0x11, 0x00});
    out += bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    out += bytes({0x00, 0x00, 0x00, 0x00, 0xFF, 0xD9});
    return out;
}

// The same frame with arithmetic coding, which can code an empty picture in a
// few bytes whatever its size.
QByteArray withArithmeticCoding(QByteArray jpeg) {
    jpeg[jpeg.indexOf("\xFF\xC0") + 1] = char(0xC9);
    return jpeg;
}

QByteArray withExtraBytesBeforeEnd(const QByteArray& jpeg) {
    return jpeg.left(jpeg.size() - 2) + QByteArray(9, char(0x11)) + jpeg.right(2);
}

QCoro::Task<QString> previewDecodeError(QByteArray data) {
    auto outcome = co_await captureOutcome(decodeJpegPreviewCodec(std::move(data)));
    co_return outcome.error;
}

QCoro::Task<QString> rgbaBackgroundError(QByteArray data, int w, int h) {
    auto outcome = co_await captureOutcome(decodeJpegToRgbaBackground(std::move(data), w, h));
    co_return outcome.error;
}

QCoro::Task<QList<QByteArray>> decodeAllAtOnce(QList<QByteArray> jpegs, int w, int h) {
    std::vector<QCoro::Task<QByteArray>> tasks;
    for (const QByteArray& jpeg : jpegs)
        tasks.push_back(decodeJpegToRgbaBackground(jpeg, w, h)); // all started before any is awaited
    QList<QByteArray> out;
    for (auto& task : tasks)
        out.append(co_await std::move(task));
    co_return out;
}

void compareToQt(const QImage& ours, const QByteArray& jpeg) {
    const QImage reference = test::decodeWithQt(jpeg);
    QCOMPARE(ours.size(), reference.size());
    for (int y = 0; y < ours.height(); y += 7) {
        for (int x = 0; x < ours.width(); x += 5) {
            if (!test::colorNear(ours.pixelColor(x, y), reference.pixelColor(x, y), 6))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
        }
    }
}

} // namespace

class TestJpegDecoding : public QObject {
    Q_OBJECT
private slots:
    void previewImageKeepsTheJpegSizeAndColours_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::newRow("baseline 4:4:4") << test::gradientJpeg(161, 97);
        QTest::newRow("baseline 4:2:0") << test::gradientJpeg(128, 72, {.quality = 85, .fullChroma = false});
        QTest::newRow("progressive") << test::gradientJpeg(100, 60, {.quality = 85, .progressive = true});
        QTest::newRow("grey") << test::encodeJpeg(
            test::gradientImage(40, 30).convertToFormat(QImage::Format_Grayscale8));
        QTest::newRow("extraneous bytes before the end marker (cheap cameras)")
            << withExtraBytesBeforeEnd(test::gradientJpeg(64, 48));
    }

    void previewImageKeepsTheJpegSizeAndColours() {
        QFETCH(QByteArray, jpeg);
        const QImage image = test::runTask(decodeJpegPreviewCodec(jpeg));
        QCOMPARE(image.format(), QImage::Format_RGB32);
        compareToQt(image, jpeg);
    }

    // A live stream's decodes write into an image nobody shows any more instead of
    // a fresh one, and never into one still held elsewhere or of another size.
    void previewDecodesReuseOnlyFreeImages() {
        auto images = std::make_shared<JpegPreviewImagePool>();
        const QByteArray first = test::gradientJpeg(64, 48);
        const QByteArray second = test::encodeJpeg(test::gradientImage(64, 48).mirrored(true, false));
        QImage shown = test::runTask(decodeJpegPreviewCodec(first, images));
        const uchar* const buffer = shown.constBits();

        // Still shown: the next picture goes elsewhere and the shown one keeps its pixels.
        QImage next = test::runTask(decodeJpegPreviewCodec(second, images));
        QVERIFY(next.constBits() != buffer);
        compareToQt(shown, first);
        compareToQt(next, second);

        // No longer shown: its buffer takes the next picture. (A finished decode's
        // bookkeeping lets go of its result a moment later: on its pool thread and
        // through a deferred delete.)
        shown = QImage();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QImage reused = test::runTask(decodeJpegPreviewCodec(first, images));
        QCOMPARE(reused.constBits(), buffer);
        compareToQt(reused, first);
        compareToQt(next, second);

        // A free image of another size does not fit: the picture gets its own.
        next = QImage();
        const QByteArray larger = test::gradientJpeg(80, 60);
        const QImage other = test::runTask(decodeJpegPreviewCodec(larger, images));
        compareToQt(other, larger);
        // Every image the pool kept is shown now: none is free.
        QVERIFY(images->takeFree().isNull());
    }

    void baselineAfterProgressiveOnOneThreadStaysValid() {
        // The encoder and decoder keep per-thread state; a progressive picture in
        // between must not spoil the baseline ones that follow.
        const QImage image = test::gradientImage(64, 48);
        const QByteArray before = test::encodeJpeg(image);
        const QByteArray progressive = test::encodeJpeg(image, {.quality = 90, .progressive = true});
        const QByteArray after = test::encodeJpeg(image);
        QCOMPARE(after, before);
        compareToQt(decodeJpegPreviewImage(progressive), progressive);
        compareToQt(decodeJpegPreviewImage(after), after);
    }

    void badInputFailsEveryDecoder_data() {
        QTest::addColumn<QByteArray>("data");
        const QByteArray jpeg = test::gradientJpeg(64, 48);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("start marker only") << bytes({0xFF, 0xD8});
        QTest::newRow("garbage") << QByteArray(5000, 'g');
        QTest::newRow("garbage after a start marker") << bytes({0xFF, 0xD8}) + QByteArray(3000, char(0xA5));
        QTest::newRow("truncated in the header") << jpeg.left(jpeg.indexOf("\xFF\xC4") + 5);
        QTest::newRow("truncated in the picture data") << jpeg.left(jpeg.size() * 2 / 3);
        QTest::newRow("end marker missing") << jpeg.left(jpeg.size() - 2);
        QTest::newRow("height 0") << withClaimedSize(jpeg, 64, 0);
        QTest::newRow("65535 × 65535 claimed") << withClaimedSize(jpeg, 65535, 65535);
        QTest::newRow("10000 × 10000 claimed") << withClaimedSize(jpeg, 10000, 10000);
        // Within the pixel limit, but far too little data for the size: decoded,
        // they would cost 256 MiB and seconds each for a grey picture.
        QTest::newRow("8192 × 8192 claimed by 100 bytes of grey") << greyFrameClaiming8192Squared();
        QTest::newRow("8192 × 8192 claimed by a colour frame") << withClaimedSize(jpeg, 8192, 8192);
        QTest::newRow("4096 × 2160 claimed by a 64 × 48 frame") << withClaimedSize(jpeg, 4096, 2160);
        QTest::newRow("arithmetic coding") << withArithmeticCoding(jpeg);
        QTest::newRow("segment length 0") << jpeg.left(2) + bytes({0xFF, 0xE1, 0x00, 0x00}) + jpeg.mid(2);
        QTest::newRow("segment length 1") << jpeg.left(2) + bytes({0xFF, 0xE1, 0x00, 0x01}) + jpeg.mid(2);
    }

    void badInputFailsEveryDecoder() {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(IvroError, decodeJpegPreviewImage(data));
        QVERIFY_THROWS_EXCEPTION(IvroError, jpegToRgba(data, 64, 48));
        QVERIFY_THROWS_EXCEPTION(IvroError, jpegToRgba(data, 32, 24));
        QVERIFY(!test::runTask(previewDecodeError(data)).isEmpty());
        QVERIFY(!test::runTask(rgbaBackgroundError(data, 64, 48)).isEmpty());
        // The failure leaves nothing behind for the next picture on this thread.
        const QByteArray good = test::gradientJpeg(24, 16, {.quality = 80, .progressive = true});
        QCOMPARE(jpegToRgba(good, 24, 16).size(), 24 * 16 * 4);
        QCOMPARE(decodeJpegPreviewImage(good).size(), QSize(24, 16));
    }

    void errorsCarryAText() {
        const QString error =
            test::runTask(rgbaBackgroundError(test::gradientJpeg(64, 48).left(300), 64, 48));
        QVERIFY2(error.startsWith(QLatin1String("Could not decode JPEG: ")), qPrintable(error));
    }

    void rgbaAtOwnSizeIsTheDecodedPicture() {
        const QByteArray jpeg = test::gradientJpeg(67, 41, {.quality = 90, .progressive = true});
        const QByteArray rgba = jpegToRgba(jpeg, 67, 41);
        QCOMPARE(rgba.size(), 67 * 41 * 4);
        for (qsizetype i = 3; i < rgba.size(); i += 4)
            QCOMPARE(quint8(rgba[i]), quint8(255));
        compareToQt(test::rgbaFrameImage(rgba, 67, 41).convertToFormat(QImage::Format_RGB32), jpeg);
    }

    void rgbaResizeGivesTheRequestedSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("half") << 32 << 24;
        QTest::newRow("double") << 128 << 96;
        QTest::newRow("other aspect") << 100 << 10;
        QTest::newRow("one pixel (the centre)") << 1 << 1;
        QTest::newRow("odd") << 63 << 47;
    }

    void rgbaResizeGivesTheRequestedSize() {
        QFETCH(int, width);
        QFETCH(int, height);
        const QByteArray jpeg = test::encodeJpeg(test::quadrantImage(64, 48));
        const QByteArray rgba = jpegToRgba(jpeg, width, height);
        QCOMPARE(rgba.size(), qsizetype(width) * height * 4);
        const QImage image = test::rgbaFrameImage(rgba, width, height);
        // Nearest-neighbour keeps the quadrants where they were.
        QVERIFY(test::colorNear(image.pixelColor(width - 1, height - 1), Qt::yellow));
        if (width > 1 && height > 1) {
            QVERIFY(test::colorNear(image.pixelColor(0, 0), Qt::red));
            QVERIFY(test::colorNear(image.pixelColor(width - 1, 0), Qt::green));
            QVERIFY(test::colorNear(image.pixelColor(0, height - 1), Qt::blue));
        }
        for (qsizetype i = 3; i < rgba.size(); i += 4)
            QCOMPARE(quint8(rgba[i]), quint8(255));
    }

    void invalidTargetSizeFails_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("zero width") << 0 << 10;
        QTest::newRow("negative height") << 10 << -2;
        QTest::newRow("huge") << 100000 << 100000;
    }

    void invalidTargetSizeFails() {
        QFETCH(int, width);
        QFETCH(int, height);
        QVERIFY_THROWS_EXCEPTION(IvroError, jpegToRgba(test::gradientJpeg(16, 16), width, height));
    }

    // The orientation is applied before the resize; Qt's reader (auto-transform on)
    // is the reference for what each EXIF value means.
    void exifOrientationAppliedBeforeResize_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("bigEndian");
        for (int o = 1; o <= 8; ++o) {
            QTest::addRow("orientation %d little-endian", o) << o << false;
            QTest::addRow("orientation %d big-endian", o) << o << true;
        }
    }

    void exifOrientationAppliedBeforeResize() {
        QFETCH(int, orientation);
        QFETCH(bool, bigEndian);
        const QByteArray plain = test::encodeJpeg(test::quadrantImage(64, 32));
        const QByteArray jpeg =
            test::withSegmentAfterSoi(plain, 0xE1, test::exifOrientationPayload(orientation, bigEndian));
        QCOMPARE(jpegExifOrientation(jpeg), orientation);

        QBuffer buffer;
        buffer.setData(jpeg);
        QImageReader reader(&buffer, "JPEG");
        reader.setAutoTransform(true);
        const QImage reference = reader.read();
        QVERIFY(!reference.isNull());

        // Half the shown size, so the resize (and the orientation) applies.
        const int w = reference.width() / 2;
        const int h = reference.height() / 2;
        const QImage ours = test::rgbaFrameImage(jpegToRgba(jpeg, w, h), w, h);
        for (const QPoint p : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2)}) {
            const QColor expected = reference.pixelColor(p * 2);
            QVERIFY2(test::colorNear(ours.pixelColor(p), expected),
                     qPrintable(QStringLiteral("at %1,%2").arg(p.x()).arg(p.y())));
        }
    }

    void exifThatLiesIsIgnored_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<int>("orientation");
        const QByteArray plain = test::encodeJpeg(test::quadrantImage(32, 16));
        const QByteArray exif = test::exifOrientationPayload(6);
        // The segment claims 64 KiB; what the buffer does hold is still read.
        QTest::newRow("segment longer than the file, entry complete")
            << test::withSegmentAfterSoi(plain, 0xE1, exif, 0xFFFF).left(40) << 6;
        QTest::newRow("segment longer than the file, entry cut")
            << test::withSegmentAfterSoi(plain, 0xE1, exif, 0xFFFF).left(30) << 1;
        QByteArray hugeCount = exif;
        hugeCount[6 + 8] = char(0xFF); // entry count 0xFFFF, little-endian
        hugeCount[6 + 9] = char(0xFF);
        hugeCount[6 + 10] = 0; // and the first entry is not the orientation
        QTest::newRow("directory claims 65535 entries")
            << test::withSegmentAfterSoi(plain, 0xE1, hugeCount) << 1;
        QByteArray farDirectory = exif;
        farDirectory[6 + 4] = char(0xF0); // first directory at 0xFFFFFFF0
        farDirectory[6 + 5] = farDirectory[6 + 6] = farDirectory[6 + 7] = char(0xFF);
        QTest::newRow("directory far past the end")
            << test::withSegmentAfterSoi(plain, 0xE1, farDirectory) << 1;
        QByteArray badValue = exif;
        badValue[6 + 10 + 8] = 9;
        QTest::newRow("orientation 9") << test::withSegmentAfterSoi(plain, 0xE1, badValue) << 1;
        QTest::newRow("not TIFF") << test::withSegmentAfterSoi(plain, 0xE1, QByteArray("Exif\0\0XX*\0", 10))
                                  << 1;
        QTest::newRow("too short") << test::withSegmentAfterSoi(plain, 0xE1, QByteArray("Exif", 4)) << 1;
        QTest::newRow("segment length 0") << test::withSegmentAfterSoi(plain, 0xE1, exif, 0) << 1;
        QTest::newRow("segment length 1") << test::withSegmentAfterSoi(plain, 0xE1, exif, 1) << 1;
    }

    void exifThatLiesIsIgnored() {
        QFETCH(QByteArray, jpeg);
        QFETCH(int, orientation);
        QCOMPARE(jpegExifOrientation(jpeg), orientation);
        // Whatever the decoder makes of the rest, it neither crashes nor reads out of bounds.
        try {
            QCOMPARE(jpegToRgba(jpeg, 16, 8).size(), 16 * 8 * 4);
        } catch (const IvroError&) {
        }
    }

    void evenDimension_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("expected");
        QTest::newRow("7") << 7 << 6;
        QTest::newRow("8") << 8 << 8;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("1081") << 1081 << 1080;
    }

    void evenDimension() {
        QFETCH(int, n);
        QFETCH(int, expected);
        QCOMPARE(ivro::evenDimension(n), expected);
    }

    void backgroundDecodesOverlapAndStayApart() {
        QList<QByteArray> jpegs;
        const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};
        for (const QColor& c : colours) {
            QImage image(48, 32, QImage::Format_RGB32);
            image.fill(c);
            jpegs.append(test::encodeJpeg(image));
        }
        const QList<QByteArray> frames = test::runTask(decodeAllAtOnce(jpegs, 24, 16));
        QCOMPARE(frames.size(), colours.size());
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].size(), 24 * 16 * 4);
            const QImage image = test::rgbaFrameImage(frames[i], 24, 16);
            QVERIFY(test::colorNear(image.pixelColor(0, 0), colours[i]));
            QVERIFY(test::colorNear(image.pixelColor(23, 15), colours[i]));
        }
    }
};

QTEST_GUILESS_MAIN(TestJpegDecoding)
#include "tst_jpeg_decoding.moc"
