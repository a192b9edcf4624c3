// ctest-label: unit
#include "core/media/live_view_photo_bake.h"
#include "core/media/photo_format.h"
#include "core/media/photo_metadata.h"
#include "core/support/errors.h"
#include "testlib/jpeg_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTransform>

using namespace ivro;

// Lets both types travel through the QTest data columns. The macro has to stand outside any
// namespace, hence the full names, and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(ivro::PhotoFormat)
Q_DECLARE_METATYPE(ivro::LiveViewTransformSnapshot)

namespace {

// The view applied the slow, obvious way: flips, then clockwise turns, then the
// centre crop of the zoom.
QImage expectedView(const QImage& picture, const LiveViewTransformSnapshot& view) {
    // The order matters: mirroring left-right and then turning once gives a different picture from
    // turning first. The crop comes last because its rectangle is worked out from the turned size,
    // 64x96 rather than 96x64 after one turn.
    QImage out = picture.mirrored(view.flipX, view.flipY);
    out = out.transformed(QTransform().rotate(90.0 * view.quarterTurns));
    return out.copy(photoBakeCropRect(out.size(), view.scale));
}

// Another program's reading of a file: `tool args… path`, or a skip when the tool is missing.
QString runTool(const QString& tool, QStringList args, const QString& path) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return {};
    QProcess process;
    process.start(program, args << path);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// An empty path stands for failure, and a short write counts as one. The file is closed on return,
// so another program then finds all its bytes.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The value exiv2 prints for `key` in `exiv2 -pa` output.
QString exivValue(const QString& listing, const QString& key) {
    // Expects a line of key, type word, count and value, and captures the value up to the line
    // end. The key is escaped so that its dots match only dots, and MultilineOption lets ^ and $
    // match at each line of the listing.
    const QRegularExpression line(
        QStringLiteral("^%1\\s+\\S+\\s+\\d+\\s+(.*)$").arg(QRegularExpression::escape(key)),
        QRegularExpression::MultilineOption);
    const auto match = line.match(listing);
    return match.hasMatch() ? match.captured(1).trimmed() : QStringLiteral("<missing>");
}

} // namespace

// Checks the written photos from two sides: by decoding them here, and by having exiv2 and
// tiffinfo read the files. The fixture holds no state, so the tests can run in any order.
class TestPhotoFormats : public QObject {
    Q_OBJECT
private slots:
    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void factsReadByAnotherProgram_data();
    void factsReadByAnotherProgram();
    void tiffResolutionIsPixelsPerCentimetre();
    void refusesWhatIsNotAPhoto();
};

void TestPhotoFormats::writtenAndReadBack_data() {
    QTest::addColumn<PhotoFormat>("format");
    QTest::addColumn<LiveViewTransformSnapshot>("view");
    QTest::addColumn<QSize>("size");
    const LiveViewTransformSnapshot asCame;
    LiveViewTransformSnapshot turned;
    turned.quarterTurns = 1;
    turned.flipX = true;
    LiveViewTransformSnapshot zoomed;
    // Zoom 2 keeps the middle half of each side, 96x64 to 48x32; the half turn leaves the sides as
    // they are.
    zoomed.scale = 2.0;
    zoomed.quarterTurns = 2;
    for (const auto& [name, format] :
         {std::pair{"jpeg", PhotoFormat::jpeg}, std::pair{"png", PhotoFormat::png},
          std::pair{"tiff", PhotoFormat::tiff}}) {
        QTest::addRow("%s as it came", name) << format << asCame << QSize(96, 64);
        QTest::addRow("%s turned and mirrored", name) << format << turned << QSize(64, 96);
        QTest::addRow("%s zoomed and upside down", name) << format << zoomed << QSize(48, 32);
    }
}

