// ctest-label: unit
#include "core/media/jpeg_dimensions.h"
#include "testlib/jpeg_fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

// Lets a QTest data column hold the optional, since addColumn and QFETCH pass values through Qt's
// metatype system. It has to stand at global scope, because the macro specializes a Qt template.
Q_DECLARE_METATYPE(std::optional<ivro::JpegDimensions>)

namespace {

using test::bytes;

// A frame header segment: marker, length 17, precision 8, height, width, 3 components.
QByteArray frameHeader(int marker, int width, int height) {
    // The length counts its own two bytes but not the marker, so the segment takes 19 bytes.
    // Height comes before width, high byte first: 1280×720 gives 02 D0 05 00, and the width's low
    // byte sits at offset 8. The truncated rows below rely on these offsets.
    return bytes({0xFF, marker, 0x00, 0x11, 0x08, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 0x03,
                  0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
}

const QByteArray kSoi = bytes({0xFF, 0xD8});
const QByteArray kApp0 = bytes({0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});

// Returns the optional itself, because a row's value must have exactly the type its column was
// declared with.
std::optional<JpegDimensions> dims(int width, int height) {
    return JpegDimensions{width, height};
}

} // namespace

// Checks the header walk on byte arrays, then the same reading through files, then the arithmetic
// for cover widths. Qt Test calls each _data slot first and runs the slot of the same name once
// per row, so the column names and types in both must agree.
class TestJpegDimensions : public QObject {
    Q_OBJECT
private slots:
    void headerWalk_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::optional<JpegDimensions>>("expected");
        const auto none = std::optional<JpegDimensions>();

        QTest::newRow("empty") << QByteArray() << none;
        // Start marker plus seven header bytes: the data ends right after the height, with no
        // width byte at all.
        QTest::newRow("9 bytes") << (kSoi + frameHeader(0xC0, 640, 480)).left(9) << none;
        // A complete frame header follows here and in the next row, so the result hangs on the two
        // opening bytes alone: FF D9 and 00 D8 are both refused.
        QTest::newRow("starts with end of image")
            << bytes({0xFF, 0xD9}) + frameHeader(0xC0, 640, 480) << none;
        QTest::newRow("no start marker") << bytes({0x00, 0xD8}) + frameHeader(0xC0, 640, 480) << none;
        QTest::newRow("baseline") << kSoi + kApp0 + frameHeader(0xC0, 1280, 720) << dims(1280, 720);
        QTest::newRow("progressive") << kSoi + kApp0 + frameHeader(0xC2, 1920, 1080) << dims(1920, 1080);
        // Every size byte is 0xFF: it must be read as unsigned and not be taken for a marker.
        QTest::newRow("largest 16-bit sizes") << kSoi + frameHeader(0xC0, 65535, 65535) << dims(65535, 65535);
        // Ten bytes are walked, but a frame header there lacks its width's low byte.
        QTest::newRow("ten bytes") << kSoi + frameHeader(0xC0, 0x0102, 0x0304).left(8) << none;
        // The segment claims 17 bytes but ends after the width. That is enough: height 0x0010 and
        // width 0x0020 give 32×16, so the walk may not insist on the whole segment being present.
        QTest::newRow("eleven bytes reaching the width")
            << kSoi + bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20}) << dims(32, 16);
        // Among frame types, C0 and C2 yield a size. A file with just another type gives none, and
        // when such a header precedes an accepted one its size must not be returned.
        QTest::newRow("extended sequential only") << kSoi + kApp0 + frameHeader(0xC1, 640, 480) << none;
        QTest::newRow("lossless only") << kSoi + frameHeader(0xC3, 640, 480) << none;
        QTest::newRow("arithmetic only") << kSoi + frameHeader(0xC9, 640, 480) << none;
        QTest::newRow("other frame types walked past")
            << kSoi + frameHeader(0xC1, 10, 10) + frameHeader(0xC5, 20, 20) + frameHeader(0xCF, 30, 30) +
                   frameHeader(0xC2, 40, 50)
            << dims(40, 50);
        QTest::newRow("width cut off") << kSoi + kApp0 + frameHeader(0xC0, 640, 480).left(8) << none;
        // A zero side counts as no size, so callers never get a zero width or height from these
        // headers.
        QTest::newRow("height zero") << kSoi + frameHeader(0xC0, 640, 0) << none;
        QTest::newRow("width zero") << kSoi + frameHeader(0xC0, 0, 480) << none;
        // A length below 2 cannot cover its own two bytes. The walk gives up there instead of
        // searching on, even though a good header follows.
        QTest::newRow("segment length 0")
            << kSoi + bytes({0xFF, 0xE1, 0x00, 0x00}) + frameHeader(0xC0, 8, 8) << none;
        QTest::newRow("segment length 1")
            << kSoi + bytes({0xFF, 0xE1, 0x00, 0x01}) + frameHeader(0xC0, 8, 8) << none;
        // The smallest valid length: no payload, so the next marker follows directly.
        QTest::newRow("segment length 2 (empty)")
            << kSoi + bytes({0xFF, 0xE1, 0x00, 0x02}) + frameHeader(0xC0, 8, 6) << dims(8, 6);
        QTest::newRow("segment length past the end")
            << kSoi + bytes({0xFF, 0xE1, 0xFF, 0xF0, 1, 2, 3, 4, 5, 6}) << none;
        // The seven zeros are stray bytes that bring the walk to a marker whose length has lost
        // its low byte.
        QTest::newRow("length cut off") << kSoi + bytes({0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE1, 0x00}) << none;
        QTest::newRow("end of image before a frame header")
            << kSoi + kApp0 + bytes({0xFF, 0xD9}) + frameHeader(0xC0, 640, 480) << none;
        QTest::newRow("stray bytes between segments")
            << kSoi + kApp0 + bytes({0x00, 0x12, 0x34}) + frameHeader(0xC0, 320, 240) << dims(320, 240);
        // Length 0x15 is 21: two length bytes plus the 19 of the decoy header. The walk must jump
        // over the payload by its length; scanning for FF C0 would report 111×222.
        QTest::newRow("frame header hidden inside a segment")
            << kSoi + bytes({0xFF, 0xE1, 0x00, 0x15}) + frameHeader(0xC0, 111, 222) +
                   frameHeader(0xC0, 64, 48)
            << dims(64, 48);
        // Each byte looks like the start of a marker, so the walk has to stop at the end of the
        // data.
        QTest::newRow("garbage") << QByteArray(4096, char(0xFF)) << none;
        QTest::newRow("real JPEG") << test::gradientJpeg(97, 33) << dims(97, 33);
        QTest::newRow("real progressive JPEG")
            << test::gradientJpeg(50, 70, {.quality = 80, .progressive = true}) << dims(50, 70);
        const QByteArray real = test::gradientJpeg(64, 64);
        // Six bytes from the marker on keep the marker, length, precision and the height's high
        // byte.
        QTest::newRow("real JPEG cut before its frame header")
            << real.left(real.indexOf("\xFF\xC0") + 6) << none;
    }

    void headerWalk() {
        QFETCH(QByteArray, data);
        QFETCH(std::optional<JpegDimensions>, expected);
        QCOMPARE(readJpegDimensions(data), expected);
    }

    void headerWalkNeverReadsPastTheBuffer() {
        // Every prefix of a real JPEG, in a buffer of exactly that size (ASan would
        // catch a read past it): the size appears only once the header is whole.
        const QByteArray jpeg = test::gradientJpeg(40, 30);
        // One past the width's low byte: marker 2, length 2, precision 1, height 2 and width 2
        // make 9 bytes.
        const qsizetype sizeEnd = jpeg.indexOf("\xFF\xC0") + 9;
        for (qsizetype n = 0; n <= jpeg.size(); ++n) {
            // This constructor copies, so each prefix has its own allocation. A view into the full
            // JPEG would hide an overrun in the bytes that follow.
            const QByteArray prefix(jpeg.constData(), n);
            const auto result = readJpegDimensions(prefix);
            QCOMPARE(result.has_value(), n >= sizeEnd);
        }
    }

    void fromFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<JpegDimensions>>("expected");
        QTest::newRow("JPEG") << test::gradientJpeg(123, 45) << dims(123, 45);
        QTest::newRow("nine bytes") << test::gradientJpeg(16, 16).left(9) << std::optional<JpegDimensions>();
        QTest::newRow("empty") << QByteArray() << std::optional<JpegDimensions>();
        // The walk sees only the first 64 KiB: a frame header just inside is found,
        // one pushed just past it by a large metadata segment is not.
        const QByteArray jpeg = test::gradientJpeg(33, 22);
        const int frameHeaderAt = int(jpeg.indexOf("\xFF\xC0"));
        // With the extra segment the frame header moves by 4 + payload bytes; its
        // width's last byte is 8 bytes into it.
        const int inside = 65535 - 8 - 4 - frameHeaderAt;
        const int outside = inside + 1;
        QTest::newRow("frame header ends at 64 KiB")
            << test::withSegmentAfterSoi(jpeg, 0xE2, QByteArray(inside, 'x')) << dims(33, 22);
        QTest::newRow("frame header past 64 KiB")
            << test::withSegmentAfterSoi(jpeg, 0xE2, QByteArray(outside, 'x'))
            << std::optional<JpegDimensions>();
    }

    void fromFile() {
        QFETCH(QByteArray, content);
        QFETCH(std::optional<JpegDimensions>, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes QFile's write buffer; before that the reader could find an incomplete
        // file.
        file.close();
        QCOMPARE(readJpegDimensionsFromFile(path), expected);
    }

    void fromFileThatCannotBeRead() {
        QTemporaryDir dir;
        // Failure to read is reported as an empty optional, the same as for a file without a
        // usable header.
        QCOMPARE(readJpegDimensionsFromFile(dir.filePath(QStringLiteral("missing.jpg"))),
                 std::optional<JpegDimensions>());
        QCOMPARE(readJpegDimensionsFromFile(dir.path()), std::optional<JpegDimensions>()); // a folder
    }

    void galleryCoverCacheWidth_data() {
        // Columns follow the parameter order, height before width. Swapping them would turn the
        // wide rows into portraits.
        QTest::addColumn<double>("imageHeight");
        QTest::addColumn<double>("imageWidth");
        QTest::addColumn<double>("targetWidth");
        QTest::addColumn<int>("expected");
        // 150 × 2000 / 1000 = 300. The ratio can raise the width but not lower it: the portrait
        // row has ratio 0.5 and still expects 150, not 75.
        QTest::newRow("wide picture decoded wider") << 1000.0 << 2000.0 << 150.0 << 300;
        QTest::newRow("portrait at tile width") << 2000.0 << 1000.0 << 150.0 << 150;
        QTest::newRow("square at tile width") << 500.0 << 500.0 << 150.0 << 150;
        QTest::newRow("target 0") << 1000.0 << 2000.0 << 0.0 << 1;
        QTest::newRow("negative target") << 1000.0 << 2000.0 << -20.0 << 1;
        QTest::newRow("capped at 4096") << 100.0 << 100.0 << 5000.0 << 4096;
        // 100 × 100 is 10000, so the cap applies after the ratio, not just to the target.
        QTest::newRow("wide ratio capped") << 100.0 << 10000.0 << 100.0 << 4096;
        // A side of zero or less means no ratio, so the target alone is rounded: 150.4 to 150,
        // 150.5 to 151.
        QTest::newRow("unknown width uses target") << 100.0 << 0.0 << 150.4 << 150;
        QTest::newRow("unknown height uses target") << -1.0 << 100.0 << 150.5 << 151;
        QTest::newRow("unknown size, huge target") << 0.0 << 0.0 << 9000.0 << 4096;
        QTest::newRow("half rounds away from zero") << 2.0 << 3.0 << 101.0 << 152; // 151.5
        QTest::newRow("just below half") << 1000.0 << 1001.0 << 150.0 << 150;      // 150.15
        QTest::newRow("tiny target rounds up to 1") << 10.0 << 10.0 << 0.2 << 1;
        // Converting NaN to int is undefined in C++, so it has to be caught before the conversion;
        // the expected result is the lower bound.
        QTest::newRow("NaN target") << 10.0 << 10.0 << qQNaN() << 1;
    }

    void galleryCoverCacheWidth() {
        QFETCH(double, imageHeight);
        QFETCH(double, imageWidth);
        QFETCH(double, targetWidth);
        QFETCH(int, expected);
        QCOMPARE(ivro::galleryCoverCacheWidth(imageHeight, imageWidth, targetWidth), expected);
    }
};

QTEST_GUILESS_MAIN(TestJpegDimensions)
#include "tst_jpeg_dimensions.moc"
