// ctest-label: unit
#include "core/media/photo_metadata.h"
#include "testlib/jpeg_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ivro;

namespace {

// Checks that a scale written into a JPEG comes back unchanged, leaves the picture alone and can
// be read by other programs. The scale travels in two forms, which the tests inspect separately:
// the exact value with its name in metadata, and a rounded pixel density in the JFIF header.
// Damaged or foreign input must read as "no scale". This helper builds an XMP segment by hand,
// independently of the writer, so that the reader can be given values the writer would refuse; the
// explicit length of 29 keeps the zero byte that ends the XMP signature.
QByteArray xmpSegment(const QString& scaleValue) {
    const QString packet =
        QStringLiteral("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                       "<rdf:Description rdf:about=\"\" xmlns:ivroMeasure=\"%1\" "
                       "ivroMeasure:MicrometresPerPixel=\"%2\" ivroMeasure:CalibrationName=\"hand\"/>"
                       "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
            .arg(QString::fromLatin1(kPhotoScaleXmpNamespace), scaleValue);
    return QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet.toUtf8();
}

// The JFIF header's unit and horizontal density, read from the bytes.
std::pair<int, int> jfifDensity(const QByteArray& jpeg) {
    // The length is given so that the zero byte ending the identifier is part of the search. Two
    // version bytes follow it, which puts the unit at offset 7 and the horizontal density at 8 and
    // 9, high byte first.
    const qsizetype at = jpeg.indexOf(QByteArray("JFIF\0", 5));
    if (at < 0)
        return {-1, -1};
    // Without the casts, bytes from 0x80 up would turn negative wherever char is signed and spoil
    // the density.
    return {uchar(jpeg[at + 7]), (uchar(jpeg[at + 8]) << 8) | uchar(jpeg[at + 9])};
}

} // namespace

class TestPhotoMetadata : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void otherProgramsReadTheScale();
    void writingAgainReplaces();
    void missingOrMalformedReadsPixels_data();
    void missingOrMalformedReadsPixels();
    void refusesWhatItCannotWrite();
};

void TestPhotoMetadata::roundTrip_data() {
    QTest::addColumn<double>("umPerPixel");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("jfifDensity"); // -1: left as it was
    // A centimetre is 10000 µm, so the density is 10000 divided by the scale.
    QTest::newRow("1 µm per pixel") << 1.0 << "10×" << 10000;
    // 10000 / 0.3175 = 31496.06, stored as 31496. The header alone could not give the scale back
    // exactly. The name also tests characters outside ASCII.
    QTest::newRow("awkward value and name") << 0.3175 << "40× oil, “phase”" << 31496;
    QTest::newRow("coarse: a ruler") << 125.0 << "" << 80;
    // This would need 100000 px/cm, but the field ends at 65535. The header must stay as it was,
    // while the scale itself still has to be read back.
    QTest::newRow("too fine for JFIF's 16 bits") << 0.1 << "100×" << -1;
}

void TestPhotoMetadata::roundTrip() {
    QFETCH(double, umPerPixel);
    QFETCH(QString, name);
    QFETCH(int, jfifDensity);
    const QByteArray original = test::gradientJpeg(64, 48);
    const auto stamped = withPhotoScale(original, {umPerPixel, name});
    QVERIFY(stamped);
    const auto back = readPhotoScale(*stamped);
    QVERIFY(back);
    QCOMPARE(back->micrometresPerPixel, umPerPixel);
    QCOMPARE(back->calibrationName, name);
    // Only metadata changed: the picture decodes to the same pixels.
    QCOMPARE(test::decodeWithQt(*stamped), test::decodeWithQt(original));
    // The fetched column hides the helper of the same name, hence the leading "::" on the calls.
    if (jfifDensity < 0)
        QCOMPARE(::jfifDensity(*stamped), ::jfifDensity(original));
    else
        QCOMPARE(::jfifDensity(*stamped), std::make_pair(2, jfifDensity));
}

