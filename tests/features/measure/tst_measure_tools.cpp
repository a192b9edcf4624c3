// ctest-label: ui
#include "features/camera/live_view_transform.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/measure/measure_layer.h"
#include "features/measure/measure_painter.h"
#include "testlib/stub_camera_source.h"

#include <QPainter>
#include <QtTest>

#include <functional>

using namespace ivro;

Q_DECLARE_METATYPE(MeasureTool)
Q_DECLARE_METATYPE(MeasureShapeKind)

namespace {

// One mouse step in source pixels of the picture: press, move (no button
// change), release, or a double click.
struct Step {
    enum Kind { press, move, release, click, doubleClick } kind;
    QPointF at;
};
using Steps = QList<Step>;

// A 400 x 300 picture shown at twice its size in an 800 x 600 element.
struct Surface {
    QWidget host;
    MeasureOverlay overlay;
    MeasureLayer* layer;
    MeasureViewMapping mapping = fittedMapping(QSize(400, 300), QRectF(0, 0, 800, 600));

    Surface() {
        host.resize(800, 600);
        layer = new MeasureLayer(
            &overlay, [this] { return mapping; }, &host);
        layer->resize(800, 600);
        host.show();
    }
    QPoint on(QPointF source) const { return mapping.sourceToSurface.map(source).toPoint(); }
    void play(const Steps& steps) {
        for (const Step& s : steps) {
            const QPoint at = on(s.at);
            switch (s.kind) {
            case Step::press:
                QTest::mousePress(layer, Qt::LeftButton, {}, at);
                break;
            case Step::move:
                QTest::mouseMove(layer, at);
                break;
            case Step::release:
                QTest::mouseRelease(layer, Qt::LeftButton, {}, at);
                break;
            case Step::click:
                QTest::mouseClick(layer, Qt::LeftButton, {}, at);
                break;
            case Step::doubleClick:
                QTest::mouseDClick(layer, Qt::LeftButton, {}, at);
                break;
            }
        }
    }
    void drag(QPointF from, QPointF to) {
        play({{Step::press, from}, {Step::move, to}, {Step::release, to}});
    }
};

Steps drag(QPointF from, QPointF to) {
    return {{Step::press, from}, {Step::move, (from + to) / 2}, {Step::move, to}, {Step::release, to}};
}
Steps clicks(std::initializer_list<QPointF> points) {
    Steps out;
    for (const QPointF& p : points)
        out.append({Step::click, p}), out.append({Step::move, p + QPointF(7, 3)});
    return out;
}

QColor pixelAt(const QImage& image, QPointF at) {
    return image.pixelColor(at.toPoint());
}

bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

using TransformSteps = std::function<void(LiveViewTransform&)>;

} // namespace

Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(TransformSteps)

class TestMeasureTools : public QObject {
    Q_OBJECT
private slots:
    void drawEachShapeWithTheMouse_data();
    void drawEachShapeWithTheMouse();
    void escapeCancelsTheShapeBeingDrawn();
    void handlesSelectMoveAndDeleteRemoves();
    void countsNumberTheirMarks();
    void calibrateToolHandsOverItsLine();
    void withoutAToolThePointerPassesThrough();
    void lineEndsSnapToEdges();
    void valuesDoNotChangeWithTheView_data();
    void valuesDoNotChangeWithTheView();
    void scaleBarHasARoundLength_data();
    void scaleBarHasARoundLength();
};