// Sends one device JPEG through renderPhotoSync and compares the decoded result with expectedView,
// which starts from the same JPEG decoded. Loss from that first encoding is thus on both sides,
// and only a second lossy step can make a difference.
void TestPhotoFormats::writtenAndReadBack() {
    QFETCH(PhotoFormat, format);
    QFETCH(LiveViewTransformSnapshot, view);
    QFETCH(QSize, size);
    const QByteArray device = test::encodeJpeg(test::quadrantImage(96, 64));
    const QByteArray photo = renderPhotoSync(device, view, PhotoOutput{format, 90});

    QCOMPARE(detectPhotoFormat(photo), std::optional<PhotoFormat>(format));
    QCOMPARE(photoPixelSize(photo), std::optional<QSize>(size));
    if (format == PhotoFormat::jpeg && view.isIdentity())
        QCOMPARE(photo, device); // the device's own bytes
    // QImage equality needs equal formats too, so expected and the PNG are brought to RGB32. What
    // decodePhoto returns is compared as it comes, so for TIFF it has to be RGB32 already.
    const QImage expected = expectedView(decodePhoto(device), view).convertToFormat(QImage::Format_RGB32);
    // PNG through Qt's own reader, not ours.
    const QImage read = format == PhotoFormat::png
                            ? QImage::fromData(photo, "PNG").convertToFormat(QImage::Format_RGB32)
                            : decodePhoto(photo);
    QCOMPARE(read.size(), size);
    // In the turned and zoomed rows the JPEG has been encoded twice, so only samples near the
    // corners are compared, with a difference below 24 allowed per channel. A wrong turn or flip
    // would bring another quadrant's colour to a corner.
    if (format == PhotoFormat::jpeg) {
        // Orientation: each corner keeps its quadrant's colour.
        for (const QPoint at : {QPoint(2, 2), QPoint(size.width() - 3, 2), QPoint(2, size.height() - 3),
                                QPoint(size.width() - 3, size.height() - 3)}) {
            const QColor want = expected.pixelColor(at);
            const QColor got = read.pixelColor(at);
            QVERIFY2(std::abs(want.red() - got.red()) < 24 && std::abs(want.green() - got.green()) < 24 &&
                         std::abs(want.blue() - got.blue()) < 24,
                     qPrintable(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y())));
        }
    } else {
        // Lossless: every pixel of the one decode, where the view put it.
        QCOMPARE(read, expected);
    }
}

void TestPhotoFormats::factsReadByAnotherProgram_data() {
    QTest::addColumn<PhotoFormat>("format");
    QTest::newRow("jpeg") << PhotoFormat::jpeg;
    QTest::newRow("png") << PhotoFormat::png;
    QTest::newRow("tiff") << PhotoFormat::tiff;
}

