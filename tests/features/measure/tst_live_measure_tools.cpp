// ctest-label: ui
#include "features/camera/live_view_transform.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/measure/live_measure_tools.h"
#include "testlib/stub_camera_source.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

namespace {

// The calibration is stored under this device and the tools are set to the same one. If the two
// differed, the tools would not find it.
const MeasureDevice kScope{QStringLiteral("scopeWifi"), QStringLiteral("192.168.5.1")};

// A live page: the real transform layer over a stub source showing 640 x 360,
// and the measuring tools attached to it.
struct LivePage {
    QTemporaryDir dir;
    QWidget page;
    test::StubCameraSource source;
    LiveViewTransform transform;
    LiveViewTransformLayer* layer;
    // The store asks for its folder through this lambda, which reads dir through this, so dir is
    // declared first and outlives the store.
    CalibrationStore store{[this] { return dir.path(); }};
    // Declared last and therefore destroyed first, while the source, transform and store whose
    // addresses it was given still exist.
    std::unique_ptr<LiveMeasureTools> tools;

    LivePage() {
        page.resize(800, 500);
        // The picture is in place before the layer and tools are built, so they start with a known
        // size of 640 x 360.
        source.live = true;
        source.picture = QImage(640, 360, QImage::Format_RGB32);
        source.picture.fill(Qt::darkGray);
        layer = new LiveViewTransformLayer(&transform, &source, &page);
        layer->resize(800, 500);
        // Saved before setDevice, so that the calibration is there to be taken up when the device
        // is set.
        store.save(
            *MeasureCalibration::fromScale(QStringLiteral("10×"), 1.0, QSize(1280, 720), kScope).calibration);
        tools = std::make_unique<LiveMeasureTools>(layer, &transform, &source, &store, nullptr, &page);
        tools->setDevice(kScope);
        page.show();
    }
};

} // namespace

// Drives the tools as a user would, through the overlay, the transform and the stub source, and
// reads the results from the overlay's scene. Each test builds its own LivePage, so no shape, tool
// or calibration carries over.
class TestLiveMeasureTools : public QObject {
    Q_OBJECT
private slots:
    void coverAndMeasuringTakeTurns();
    void followsThePicture();
    void photosCarryWhatWasMeasured();
    void lostPictureClearsTheShapes();
    void unattendedRunsMeasureWhenAsked();
};

// Cover mode and the measuring tools both want the mouse, so switching on either one must switch
// off the other. Both directions are checked.
void TestLiveMeasureTools::coverAndMeasuringTakeTurns() {
    LivePage p;
    p.tools->overlay()->setTool(MeasureTool::line);
    p.transform.toggleCoverMode();
    QCOMPARE(p.tools->overlay()->tool(), MeasureTool::none);
    QVERIFY(
        p.tools->measureLayer()->testAttribute(Qt::WA_TransparentForMouseEvents)); // the cover gets the mouse
    p.tools->overlay()->setTool(MeasureTool::count);
    QVERIFY(!p.transform.coverMode());
    // Other changes of the view leave the tool alone.
    p.transform.rotateClockwise();
    QCOMPARE(p.tools->overlay()->tool(), MeasureTool::count);
}

void TestLiveMeasureTools::followsThePicture() {
    LivePage p;
    QCOMPARE(p.tools->measureLayer()->geometry(), p.layer->rect());
    p.layer->resize(600, 400);
    // The measuring layer takes the new size from the resize alone, with no call to the tools.
    QCOMPARE(p.tools->measureLayer()->geometry(), QRect(0, 0, 600, 400));
    // Made at 1280 x 720, the calibration reads 2 µm per pixel of a 640 x 360 picture.
    QCOMPARE(p.tools->sourceSize(), QSize(640, 360));
    // Half the width means each pixel covers twice as much: 1.0 x 1280 / 640 = 2.0.
    QCOMPARE(p.tools->overlay()->scene().scale.micrometresPerPixel, std::optional<double>(2.0));
    QImage bigger(1280, 720, QImage::Format_RGB32);
    bigger.fill(Qt::gray);
    p.source.showPicture(bigger);
    QCOMPARE(p.tools->overlay()->scene().scale.micrometresPerPixel, std::optional<double>(1.0));
    // No picture for a moment (reconnecting): the scale stays.
    p.source.showPicture(QImage());
    QCOMPARE(p.tools->overlay()->scene().scale.micrometresPerPixel, std::optional<double>(1.0));
}

