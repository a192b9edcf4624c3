// ctest-label: unit
#include "core/media/live_view_photo_bake.h"
#include "core/media/photo_metadata.h"
#include "core/support/errors.h"
#include "features/measure/burned_overlay.h"
#include "features/measure/measure_painter.h"
#include "features/measure/measured_photo.h"
#include "testlib/jpeg_fixtures.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

// Lets the snapshot travel in a QVariant, which is how addColumn and QFETCH hand it from the data
// function to the test.
Q_DECLARE_METATYPE(LiveViewTransformSnapshot)

namespace {

// Rounds the point to the nearest pixel and asks for a grey value above 200, which leaves room for
// JPEG losses between white (255) and the dark backgrounds used here (20 and 30).
bool bright(const QImage& image, QPointF at) {
    return qGray(image.pixel(at.toPoint())) > 200;
}

// Compares channel by channel, since JPEG coding shifts colours a little. One channel off by more
// than the tolerance is enough to fail.
bool near(const QColor& a, const QColor& b, int tolerance = 50) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Checks that shapes measured on the live picture end up at the right place in a saved photo that
// was turned, flipped or zoomed. The first tests compare the transforms with real baked pixels,
// and the later ones run the whole finishing step on files in a temporary folder and read back the
// photo, its scale and the CSV table.
class TestBurnedOverlay : public QObject {
    Q_OBJECT
private slots:
    void sourcePointsLandWhereTheBakePutsThem_data();
    void sourcePointsLandWhereTheBakePutsThem();
    void burnsAtThePhotosOwnResolution();
    void undecodableBytesFail();
    void savedPhotosKeepWhatWasMeasured_data();
    void savedPhotosKeepWhatWasMeasured();
    void photoThatCannotBeReadIsReported();
};

// Builds 4 turns x 4 mirrorings x 2 zooms = 32 rows, so a wrong order of turning and flipping
// shows up in at least some of them.
void TestBurnedOverlay::sourcePointsLandWhereTheBakePutsThem_data() {
    QTest::addColumn<LiveViewTransformSnapshot>("snapshot");
    for (int turns = 0; turns < 4; ++turns)
        for (int mirror = 0; mirror < 4; ++mirror)
            for (double zoom : {1.0, 1.5}) {
                LiveViewTransformSnapshot s;
                s.quarterTurns = turns;
                // The two low bits of mirror are the two flips: 0 is none, 1 is x, 2 is y and 3 is
                // both.
                s.flipX = mirror & 1;
                s.flipY = mirror & 2;
                s.scale = zoom;
                QTest::addRow("%d turns, flip %s%s, zoom %.1f", turns, s.flipX ? "x" : "", s.flipY ? "y" : "",
                              zoom)
                    << s;
            }
}

// A 320 x 192 photo of a 160 x 96 live picture, with one white block: wherever
// the bake moves the block, the transform takes the block's source point.
void TestBurnedOverlay::sourcePointsLandWhereTheBakePutsThem() {
    QFETCH(LiveViewTransformSnapshot, snapshot);
    const QSize live(160, 96), photoSize(320, 192);
    QImage photo(photoSize, QImage::Format_RGB32);
    photo.fill(QColor(30, 30, 30));
    // The temporary painter ends with this statement, so the image is complete and free of a
    // painter when it is encoded.
    QPainter(&photo).fillRect(QRect(176, 64, 16, 16), Qt::white); // centre (184, 72)
    // The block's centre in live pixels: the photo is twice as large, so (184, 72) / 2 = (92, 36).
    const QPointF sourcePoint(92, 36);
    const QImage baked = test::decodeWithQt(bakeLiveViewPhotoSync(test::encodeJpeg(photo), snapshot));
    const QTransform t = photoSourceTransform(live, photoSize, snapshot);
    const QPointF landed = t.map(sourcePoint);
    // Checked before the pixel is read, because a point outside the image has no pixel to judge.
    QVERIFY2(QRectF(baked.rect()).contains(landed),
             qPrintable(QStringLiteral("%1,%2").arg(landed.x()).arg(landed.y())));
    QVERIFY2(bright(baked, landed), qPrintable(QStringLiteral("%1,%2").arg(landed.x()).arg(landed.y())));
    // The whole live picture covers the whole photo, less the zoom's crop.
    const QRectF covered = t.mapRect(QRectF(QPointF(0, 0), QSizeF(live)));
    // At zoom 1.5 the live picture reaches beyond the photo's edges, so it can only be asked to
    // contain the photo. Without zoom the two rectangles must be equal.
    QVERIFY(covered.contains(QRectF(baked.rect())));
    if (snapshot.scale == 1.0)
        QCOMPARE(covered, QRectF(baked.rect()));
    // Known only from the saved photo's size, the mapping is the same to a pixel.
    const QPointF fromSaved = bakedPhotoTransform(live, baked.size(), snapshot).map(sourcePoint);
    // A pixel of slack is needed because a saved size is whole: 320 / 1.5 is 213.3, so the exact
    // crop can't be recovered from it.
    QVERIFY(QLineF(fromSaved, landed).length() <= 1.0);
}

void TestBurnedOverlay::burnsAtThePhotosOwnResolution() {
    const QSize live(160, 96), photoSize(2400, 1440); // the photo is 15 times the live picture
    QImage photo(photoSize, QImage::Format_RGB32);
    photo.fill(QColor(20, 20, 20));
    LiveViewTransformSnapshot snapshot;
    snapshot.quarterTurns = 1;
    const QByteArray baked = bakeLiveViewPhotoSync(test::encodeJpeg(photo, {.quality = 90}), snapshot);

    MeasureScene scene;
    // A level line at half the live height (y = 48 of 96), so its place across the turned photo is
    // the same for either direction of turning.
    scene.shapes = {{MeasureShapeKind::line, {{20, 48}, {140, 48}}}};
    scene.scale = {5.0, LengthUnit::micrometre};
    scene.scaleBar.shown = true;
    const QImage burned = test::decodeWithQt(burnMeasureSceneSync(baked, scene, live, snapshot));
    // The quarter turn swaps the sides of the 2400 x 1440 photo, and burning must not scale it.
    QCOMPARE(burned.size(), QSize(1440, 2400));
    const MeasureStyle style = MeasureStyle::forPhotoWidth(burned.width());
    QCOMPARE(style.lineWidth, 2 * 1.44);

    // The line is drawn where its source points went: turned, it runs down the photo.
    const QTransform t = bakedPhotoTransform(live, burned.size(), snapshot);
    // Live y 48 times 15 gives x = 720 in the turned photo, and live x 80 gives y = 1200.
    const QPointF middle = t.map(QPointF(80, 48));
    const QPointF end = t.map(QPointF(140, 48));
    QCOMPARE(middle.x(), end.x());
    QVERIFY(near(burned.pixelColor(middle.toPoint()), style.shapeColour));
    // Its thickness grows with the photo: a pixel beside the centre line is drawn too.
    QVERIFY(near(burned.pixelColor((middle - QPointF(1, 0)).toPoint()), style.shapeColour));
    // Twelve pixels aside is well beyond half the thickness of 2.88, so the background must show
    // there.
    QVERIFY(!near(burned.pixelColor((middle + QPointF(12, 0)).toPoint()), style.shapeColour));

    // The scale bar is where the layout puts it for this photo, white.
    const auto bar = scaleBarLayout(scene, MeasureViewMapping{t, live}, QRectF(burned.rect()), style);
    // The layout may give no bar, so this has to hold before bar is dereferenced below.
    QVERIFY(bar);
    QVERIFY(bright(burned, bar->bar.center()));
    // A quarter of 1440 px is 360 photo px = 24 live px = 120 µm: the bar is 100 µm.
    QCOMPARE(bar->label, QStringLiteral("100 µm"));
    // 100 µm at 5 µm per live pixel is 20 live pixels, or 300 photo pixels at 15 to 1.
    QVERIFY(std::abs(bar->bar.width() - 100.0 / 5.0 * 15) < 1e-6);
}

// Only IvroError counts as the expected failure. Another exception type would leave the test
// function uncaught.
void TestBurnedOverlay::undecodableBytesFail() {
    bool threw = false;
    try {
        burnMeasureSceneSync(QByteArray("not a jpeg"), MeasureScene{}, QSize(10, 10), std::nullopt);
    } catch (const IvroError&) {
        threw = true;
    }
    QVERIFY(threw);
}

// The expected scale is that of a photo pixel: 2 µm per live pixel over two photo pixels gives 1
// µm.
void TestBurnedOverlay::savedPhotosKeepWhatWasMeasured_data() {
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<bool>("shapes");
    QTest::addColumn<bool>("burn");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("photoUmPerPixel"); // 0: no scale in the photo
    // A 160 x 96 live picture at 2 µm per pixel; the photos are 320 x 192.
    QTest::newRow("nothing measured: the photo as it was") << false << false << true << 1.0 << 0.0;
    QTest::newRow("calibrated only") << true << false << false << 1.0 << 1.0;
    // Zoom 2 crops the photo without resampling it, so a photo pixel still covers 1 µm.
    QTest::newRow("calibrated, shapes, zoomed photo") << true << true << false << 2.0 << 1.0;
    QTest::newRow("shapes only, burned") << false << true << true << 1.0 << 0.0;
    QTest::newRow("calibrated, shapes, burned") << true << true << true << 1.0 << 1.0;
}

void TestBurnedOverlay::savedPhotosKeepWhatWasMeasured() {
    QFETCH(bool, calibrated);
    QFETCH(bool, shapes);
    QFETCH(bool, burn);
    QFETCH(double, zoom);
    QFETCH(double, photoUmPerPixel);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("IMG_0001.jpg"));
    LiveViewTransformSnapshot snapshot;
    snapshot.scale = zoom;
    const QByteArray saved = bakeLiveViewPhotoSync(test::gradientJpeg(320, 192), snapshot);
    {
        // The inner scope closes the file, so all bytes are on disk before the finishing step
        // opens the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(saved);
    }
    PhotoMeasurement m;
    m.liveSource = QSize(160, 96);
    m.burn = burn;
    m.bakedWith = snapshot;
    if (calibrated)
        m.calibration =
            MeasureCalibration::fromScale(QStringLiteral("10×"), 2.0, m.liveSource, {}).calibration;
    // The scene carries its own scale besides the calibration, and the CSV below is compared using
    // this one, so both must follow the same flag.
    m.scene.scale.micrometresPerPixel = calibrated ? std::optional<double>(2.0) : std::nullopt;
    if (shapes)
        m.scene.shapes = {{MeasureShapeKind::line, {{40, 48}, {120, 48}}}};
    // Problems come back as a list of texts, and an empty list means success.
    QCOMPARE(finishMeasuredPhotoSync(path, m), QStringList());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    const auto scale = readPhotoScale(now);
    QCOMPARE(scale.has_value(), photoUmPerPixel > 0);
    if (scale) {
        QVERIFY(std::abs(scale->micrometresPerPixel - photoUmPerPixel) < 1e-9);
        QCOMPARE(scale->calibrationName, QStringLiteral("10×"));
    }
    // With nothing measured the file must stay the same byte for byte, even though that row asks
    // for burning.
    if (!calibrated && !shapes)
        QCOMPARE(now, saved);
    // Without burning the pixels are the photo's own.
    QCOMPARE(test::decodeWithQt(now) == test::decodeWithQt(saved), !(burn && shapes));
    const QString csv = dir.filePath(QStringLiteral("IMG_0001.csv"));
    // The table is written beside the photo only when there are shapes. The folder is new for each
    // row, so no earlier table can be mistaken for this one.
    QCOMPARE(QFile::exists(csv), shapes);
    if (shapes) {
        QFile table(csv);
        QVERIFY(table.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(table.readAll()), measurementsAsCsv(m.scene.shapes, m.scene.scale));
    }
}

// A missing photo is reported in the returned list and not thrown, with one entry even though
// there is also a shape to put in a table.
void TestBurnedOverlay::photoThatCannotBeReadIsReported() {
    PhotoMeasurement m;
    m.liveSource = QSize(16, 16);
    m.scene.shapes = {{MeasureShapeKind::count, {{1, 1}}}};
    const QStringList problems = finishMeasuredPhotoSync(QStringLiteral("/nonexistent/IMG_1.jpg"), m);
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.first().contains(QStringLiteral("could not be read")));
    // Only the last suffix is replaced, so a dot inside the name survives.
    QCOMPARE(measurementsPathFor(QStringLiteral("/a/b/IMG_2.final.jpg")),
             QStringLiteral("/a/b/IMG_2.final.csv"));
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestBurnedOverlay)
#include "tst_burned_overlay.moc"