// Stamps a photo with facts and lets exiv2 read them back, so a mistake made alike in this
// program's writer and reader cannot hide.
void TestPhotoFormats::factsReadByAnotherProgram() {
    QFETCH(PhotoFormat, format);
    if (QStandardPaths::findExecutable(QStringLiteral("exiv2")).isEmpty())
        QSKIP("the exiv2 program is not installed (scripts/install-deps installs it)");
    const QByteArray plain = encodePhoto(test::quadrantImage(64, 48), PhotoOutput{format, 90});
    PhotoFacts facts;
    // 3600 is the offset in seconds, one hour east of UTC, and returns below as +01:00. The plain
    // EXIF date has no zone, so the offset needs its own tag.
    facts.captured = QDateTime(QDate(2026, 3, 7), QTime(9, 15, 2), QTimeZone(3600));
    facts.program = QStringLiteral("Ivro-View");
    facts.version = QStringLiteral("1.4.0+17");
    facts.sourceMethod = QStringLiteral("USB camera");
    facts.deviceName = QStringLiteral("Bench scope “B”");
    LiveViewTransformSnapshot view;
    // flipX keeps its default here, so one flip reads False and the other True, which would show
    // the two being swapped. The cover edges go out in the order left, top, right, bottom: 0.25 0
    // 0.5 1.
    view.quarterTurns = 3;
    view.flipY = true;
    view.scale = 1.5;
    view.coverLeft = 0.25;
    view.coverTop = 0;
    view.coverRight = 0.5;
    view.coverBottom = 1;
    facts.transform = view;
    facts.scale = PhotoScale{0.8, QStringLiteral("10× objective")};

    const auto stamped = withPhotoFacts(plain, facts);
    QVERIFY(stamped);
    // Encoding a JPEG again would change pixels, so the facts have to be added around the existing
    // image data.
    QCOMPARE(decodePhoto(*stamped), decodePhoto(plain)); // pixels untouched
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("photo") + photoFormatExtension(format), *stamped);
    QVERIFY(!path.isEmpty());
    const QString listing = runTool(QStringLiteral("exiv2"), {QStringLiteral("-pa")}, path);

    QCOMPARE(exivValue(listing, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2026:03:07 09:15:02"));
    QCOMPARE(exivValue(listing, "Exif.Photo.OffsetTimeOriginal"), QStringLiteral("+01:00"));
    QCOMPARE(exivValue(listing, "Xmp.xmp.CreateDate"), QStringLiteral("2026-03-07T09:15:02+01:00"));
    QCOMPARE(exivValue(listing, "Exif.Image.Software"), QStringLiteral("Ivro-View 1.4.0+17"));
    QCOMPARE(exivValue(listing, "Exif.Image.Model"), QStringLiteral("Bench scope “B”"));
    QCOMPARE(exivValue(listing, "Xmp.ivroPhoto.SourceMethod"), QStringLiteral("USB camera"));
    QCOMPARE(exivValue(listing, "Xmp.ivroPhoto.Device"), QStringLiteral("Bench scope “B”"));
    QCOMPARE(exivValue(listing, "Xmp.ivroPhoto.QuarterTurns"), QStringLiteral("3"));
    QCOMPARE(exivValue(listing, "Xmp.ivroPhoto.FlipHorizontal"), QStringLiteral("False"));
    QCOMPARE(exivValue(listing, "Xmp.ivroPhoto.FlipVertical"), QStringLiteral("True"));
    QCOMPARE(exivValue(listing, "Xmp.ivroPhoto.Zoom"), QStringLiteral("1.5"));
    QCOMPARE(exivValue(listing, "Xmp.ivroPhoto.Cover"), QStringLiteral("0.25 0 0.5 1"));
    QCOMPARE(exivValue(listing, "Xmp.ivroMeasure.MicrometresPerPixel"), QStringLiteral("0.8"));
    QCOMPARE(exivValue(listing, "Xmp.ivroMeasure.CalibrationName"), QStringLiteral("10× objective"));
    QCOMPARE(exivValue(listing, "Exif.Image.ResolutionUnit"), QStringLiteral("cm"));
    // And this program reads its scale back from every format.
    QCOMPARE(readPhotoScale(*stamped), facts.scale);
}

void TestPhotoFormats::tiffResolutionIsPixelsPerCentimetre() {
    if (QStandardPaths::findExecutable(QStringLiteral("tiffinfo")).isEmpty())
        QSKIP("tiffinfo is not installed (scripts/install-deps installs it)");
    const QByteArray tiff = encodePhoto(test::quadrantImage(64, 48), PhotoOutput{PhotoFormat::tiff, 85});
    PhotoFacts facts;
    facts.scale = PhotoScale{0.8, QStringLiteral("10×")}; // 12 500 pixels per cm
    const auto stamped = withPhotoFacts(tiff, facts);
    QVERIFY(stamped);
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("scaled.tif"), *stamped);
    const QString info = runTool(QStringLiteral("tiffinfo"), {}, path);
    // 0.8 µm per pixel and 10,000 µm per cm give 10,000 / 0.8 = 12,500 pixels on each axis.
    QVERIFY2(info.contains(QStringLiteral("Resolution: 12500, 12500 pixels/cm")), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("Image Width: 64 Image Length: 48")), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("Compression Scheme: LZW")), qPrintable(info));
}

// Refusal takes two forms: detectPhotoFormat and withPhotoFacts return nullopt for bytes of an
// unknown format, while decodePhoto throws IvroError. GIF is a real picture format, but not one of
// the three.
void TestPhotoFormats::refusesWhatIsNotAPhoto() {
    const QByteArray junk("GIF89a not a photo at all");
    QCOMPARE(detectPhotoFormat(junk), std::nullopt);
    QCOMPARE(withPhotoFacts(junk, PhotoFacts{}), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(IvroError, decodePhoto(junk));
    // A TIFF cut short after its header is refused, not read past its end.
    const QByteArray tiff = encodePhoto(test::quadrantImage(32, 32), PhotoOutput{PhotoFormat::tiff, 85});
    // A TIFF header takes 8 bytes; the 4 that remain cannot hold even one 12-byte directory entry.
    QVERIFY_THROWS_EXCEPTION(IvroError, decodePhoto(tiff.left(12)));
    const QByteArray png = encodePhoto(test::quadrantImage(32, 32), PhotoOutput{PhotoFormat::png, 85});
    // Signature and IHDR chunk take 8 + 25 = 33 bytes, so the size can still be read, but the 7
    // bytes after them hold no complete chunk and so no picture data.
    QVERIFY_THROWS_EXCEPTION(IvroError, decodePhoto(png.left(40)));
}

QTEST_GUILESS_MAIN(TestPhotoFormats)
#include "tst_photo_formats.moc"
