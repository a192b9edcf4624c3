// ctest-label: unit
#include "core/media/frame_buffer_pool.h"
#include "core/media/jpeg_i420_converter.h"
#include "core/media/turbo_jpeg.h"
#include "core/support/errors.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/test_support.h"

#include <QBuffer>
#include <QImageReader>
#include <QtTest>

#include <array>
#include <thread>

using namespace ivro;

namespace {

// BT.601 in video range, per pixel: the reference every decode is held to.
struct Yuv {
    // Kept as doubles so that the reference adds no rounding of its own to the measured error.
    double y, cb, cr;
};
// The luma weights add up to 1 and each chroma row to 0. White therefore gives 16 + 219 = 235 with
// both chroma values at 128, and any grey has chroma 128.
Yuv videoRangeYuv(QRgb rgb) {
    const double r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
    return {16 + (0.299 * r + 0.587 * g + 0.114 * b) * 219 / 255,
            128 + (-0.168736 * r - 0.331264 * g + 0.5 * b) * 224 / 255,
            128 + (0.5 * r - 0.418688 * g - 0.081312 * b) * 224 / 255};
}

// Mean absolute difference of each plane against the reference picture scaled
// to the frame's size (chroma against the 2×2 average).
std::array<double, 3> planeErrors(const QByteArray& i420, const QImage& reference, int width, int height) {
    // Scaling comes before the colour conversion, so the reference is filtered in RGB. Small
    // differences from the converter's own filter are expected and are left to the caller's
    // tolerance.
    const QImage scaled = reference.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    // Chroma sizes round up and the planes lie back to back without row padding. A 33×21 frame has
    // 693 luma bytes, then 17 × 11 = 187 of Cb from offset 693 and 187 of Cr from 880.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const auto* y = reinterpret_cast<const uchar*>(i420.constData());
    const uchar* cb = y + width * height;
    const uchar* cr = cb + cw * ch;
    std::array<double, 3> error{};
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            error[0] += std::abs(y[j * width + i] - videoRangeYuv(scaled.pixel(i, j)).y);
    for (int j = 0; j < ch; ++j) {
        for (int i = 0; i < cw; ++i) {
            double u = 0, v = 0;
            int n = 0;
            // The bounds keep blocks at an odd edge inside the picture, and n counts the pixels
            // really summed: two along such an edge, one in the corner, so the division below is
            // never by zero.
            for (int dy = 0; dy < 2 && 2 * j + dy < height; ++dy)
                for (int dx = 0; dx < 2 && 2 * i + dx < width; ++dx, ++n) {
                    const Yuv p = videoRangeYuv(scaled.pixel(2 * i + dx, 2 * j + dy));
                    u += p.cb;
                    v += p.cr;
                }
            error[1] += std::abs(cb[j * cw + i] - u / n);
            error[2] += std::abs(cr[j * cw + i] - v / n);
        }
    }
    error[0] /= double(width) * height;
    error[1] /= double(cw) * ch;
    error[2] /= double(cw) * ch;
    return error;
}

// A colourful smooth picture: scaling filters may differ, the colours may not.
QImage colourField(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // Multiplying before dividing keeps the integer ramps fine. Red stays within 40 to 219, green
    // within 51 to 200 and blue within 60 to 179, so no channel is clipped.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(
                x, y,
                qRgb(40 + 180 * x / width, 200 - 150 * y / height, 60 + 120 * (x + y) / (width + height)));
    return image;
}

QByteArray jpegOf(const QImage& image, turbo::Subsampling subsampling) {
    // RGBA8888 fixes the byte order in memory on every platform, matching the pixel format named
    // in the call. The image must outlive the encoding, which reads straight from its bits, and
    // the stride is passed since rows may be padded.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return turbo::encode(rgba.constBits(), rgba.width(), int(rgba.bytesPerLine()), rgba.height(),
                         turbo::PixelFormat::Rgba, {95, subsampling, false});
}

} // namespace