void TestMeasureTools::drawEachShapeWithTheMouse_data() {
    QTest::addColumn<MeasureTool>("tool");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<MeasureShapeKind>("kind");
    QTest::addColumn<QString>("label");
    QTest::newRow("line") << MeasureTool::line << drag({50, 100}, {350, 100}) << MeasureShapeKind::line
                          << "600.0 µm";
    QTest::newRow("rectangle dragged from its bottom right")
        << MeasureTool::rectangle << drag({250, 200}, {50, 100}) << MeasureShapeKind::rectangle
        << "W 400.0 µm · H 200.0 µm · A 80000 µm²";
    QTest::newRow("circle through three rim points")
        << MeasureTool::circle << clicks({{100, 150}, {200, 50}, {300, 150}}) << MeasureShapeKind::circle
        << "D 400.0 µm · A 125664 µm²";
    QTest::newRow("angle") << MeasureTool::angle << clicks({{300, 100}, {100, 100}, {100, 20}})
                           << MeasureShapeKind::angle << "90.0°";
    Steps polyline = clicks({{50, 50}, {150, 50}});
    polyline.append({Step::doubleClick, {150, 150}});
    QTest::newRow("polyline ends on a double click")
        << MeasureTool::polyline << polyline << MeasureShapeKind::polyline << "400.0 µm";
    QTest::newRow("count") << MeasureTool::count << clicks({{10, 10}, {60, 10}, {110, 10}})
                           << MeasureShapeKind::count << "3";
}

void TestMeasureTools::drawEachShapeWithTheMouse() {
    QFETCH(MeasureTool, tool);
    QFETCH(Steps, steps);
    QFETCH(MeasureShapeKind, kind);
    QFETCH(QString, label);
    Surface s;
    s.overlay.setScale({2.0, LengthUnit::automatic});
    s.overlay.setTool(tool);
    s.play(steps);
    QVERIFY(!s.overlay.draft());
    QCOMPARE(s.overlay.scene().shapes.size(), 1);
    const MeasureShape& shape = s.overlay.scene().shapes.first();
    QCOMPARE(shape.kind, kind);
    QCOMPARE(measureLabel(shape, s.overlay.scene().scale), label);
    // The finished shape is selected and drawn in the selection colour.
    QCOMPARE(s.overlay.selected(), std::optional<qsizetype>(0));
    const QImage drawn = s.host.grab().toImage();
    QVERIFY(near(pixelAt(drawn, s.on(shape.points[0])), s.layer->style().selectedColour, 60));
}

void TestMeasureTools::escapeCancelsTheShapeBeingDrawn() {
    Surface s;
    s.overlay.setTool(MeasureTool::circle);
    s.play(clicks({{100, 100}, {200, 100}}));
    QVERIFY(s.overlay.draft());
    QTest::keyClick(s.layer, Qt::Key_Escape);
    QVERIFY(!s.overlay.draft());
    QVERIFY(s.overlay.scene().shapes.isEmpty());
    // A line dragged and abandoned half way leaves nothing either.
    s.overlay.setTool(MeasureTool::line);
    QTest::mousePress(s.layer, Qt::LeftButton, {}, s.on({10, 10}));
    QTest::mouseMove(s.layer, s.on({90, 90}));
    QTest::keyClick(s.layer, Qt::Key_Escape);
    QTest::mouseRelease(s.layer, Qt::LeftButton, {}, s.on({90, 90}));
    QVERIFY(s.overlay.scene().shapes.isEmpty());
    // A press without a drag is a click, not a line of no length.
    s.play({{Step::click, {50, 50}}});
    QVERIFY(s.overlay.scene().shapes.isEmpty());
}