void TestLiveMeasureTools::photosCarryWhatWasMeasured() {
    LivePage p;
    const MeasureViewMapping mapping = p.tools->measureLayer()->mapping();
    p.tools->overlay()->setTool(MeasureTool::line);
    // The overlay takes positions on the surface, so source points are mapped first. The drag
    // covers 200 source pixels.
    p.tools->overlay()->pointerDown(mapping.sourceToSurface.map(QPointF(100, 100)), mapping);
    p.tools->overlay()->pointerMove(mapping.sourceToSurface.map(QPointF(300, 100)), mapping);
    p.tools->overlay()->pointerUp(mapping.sourceToSurface.map(QPointF(300, 100)), mapping);
    LiveViewTransformSnapshot snapshot;
    snapshot.quarterTurns = 1;
    PhotoMeasurement m = p.tools->photoMeasurement(snapshot);
    QCOMPARE(m.scene.shapes.size(), 1);
    QCOMPARE(m.liveSource, QSize(640, 360));
    // The calibration handed to the photo is the one converted to the 640 x 360 picture, not the
    // stored 1.0 at 1280 x 720.
    QCOMPARE(m.calibration->micrometresPerPixel, 2.0);
    // The snapshot goes along with the shapes, because they are in source pixels and the photo is
    // turned.
    QCOMPARE(m.bakedWith, std::optional<LiveViewTransformSnapshot>(snapshot));
    QVERIFY(!m.burn); // off unless asked
    p.tools->workspace()->burnBox()->setChecked(true);
    // The box is read when the measurement is taken, so a second call sees the change.
    QVERIFY(p.tools->photoMeasurement(snapshot).burn);
}

void TestLiveMeasureTools::lostPictureClearsTheShapes() {
    LivePage p;
    p.tools->overlay()->setTool(MeasureTool::count);
    const MeasureViewMapping mapping = p.tools->measureLayer()->mapping();
    // A count mark is complete on the press, without a move or release.
    p.tools->overlay()->pointerDown(mapping.sourceToSurface.map(QPointF(50, 50)), mapping);
    QCOMPARE(p.tools->overlay()->scene().shapes.size(), 1);
    p.tools->forgetPicture();
    QVERIFY(p.tools->overlay()->scene().shapes.isEmpty());
    QCOMPARE(p.tools->overlay()->tool(), MeasureTool::none);
    // The calibration is the device's, not the picture's: it stays.
    QCOMPARE(p.tools->workspace()->controller()->activeName(), QStringLiteral("10×"));
}

// The variable's number is the number of shapes drawn at the start, and the first page shows that
// nothing is drawn without it.
void TestLiveMeasureTools::unattendedRunsMeasureWhenAsked() {
    {
        LivePage quiet;
        QVERIFY(quiet.tools->overlay()->scene().isEmpty());
    }
    qputenv("IVRO_AUTOMEASURE", "7");
    LivePage p;
    // Unset as soon as the page is built, so other pages are not affected. The shapes must
    // therefore have been made during construction.
    qunsetenv("IVRO_AUTOMEASURE");
    const MeasureScene& scene = p.tools->overlay()->scene();
    QCOMPARE(scene.shapes.size(), 7);
    QVERIFY(scene.reticle.grid && scene.reticle.crosshair && scene.scaleBar.shown);
    for (const MeasureShape& shape : scene.shapes)
        QVERIFY(QRectF(0, 0, 640, 360).contains(shape.points.first()));
}

// With the Widgets module QTEST_MAIN creates a QApplication, which must exist before any widget is
// built.
QTEST_MAIN(TestLiveMeasureTools)
#include "tst_live_measure_tools.moc"