// Holds jpegToI420 to an independent reference for colour, levels and orientation, then checks its
// failures and its use of FrameBufferPool. The picture tests pass no pool, so buffer reuse cannot
// affect them; the last slots look at reuse on its own.
class TestJpegI420Converter : public QObject {
    Q_OBJECT

private slots:
    // Every way a camera's JPEG can come, at its own size and scaled (the decoder's
    // eighth steps, then the filter), matches the picture within JPEG's own loss.
    void matchesThePicture_data() {
        QTest::addColumn<int>("subsampling");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("frame");
        // The enum travels as a plain int, which needs no metatype registration; the test casts it
        // back.
        const auto s = [](turbo::Subsampling v) { return int(v); };
        QTest::newRow("4:2:0, own size") << s(turbo::Subsampling::S420) << QSize(64, 48) << QSize(64, 48);
        // The same 3:2 reduction as 1920×1080 to 1280×720. Two thirds lies between five and six
        // eighths, so the decoder's steps alone cannot reach it.
        QTest::newRow("4:2:0, 1080p to 720p in small")
            << s(turbo::Subsampling::S420) << QSize(192, 108) << QSize(128, 72);
        // One half is four eighths, a size the decoder's steps reach exactly.
        QTest::newRow("4:2:0, half") << s(turbo::Subsampling::S420) << QSize(128, 96) << QSize(64, 48);
        QTest::newRow("4:2:2, own size") << s(turbo::Subsampling::S422) << QSize(64, 48) << QSize(64, 48);
        QTest::newRow("4:2:2, scaled") << s(turbo::Subsampling::S422) << QSize(160, 120) << QSize(100, 74);
        QTest::newRow("4:4:4, scaled") << s(turbo::Subsampling::S444) << QSize(96, 64) << QSize(60, 40);
        QTest::newRow("4:4:0, own size") << s(turbo::Subsampling::S440) << QSize(64, 48) << QSize(64, 48);
        QTest::newRow("odd source, one pixel less")
            << s(turbo::Subsampling::S420) << QSize(65, 49) << QSize(64, 48);
        // Both sides are odd, so the chroma planes are 17×11 and their last column and row cover
        // fewer luma pixels.
        QTest::newRow("odd frame") << s(turbo::Subsampling::S420) << QSize(64, 48) << QSize(33, 21);
        QTest::newRow("larger than the picture")
            << s(turbo::Subsampling::S420) << QSize(32, 24) << QSize(64, 48);
    }
    void matchesThePicture() {
        QFETCH(int, subsampling);
        QFETCH(QSize, source);
        QFETCH(QSize, frame);
        const QImage picture = colourField(source.width(), source.height());
        const QByteArray jpeg = jpegOf(picture, turbo::Subsampling(subsampling));
        const QByteArray i420 = jpegToI420(jpeg, frame.width(), frame.height(), nullptr);
        // Must come before planeErrors, which reads through raw pointers and trusts the frame
        // size. A failed QCOMPARE leaves the test here.
        QCOMPARE(i420.size(), i420FrameSize(frame.width(), frame.height()));
        const auto error = planeErrors(i420, picture, frame.width(), frame.height());
        // Each plane is judged separately, so that a good luma plane cannot hide wrong colours.
        for (int plane = 0; plane < 3; ++plane)
            QVERIFY2(error[plane] < 3.0,
                     qPrintable(QString("plane %1: mean error %2").arg(plane).arg(error[plane])));
    }