void TestMeasureTools::handlesSelectMoveAndDeleteRemoves() {
    Surface s;
    s.overlay.setTool(MeasureTool::line);
    s.drag({50, 50}, {150, 50});
    s.drag({50, 200}, {250, 200});
    QCOMPARE(s.overlay.scene().shapes.size(), 2);
    // Dragging the first line's end handle lengthens it (and selects it).
    s.drag({150, 50}, {250, 50});
    QCOMPARE(s.overlay.selected(), std::optional<qsizetype>(0));
    QCOMPARE(*s.overlay.scene().shapes[0].length(), 200.0);
    // Dragging its middle moves it whole: same length, new place.
    s.drag({150, 50}, {150, 80});
    QCOMPARE(s.overlay.scene().shapes[0].points, (QList<QPointF>{{50, 80}, {250, 80}}));
    // Esc during a handle drag puts the shape back.
    QTest::mousePress(s.layer, Qt::LeftButton, {}, s.on({250, 80}));
    QTest::mouseMove(s.layer, s.on({390, 290}));
    QTest::keyClick(s.layer, Qt::Key_Escape);
    QTest::mouseRelease(s.layer, Qt::LeftButton, {}, s.on({390, 290}));
    QCOMPARE(s.overlay.scene().shapes[0].points, (QList<QPointF>{{50, 80}, {250, 80}}));
    // Delete removes the selected one only.
    s.overlay.select(1);
    QTest::keyClick(s.layer, Qt::Key_Delete);
    QCOMPARE(s.overlay.scene().shapes.size(), 1);
    QCOMPARE(*s.overlay.scene().shapes[0].length(), 200.0);
    QVERIFY(!s.overlay.selected());
    // Rectangles are held by any of their four corners.
    s.overlay.setTool(MeasureTool::rectangle);
    s.drag({100, 100}, {200, 150});
    s.drag({100, 150}, {50, 250}); // the bottom-left corner
    QCOMPARE(s.overlay.scene().shapes.last().rectangle(), QRectF(50, 100, 150, 150));
    s.overlay.clearShapes();
    QVERIFY(s.overlay.scene().shapes.isEmpty());
    QCOMPARE(s.overlay.measurementsCsv(), QStringLiteral("Shape,Kind,Quantity,Value,Unit\r\n"));
}

void TestMeasureTools::countsNumberTheirMarks() {
    Surface s;
    s.overlay.setTool(MeasureTool::count);
    s.play(clicks({{20, 20}, {60, 20}}));
    QTest::keyClick(s.layer, Qt::Key_Return); // the next click starts another count
    s.play(clicks({{20, 200}, {60, 200}, {100, 200}}));
    QCOMPARE(s.overlay.scene().shapes.size(), 2);
    QCOMPARE(s.overlay.scene().shapes[0].count(), 2);
    QCOMPARE(s.overlay.scene().shapes[1].count(), 3);
    // A mark can be dragged to where it belongs.
    s.drag({60, 200}, {60, 250});
    QCOMPARE(s.overlay.scene().shapes[1].points[1], QPointF(60, 250));
    QCOMPARE(s.overlay.scene().shapes[1].count(), 3);
    QVERIFY(s.overlay.measurementsText().endsWith(QStringLiteral("2\tCount\tCount\t3\t\n")));
}

void TestMeasureTools::calibrateToolHandsOverItsLine() {
    Surface s;
    s.overlay.setTool(MeasureTool::line);
    s.drag({10, 10}, {100, 10});
    s.overlay.setTool(MeasureTool::calibrate);
    QSignalSpy drawn(&s.overlay, &MeasureOverlay::calibrationLineDrawn);
    // Calibrating draws a new line even over an existing shape's handle.
    s.drag({100, 10}, {100, 210});
    QCOMPARE(drawn.size(), 1);
    QCOMPARE(drawn.first().first().toLineF(), QLineF(100, 10, 100, 210));
    QCOMPARE(s.overlay.calibrationLine(), std::optional<QLineF>(QLineF(100, 10, 100, 210)));
    QCOMPARE(s.overlay.scene().shapes.size(), 1);
    QCOMPARE(*s.overlay.scene().shapes[0].length(), 90.0);
    QTest::keyClick(s.layer, Qt::Key_Escape);
    QVERIFY(!s.overlay.calibrationLine());
}