void TestPhotoMetadata::otherProgramsReadTheScale() {
    const auto stamped = withPhotoScale(test::gradientJpeg(64, 48), {1.25, QStringLiteral("4×")});
    QVERIFY(stamped);
    // Qt's own reader takes the density from the JFIF header: 8000 px/cm.
    QCOMPARE(test::decodeWithQt(*stamped).dotsPerMeterX(), 800000);
    QCOMPARE(test::decodeWithQt(*stamped).dotsPerMeterY(), 800000);

    const QString exiv2 = QStandardPaths::findExecutable(QStringLiteral("exiv2"));
    // The checks through Qt come first, so they count even on a machine where the rest is skipped.
    if (exiv2.isEmpty())
        QSKIP("the exiv2 program is not installed (scripts/install-deps installs it)");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(*stamped);
    // Closing writes out what is still buffered; exiv2 opens the path itself and might otherwise
    // see a short file.
    file.close();
    QProcess process;
    process.start(exiv2, {QStringLiteral("-pa"), path});
    QVERIFY(process.waitForFinished(30000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(
        out.contains(QRegularExpression(QStringLiteral("Exif\\.Image\\.XResolution +Rational +1 +8000"))),
        qPrintable(out));
    QVERIFY2(
        out.contains(QRegularExpression(QStringLiteral("Exif\\.Image\\.YResolution +Rational +1 +8000"))),
        qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("Exif\\.Image\\.ResolutionUnit +Short +1 +cm"))),
             qPrintable(out));
    // The 4 is the length of the text "1.25", which shows that the value is stored without padding
    // or extra digits.
    QVERIFY2(out.contains(QRegularExpression(
                 QStringLiteral("Xmp\\.ivroMeasure\\.MicrometresPerPixel +XmpText +4 +1\\.25"))),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("4×")), qPrintable(out));
}

void TestPhotoMetadata::writingAgainReplaces() {
    const auto first = withPhotoScale(test::gradientJpeg(32, 32), {2.0, QStringLiteral("4×")});
    QVERIFY(first);
    const auto second = withPhotoScale(*first, {0.5, QStringLiteral("20×")});
    QVERIFY(second);
    QCOMPARE(readPhotoScale(*second), (PhotoScale{0.5, QStringLiteral("20×")}));
    // The old entry has to be replaced. If a second one were added, a reader could pick either
    // value.
    QCOMPARE(second->count("MicrometresPerPixel"), 1);
    QCOMPARE(jfifDensity(*second), std::make_pair(2, 20000));
}

void TestPhotoMetadata::missingOrMalformedReadsPixels_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray plain = test::gradientJpeg(32, 32);
    QTest::newRow("no metadata") << plain;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a JPEG") << QByteArray("GIF89a not at all a jpeg, just text");
    // Valid at the start but ending after 120 bytes, so the reader must check lengths before it
    // follows them.
    QTest::newRow("cut in half") << withPhotoScale(plain, {1.0, QStringLiteral("x")})->left(120);
    QTest::newRow("scale not a number")
        << test::withSegmentAfterSoi(plain, 0xE1, xmpSegment(QStringLiteral("abc")));
    QTest::newRow("scale negative") << test::withSegmentAfterSoi(plain, 0xE1,
                                                                 xmpSegment(QStringLiteral("-2")));
    QTest::newRow("scale zero") << test::withSegmentAfterSoi(plain, 0xE1, xmpSegment(QStringLiteral("0")));
    // Some number parsers accept "inf", so being above zero is not enough; the value must be
    // finite too.
    QTest::newRow("scale infinite") << test::withSegmentAfterSoi(plain, 0xE1,
                                                                 xmpSegment(QStringLiteral("inf")));
    QTest::newRow("XMP not XML") << test::withSegmentAfterSoi(
        plain, 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + "<<<");
    // The segment claims 0xFFF0 bytes, far more than follow. Its contents are a valid scale, so a
    // result here would mean that the length was ignored.
    QTest::newRow("segment longer than the file")
        << test::withSegmentAfterSoi(plain, 0xE1, xmpSegment(QStringLiteral("1")), 0xFFF0);
}

void TestPhotoMetadata::missingOrMalformedReadsPixels() {
    QFETCH(QByteArray, bytes);
    QCOMPARE(readPhotoScale(bytes), std::nullopt);
}

void TestPhotoMetadata::refusesWhatItCannotWrite() {
    // Refusal means an empty result, for input that is no JPEG as well as for a scale of zero or
    // NaN.
    QVERIFY(!withPhotoScale(QByteArray("not a jpeg"), {1.0, QString()}));
    QVERIFY(!withPhotoScale(test::gradientJpeg(16, 16), {0.0, QString()}));
    QVERIFY(!withPhotoScale(test::gradientJpeg(16, 16), {std::nan(""), QString()}));
    // A missing file gives the same answer as a photo without a scale.
    QCOMPARE(readPhotoScaleFromFile(QStringLiteral("/nonexistent/photo.jpg")), std::nullopt);
    // A hand-written field of our namespace is read like our own.
    const QByteArray hand = test::withSegmentAfterSoi(test::gradientJpeg(16, 16), 0xE1, xmpSegment("2.5"));
    // This also proves the helper's packet is well formed, so the malformed rows fail because of
    // their values and not because of the packet.
    QCOMPARE(readPhotoScale(hand), (PhotoScale{2.5, QStringLiteral("hand")}));
}

QTEST_GUILESS_MAIN(TestPhotoMetadata)
#include "tst_photo_metadata.moc"