    // Video range: black and white land on 16 and 235, grey has no colour.
    void levelsAreVideoRange_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("luma");
        QTest::addColumn<int>("subsampling");
        QTest::newRow("black") << QColor(Qt::black) << 16 << int(turbo::Subsampling::S420);
        QTest::newRow("white") << QColor(Qt::white) << 235 << int(turbo::Subsampling::S420);
        QTest::newRow("white, scaled 4:2:2") << QColor(Qt::white) << 235 << int(turbo::Subsampling::S422);
        // 16 + 128 × 219 / 255 is 125.9, hence 126. This JPEG is encoded with the Gray setting,
        // yet the frame still needs chroma planes filled with 128.
        QTest::newRow("grey JPEG") << QColor(128, 128, 128) << 126 << int(turbo::Subsampling::Gray);
    }
    void levelsAreVideoRange() {
        QFETCH(QColor, colour);
        QFETCH(int, luma);
        QFETCH(int, subsampling);
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(colour);
        // True for the grey row as well as for 4:2:2: both are halved to 24×16, while the 4:2:0
        // rows keep 48×32.
        const bool scaled = turbo::Subsampling(subsampling) != turbo::Subsampling::S420;
        const int w = scaled ? 24 : 48, h = scaled ? 16 : 32;
        const QByteArray i420 = jpegToI420(jpegOf(image, turbo::Subsampling(subsampling)), w, h, nullptr);
        // The first w × h bytes are luma, and the rest is both chroma planes. The cast to quint8
        // matters where char is signed: 235 would otherwise read as -21.
        for (qsizetype i = 0; i < qsizetype(w) * h; ++i)
            QVERIFY2(std::abs(quint8(i420[i]) - luma) <= 1, qPrintable(QString("Y %1").arg(quint8(i420[i]))));
        for (qsizetype i = qsizetype(w) * h; i < i420.size(); ++i)
            QVERIFY2(std::abs(quint8(i420[i]) - 128) <= 1, qPrintable(QString("C %1").arg(quint8(i420[i]))));
    }

    // A picture the camera marked as turned is recorded turned, like its photo.
    void exifOrientationIsApplied() {
        // Orientation 6 asks for a quarter turn clockwise, so the stored 64×32 picture is shown as
        // 32×64.
        const QByteArray jpeg = test::withSegmentAfterSoi(test::encodeJpeg(test::quadrantImage(64, 32)), 0xE1,
                                                          test::exifOrientationPayload(6));
        QBuffer buffer;
        buffer.setData(jpeg);
        QImageReader reader(&buffer, "JPEG");
        reader.setAutoTransform(true);
        const QImage reference = reader.read();
        // Proves that Qt applied the orientation; an unturned reference would make the comparison
        // below meaningless.
        QCOMPARE(reference.size(), QSize(32, 64));
        const QByteArray i420 = jpegToI420(jpeg, 16, 32, nullptr);
        // One point in each quadrant of the 16×32 frame, away from the borders where scaling mixes
        // colours. Doubling a point gives its place in the 32×64 reference.
        for (const QPoint p : {QPoint(3, 3), QPoint(12, 3), QPoint(3, 28), QPoint(12, 28)}) {
            const double expected = videoRangeYuv(reference.pixel(p * 2)).y;
            QVERIFY2(std::abs(quint8(i420[p.y() * 16 + p.x()]) - expected) < 12,
                     qPrintable(QString("at %1,%2").arg(p.x()).arg(p.y())));
        }
    }

    void badInputFails_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QSize>("frame");
        const QByteArray good = test::gradientJpeg(64, 48);
        // Data that ends early must throw, not return a partly decoded frame.
        QTest::newRow("cut short") << good.left(good.size() / 2) << QSize(64, 48);
        QTest::newRow("not a JPEG") << QByteArray("hello") << QSize(64, 48);
        QTest::newRow("zero frame") << good << QSize(0, 48);
        // Ten billion luma pixels overflow a 32-bit size, so the dimensions must be refused before
        // any buffer is sized from them.
        QTest::newRow("huge frame") << good << QSize(100000, 100000);
    }
    void badInputFails() {
        QFETCH(QByteArray, jpeg);
        QFETCH(QSize, frame);
        FrameBufferPool pool;
        QVERIFY_THROWS_EXCEPTION(IvroError, jpegToI420(jpeg, frame.width(), frame.height(), &pool));
        // Nothing was taken for a frame size that was refused.
        if (frame.width() <= 0 || frame.width() > 8192)
            QCOMPARE(pool.size(), 0);
    }

    // A buffer comes back once its last other holder lets go, on any thread, and
    // never while someone still holds it.
    void poolReusesReleasedBuffers() {
        FrameBufferPool pool(2);
        QByteArray a = pool.take(100);
        // The address identifies the buffer. Reading it with constData matters, as data() on a
        // shared QByteArray would detach and copy.
        const char* aBytes = a.constData();
        QByteArray b = pool.take(100);
        QVERIFY(b.constData() != aBytes);
        // Copying a QByteArray shares its bytes, so clearing a below does not free the buffer:
        // held still refers to it, and the next take must return another one.
        QByteArray held = a; // another holder, as the encoder would be
        a = QByteArray();
        QVERIFY(pool.take(100).constData() != aBytes);
        // The last reference moves into the thread and is dropped there. The join makes sure this
        // has happened before the next take.
        std::thread([dropped = std::move(held)]() mutable { dropped = QByteArray(); }).join();
        QCOMPARE(pool.take(100).constData(), aBytes);
        // A frame of another size replaces a free buffer of the old one.
        b = QByteArray();
        QByteArray c = pool.take(50);
        QCOMPARE(c.size(), 50);
        // The count stays at two although the size changed, so the free buffer was replaced and
        // not added to.
        QCOMPARE(pool.size(), 2);
        // c is still held, so a second request for the same size must get different memory.
        QCOMPARE(pool.take(50).constData() == c.constData(), false);
    }

    // Decoding into a pooled buffer writes the bytes every holder sees, without a copy.
    void decodeIntoPooledBuffer() {
        FrameBufferPool pool;
        const QByteArray jpeg = test::gradientJpeg(64, 48);
        // Decoded without a pool, so the later pooled decode cannot overwrite this reference.
        const QByteArray expected = jpegToI420(jpeg, 64, 48, nullptr);
        QByteArray first = jpegToI420(jpeg, 64, 48, &pool);
        QCOMPARE(first, expected);
        const char* bytes = first.constData();
        // Gives up the last outside reference; while first held it, the pool could not hand the
        // buffer out again.
        first = QByteArray();
        // Same frame size, so the released buffer fits, but a different quality, so the decoded
        // bytes change. The final check thus shows that the second decode wrote new content and
        // did not return what the buffer held before.
        const QByteArray second = jpegToI420(test::gradientJpeg(64, 48, {.quality = 50}), 64, 48, &pool);
        QCOMPARE(second.constData(), bytes);
        QVERIFY(second != expected);
    }
};

// Runs on QCoreApplication without a display, which is enough for QImage and QImageReader.
QTEST_GUILESS_MAIN(TestJpegI420Converter)
#include "tst_jpeg_i420_converter.moc"