void TestMeasureTools::withoutAToolThePointerPassesThrough() {
    Surface s;
    QVERIFY(s.layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    s.overlay.setTool(MeasureTool::line);
    QVERIFY(!s.layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Presses outside the picture are not taken.
    s.mapping = fittedMapping(QSize(400, 300), QRectF(100, 0, 600, 450));
    QVERIFY(!s.overlay.pointerDown(QPointF(20, 20), s.mapping));
    QVERIFY(s.overlay.pointerDown(QPointF(120, 20), s.mapping));
    s.overlay.setTool(MeasureTool::none);
    QVERIFY(!s.overlay.draft());
    QVERIFY(s.layer->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A dark disc 160 source px across: a line dragged from near one edge to near
// the other lands on both edges, unless Shift places it freely.
void TestMeasureTools::lineEndsSnapToEdges() {
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(230, 230, 225));
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 25));
        p.drawEllipse(QPointF(200, 150), 80, 80);
    }
    Surface s;
    s.overlay.setPictureProvider([&] { return picture; });
    s.overlay.setTool(MeasureTool::line);
    s.drag({122, 150}, {278.5, 150});
    QVERIFY2(std::abs(*s.overlay.scene().shapes.last().length() - 160) < 0.6,
             qPrintable(QString::number(*s.overlay.scene().shapes.last().length())));
    // Shift held: the ends stay where the pointer put them.
    QTest::mousePress(s.layer, Qt::LeftButton, Qt::ShiftModifier, s.on({122, 160}));
    // QTest moves carry no modifiers; a real pointer's do.
    const QPointF to = s.on({278.5, 160});
    QMouseEvent move(QEvent::MouseMove, to, s.layer->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::ShiftModifier);
    QApplication::sendEvent(s.layer, &move);
    QTest::mouseRelease(s.layer, Qt::LeftButton, Qt::ShiftModifier, s.on({278.5, 160}));
    QCOMPARE(*s.overlay.scene().shapes.last().length(), 156.5);
    // Far from any edge nothing moves.
    s.drag({20, 20}, {80, 20});
    QCOMPARE(*s.overlay.scene().shapes.last().length(), 60.0);
}

void TestMeasureTools::valuesDoNotChangeWithTheView_data() {
    QTest::addColumn<TransformSteps>("view");
    for (int turns = 0; turns < 4; ++turns)
        for (int mirror = 0; mirror < 3; ++mirror)
            for (int zooms : {0, 4}) {
                const TransformSteps steps = [=](LiveViewTransform& t) {
                    for (int i = 0; i < turns; ++i)
                        t.rotateClockwise();
                    if (mirror == 1)
                        t.toggleFlipX();
                    if (mirror == 2)
                        t.toggleFlipY();
                    for (int i = 0; i < zooms; ++i)
                        t.zoomIn();
                };
                QTest::addRow("%d turns, %s, zoom %s", turns,
                              mirror == 0   ? "unmirrored"
                              : mirror == 1 ? "flip x"
                                            : "flip y",
                              zooms ? "2x" : "1x")
                    << steps;
            }
}

// The real live view, a 320 x 240 picture with a red block at a known place,
// turned, mirrored and zoomed: a line drawn with the mouse between two picture
// points reads the same length whatever the view, its ends land where the
// picture's own pixels are painted, and the reticle centre sits on the
// picture's centre.
void TestMeasureTools::valuesDoNotChangeWithTheView() {
    QFETCH(TransformSteps, view);
    test::StubCameraSource source;
    source.picture = QImage(320, 240, QImage::Format_RGB32);
    source.picture.fill(QColor(40, 40, 40));
    const QRect marker(196, 146, 8, 8); // around (200, 150)
    {
        QPainter p(&source.picture);
        p.fillRect(marker, Qt::red);
    }
    LiveViewTransform transform;
    LiveViewTransformLayer live(&transform, &source);
    live.resize(600, 400);
    MeasureOverlay overlay;
    MeasureLayer layer(
        &overlay, [&] { return liveViewMapping(live, source.picture.size()); }, &live);
    layer.resize(live.size());
    live.show();
    QVERIFY(QTest::qWaitForWindowExposed(&live));
    view(transform);

    const MeasureViewMapping mapping = layer.mapping();
    // The mapping agrees with where the layer paints the picture.
    const QImage shown = live.grab().toImage();
    const QPointF markerOnScreen = mapping.sourceToSurface.map(QPointF(marker.center()) + QPointF(0.5, 0.5));
    QVERIFY2(near(pixelAt(shown, markerOnScreen), Qt::red),
             qPrintable(QStringLiteral("%1 at %2,%3")
                            .arg(pixelAt(shown, markerOnScreen).name())
                            .arg(markerOnScreen.x())
                            .arg(markerOnScreen.y())));

    overlay.setScale({1.5, LengthUnit::micrometre});
    overlay.setTool(MeasureTool::line);
    const QPointF a(100, 60), b(220, 150); // 150 px apart
    const QPoint pa = mapping.sourceToSurface.map(a).toPoint(), pb = mapping.sourceToSurface.map(b).toPoint();
    QTest::mousePress(&layer, Qt::LeftButton, {}, pa);
    QTest::mouseMove(&layer, (pa + pb) / 2);
    QTest::mouseMove(&layer, pb);
    QTest::mouseRelease(&layer, Qt::LeftButton, {}, pb);
    QCOMPARE(overlay.scene().shapes.size(), 1);
    const MeasureShape& line = overlay.scene().shapes.first();
    // Pointer positions are whole screen pixels: within one of them of the truth.
    const double tolerance = 1.0 / mapping.surfacePixelsPerSourcePixel();
    QVERIFY(QLineF(line.points[0], a).length() <= tolerance);
    QVERIFY(QLineF(line.points[1], b).length() <= tolerance);
    QVERIFY2(std::abs(*line.length() - 150.0) <= 2 * tolerance, qPrintable(QString::number(*line.length())));

    // The same shape read under the identity view gives the same label: the
    // value is the picture's, not the screen's.
    MeasureShape exact{MeasureShapeKind::line, {a, b}};
    QCOMPARE(measureLabel(exact, overlay.scene().scale), QStringLiteral("225.0 µm"));
}

void TestMeasureTools::scaleBarHasARoundLength_data() {
    QTest::addColumn<double>("umPerPixel"); // 0: uncalibrated
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("label");
    // 400 source px shown on 800 surface px; the bar is at most 200 surface px.
    QTest::newRow("pixels") << 0.0 << 1.0 << "100 px";
    QTest::newRow("1 µm per pixel") << 1.0 << 1.0 << "100 µm";
    QTest::newRow("zoomed in, shorter in µm") << 1.0 << 2.0 << "50 µm";
    QTest::newRow("zoomed 4x") << 1.0 << 4.0 << "20 µm";
    QTest::newRow("coarse scale reads mm") << 30.0 << 1.0 << "2 mm";
}

void TestMeasureTools::scaleBarHasARoundLength() {
    QFETCH(double, umPerPixel);
    QFETCH(double, zoom);
    QFETCH(QString, label);
    MeasureScene scene;
    if (umPerPixel > 0)
        scene.scale.micrometresPerPixel = umPerPixel;
    scene.scaleBar.shown = true;
    const QTransform zoomed = QTransform::fromTranslate(-400, -300) * QTransform::fromScale(zoom, zoom) *
                              QTransform::fromTranslate(400, 300);
    const MeasureViewMapping mapping = fittedMapping(QSize(400, 300), QRectF(0, 0, 800, 600), zoomed);
    const QRectF visible(0, 0, 800, 600);
    const MeasureStyle style;
    for (const auto corner : {ScaleBarCorner::bottomRight, ScaleBarCorner::bottomLeft,
                              ScaleBarCorner::topRight, ScaleBarCorner::topLeft}) {
        scene.scaleBar.corner = corner;
        const auto bar = scaleBarLayout(scene, mapping, visible, style);
        QVERIFY(bar);
        QCOMPARE(bar->label, label);
        QVERIFY(bar->bar.width() <= 200.0 + 1e-9);
        // The bar is as long on screen as its length in source pixels.
        const double perSourcePixel =
            umPerPixel > 0 ? umPerPixel / micrometresPerUnit(bar->unit).value() : 1.0;
        QVERIFY(std::abs(bar->bar.width() - bar->length / perSourcePixel * 2 * zoom) < 1e-6);
        QVERIFY(visible.contains(bar->bar));
        const bool left = corner == ScaleBarCorner::bottomLeft || corner == ScaleBarCorner::topLeft;
        const bool top = corner == ScaleBarCorner::topLeft || corner == ScaleBarCorner::topRight;
        QCOMPARE(bar->bar.center().x() < 400, left);
        QCOMPARE(bar->bar.center().y() < 300, top);
    }
}

QTEST_MAIN(TestMeasureTools)
#include "tst_measure_tools.moc"
