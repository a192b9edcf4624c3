// ctest-label: ui
#include "core/support/shared_qobject.h"
#include "features/camera/live_view_cover_overlay.h"
#include "features/camera/live_view_tools_bar.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_square_button.h"
#include "testlib/session_source_double.h"
#include "testlib/test_support.h"

#include <QMouseEvent>

using namespace ivro;
using ivro::test::SessionSourceDouble;

namespace {

// One character per tool, in index order, so that a failed QCOMPARE prints which tools differ:
// {true, false, true} becomes "101".
QString mask(const std::vector<bool>& bits) {
    QString text;
    for (bool bit : bits)
        text += bit ? '1' : '0';
    return text;
}

// A failed QVERIFY in here returns from this helper alone: the failure is recorded, but the
// calling test runs on. The has_value check comes first because the comparison below dereferences
// the optional. The edges are fractions found by division, hence the tolerance of 1e-6 in place of
// equality.
void expectRect(const std::optional<LiveViewCoverRect>& actual, LiveViewCoverRect expected) {
    QVERIFY(actual.has_value());
    QVERIFY2(std::abs(actual->left - expected.left) < 1e-6 && std::abs(actual->top - expected.top) < 1e-6 &&
                 std::abs(actual->right - expected.right) < 1e-6 &&
                 std::abs(actual->bottom - expected.bottom) < 1e-6,
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(actual->left)
                            .arg(actual->top)
                            .arg(actual->right)
                            .arg(actual->bottom)));
}

} // namespace

// Drives the live view's tools bar, cover overlay and transform layer against a LiveViewTransform,
// the state they share. A test changes it through one side, such as a button click, a drag or a
// direct call, and reads the result on the other. Where a camera is needed, a session source
// double supplies the live and frozen flags and the picture; a new picture is set first and then
// announced with previewChanged.
class TestLiveViewTools : public QObject {
    Q_OBJECT

private slots:
    // Which tools can be pressed and which look pressed-in, for a few states.
    void toolsBarStates_data() {
        // The setup column is a list of steps separated by spaces. The enabled and selected
        // columns are masks as built by mask(), nine characters with tool 0 on the left.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("frozen");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("zoomInTip");
        // Index 4 is off because the zoom is at its 1× end, index 7 because the source is not
        // live, and index 8 because there is nothing to reset.
        QTest::newRow("default, not live") << "" << false << false << "111101100"
                                           << "000000000"
                                           << "Zoom in (1×)";
        // Eight steps of 0.25 lead from 1× to the 3× end, so zoom in (index 5) goes off while
        // index 4 comes on. The mirroring shows as index 2 pressed.
        QTest::newRow("live, mirrored, zoomed to the end")
            << "flipX zoomIn zoomIn zoomIn zoomIn zoomIn zoomIn zoomIn zoomIn" << true << false << "111110111"
            << "001000000"
            << "Zoom in (3×)";
        // Two tools look pressed at once: index 6 for the cover mode and index 7 for the frozen
        // source.
        QTest::newRow("cover tool on, frozen") << "cover" << true << true << "111101111"
                                               << "000000110"
                                               << "Zoom in (1×)";
        // Index 8 is on although the source is not live: resetting depends on the view, freezing
        // (index 7) on the source.
        QTest::newRow("upside down, one step in") << "flipY zoomIn" << false << false << "111111101"
                                                  << "000100000"
                                                  << "Zoom in (1.25×)";
        // A turn has no pressed look, so the selected mask stays empty, but it does make the view
        // differ from its default and so enables index 8.
        QTest::newRow("turned twice") << "rotate rotate" << true << false << "111101111"
                                      << "000000000"
                                      << "Zoom in (1×)";
        // Six steps give 1 + 6 x 0.25 = 2.5, away from both ends, so all nine tools are on.
        QTest::newRow("two and a half")
            << "zoomIn zoomIn zoomIn zoomIn zoomIn zoomIn" << true << false << "111111111"
            << "000000000"
            << "Zoom in (2.50×)";
    }
    void toolsBarStates() {
        QFETCH(QString, setup);
        QFETCH(bool, live);
        QFETCH(bool, frozen);
        QFETCH(QString, enabled);
        QFETCH(QString, selected);
        QFETCH(QString, zoomInTip);
        LiveViewTransform transform;
        auto source = makeShared<SessionSourceDouble>();
        source->live = live;
        source->frozen = frozen;
        // The source's flags are set before the bar exists and the steps are applied after. The
        // bar therefore has to read the source when built and follow the transform later, with no
        // event loop turn before the masks are read.
        LiveViewToolsBar bar(&transform, source.get());
        // The empty setup of the first row gives no steps at all, thanks to SkipEmptyParts.
        for (const QString& step : setup.split(' ', Qt::SkipEmptyParts)) {
            if (step == "flipX")
                transform.toggleFlipX();
            else if (step == "flipY")
                transform.toggleFlipY();
            else if (step == "zoomIn")
                transform.zoomIn();
            else if (step == "rotate")
                transform.rotateClockwise();
            else if (step == "cover")
                transform.toggleCoverMode();
        }
        std::vector<bool> on, pressed;
        for (int i = 0; i < LiveViewToolsBar::toolCount; ++i) {
            on.push_back(bar.button(LiveViewToolsBar::Tool(i))->isEnabled());
            pressed.push_back(bar.button(LiveViewToolsBar::Tool(i))->isSelected());
        }
        QCOMPARE(mask(on), enabled);
        QCOMPARE(mask(pressed), selected);
        QCOMPARE(bar.button(LiveViewToolsBar::zoomIn)->toolTip(), zoomInTip);
        QCOMPARE(bar.button(LiveViewToolsBar::flipVertical)->toolTip(), QStringLiteral("Flip vertical"));
    }

    // The buttons act on the transform and the source; freezing and the cover tool
    // explain themselves, unfreezing and leaving the tool say nothing.
    void toolsBarActions() {
        QWidget window;
        window.resize(800, 600);
        LiveViewTransform transform;
        auto source = makeShared<SessionSourceDouble>();
        source->live = true;
        auto* bar = new LiveViewToolsBar(&transform, source.get(), &window);
        window.show();
        // The host lookup can give null, which counts as no message. An empty result thus covers
        // both a missing bar and a cleared one.
        auto snack = [&] {
            ChromeSnackBar* host = ChromeSnackBar::of(bar, false);
            return host ? host->message() : QString();
        };
        bar->button(LiveViewToolsBar::rotateAnticlockwise)->click();
        // Turns are counted clockwise from 0 to 3, so one step back from 0 wraps to 3.
        QCOMPARE(transform.quarterTurns(), 3);
        bar->button(LiveViewToolsBar::freezeFrame)->click();
        QCoreApplication::processEvents();
        QVERIFY(source->frozen);
        QCOMPARE(snack(), QStringLiteral("Live feed frozen — tap Freeze frame again to resume."));
        // Without this clear, the message from freezing would still be there and the check after
        // unfreezing could not tell that nothing new was said.
        ChromeSnackBar::of(bar)->clear();
        bar->button(LiveViewToolsBar::freezeFrame)->click();
        QCoreApplication::processEvents();
        QVERIFY(!source->frozen);
        QVERIFY(snack().isEmpty());
        bar->button(LiveViewToolsBar::coverRegion)->click();
        QVERIFY(transform.coverMode());
        QCOMPARE(snack(), QStringLiteral("Drag on the screen to cover a region."));
        ChromeSnackBar::of(bar)->clear();
        bar->button(LiveViewToolsBar::coverRegion)->click();
        QVERIFY(!transform.coverMode());
        QVERIFY(snack().isEmpty());
        // The turn made at the start is still in force, so the reset button is enabled and has
        // something to undo.
        bar->button(LiveViewToolsBar::resetView)->click();
        QVERIFY(transform.isDefault());
        QVERIFY(!bar->button(LiveViewToolsBar::resetView)->isEnabled());
    }

    // One drag over a 200 x 100 picture: clamped to its edges, either corner first,
    // too small ones dropped (the old cover stays), a cancel commits nothing, and a
    // second pointer is ignored while one drags.
    void coverDrag_data() {
        // The drag's ends are in pixels of the picture, the expected edges in fractions of its
        // size. Rows with changes set to false leave the edges at 0, as the test then compares
        // with the previous cover.
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("right");
        QTest::addColumn<double>("bottom");
        // 50 / 200 = 0.25 and 20 / 100 = 0.2 for the first corner, 150 / 200 = 0.75 and 80 / 100 =
        // 0.8 for the second.
        QTest::newRow("inside") << QPointF(50, 20) << QPointF(150, 80) << false << true << 0.25 << 0.2 << 0.75
                                << 0.8;
        QTest::newRow("corners reversed")
            << QPointF(150, 80) << QPointF(50, 20) << false << true << 0.25 << 0.2 << 0.75 << 0.8;
        // The drag may even start outside: (-40, -30) is clamped to (0, 0), and 500 to the width
        // of 200, which is 1.0. The 60 lies inside and stays 0.6.
        QTest::newRow("leaves the picture")
            << QPointF(-40, -30) << QPointF(500, 60) << false << true << 0.0 << 0.0 << 1.0 << 0.6;
        // 3 / 200 is 1.5 %, so the drag is dropped although it is 80 % high: one short side is
        // enough.
        QTest::newRow("under 2 % wide")
            << QPointF(100, 10) << QPointF(103, 90) << false << false << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("under 2 % high")
            << QPointF(10, 50) << QPointF(190, 51) << false << false << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("cancelled") << QPointF(50, 20) << QPointF(150, 80) << true << false << 0.0 << 0.0
                                   << 0.0 << 0.0;
    }
    void coverDrag() {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(bool, cancel);
        QFETCH(bool, changes);
        QFETCH(double, left);
        QFETCH(double, top);
        QFETCH(double, right);
        QFETCH(double, bottom);
        LiveViewTransform transform;
        transform.toggleCoverMode();
        // A cover that differs from the results in the table, so that a dropped or cancelled drag
        // can be told from a committed one.
        const LiveViewCoverRect previous{0.1, 0.1, 0.3, 0.3};
        transform.setCoverRect(previous);
        LiveViewCoverOverlay overlay(&transform);
        const QSizeF size(200, 100);
        // The picture's size is handed over here alone; moves bring just an id and a point, so the
        // overlay has to keep the size for the whole drag.
        QVERIFY(overlay.pointerDown(7, from, size));
        QVERIFY(!overlay.pointerDown(8, to, size));
        QVERIFY(!overlay.pointerMove(8, to));
        QVERIFY(overlay.pointerMove(7, to));
        // This holds for the rows under 2 % too: a drag shows while it is under way, and its size
        // matters when it is released.
        QVERIFY(overlay.dragRect().has_value());
        if (cancel)
            QVERIFY(overlay.pointerCancel(7));
        else
            QVERIFY(overlay.pointerUp(7));
        // Both ways of ending a drag must free the pointer, or the next press would be refused.
        QVERIFY(!overlay.activePointer());
        QVERIFY(!overlay.dragRect());
        if (changes)
            expectRect(transform.coverRect(), {left, top, right, bottom});
        else
            expectRect(transform.coverRect(), previous);
    }

    // Presses are refused outside the cover mode and for a picture size that is zero or infinite,
    // which could not yield fractions. The last press uses the same id and succeeds, so a refused
    // one must leave no active pointer behind.
    void coverTakesNoInputOutsideTheTool() {
        LiveViewTransform transform;
        LiveViewCoverOverlay overlay(&transform);
        QVERIFY(!overlay.pointerDown(1, {10, 10}, {200, 100}));
        transform.toggleCoverMode();
        QVERIFY(!overlay.pointerDown(1, {10, 10}, {0, 100}));
        QVERIFY(!overlay.pointerDown(1, {10, 10}, {qInf(), 100}));
        QVERIFY(overlay.pointerDown(1, {10, 10}, {200, 100}));
    }

    // A 400 x 300 layer showing a 2:1 picture turned once clockwise, mirrored and
    // zoomed 2x: the turned box is 300 x 400, the picture 300 x 150 inside it. Layer
    // points worked out by hand map back to the picture, and a mouse drag between
    // them covers that part of the picture itself.
    void transformLayerMapsPointerToPicture() {
        LiveViewTransform transform;
        auto source = makeShared<SessionSourceDouble>();
        source->live = true;
        source->picture = QImage(200, 100, QImage::Format_RGB32);
        source->picture.fill(Qt::gray);
        LiveViewTransformLayer layer(&transform, source.get());
        layer.resize(400, 300);
        layer.show();
        transform.rotateClockwise();
        transform.toggleFlipX();
        transform.zoomIn();
        transform.zoomIn();
        transform.zoomIn();
        transform.zoomIn();
        QCOMPARE(transform.scale(), 2.0);
        QCOMPARE(layer.untransformedSize(), QSizeF(300, 400));
        // The full width of 300 at 2:1 gives a height of 150, centred at (400 - 150) / 2 = 125.
        QCOMPARE(layer.pictureRect(), QRectF(0, 125, 300, 150));
        // From the layer's centre (200, 150) the point is at (30, -60). Halving for the zoom gives
        // (15, -30), turning back gives (-30, -15), and unmirroring gives (30, -15). Added to the
        // box's centre (150, 200) that is (180, 185), and 125 less for the picture's top leaves
        // (180, 60). The mirroring must be undone last; the other order would give (120, 90).
        const auto a = layer.toPicture({230, 90});
        const auto b = layer.toPicture({170, 210});
        QVERIFY(a && b);
        QCOMPARE(*a, QPointF(180, 60));
        QCOMPARE(*b, QPointF(120, 90));

        transform.toggleCoverMode();
        QTest::mousePress(&layer, Qt::LeftButton, {}, QPoint(230, 90));
        QTest::mouseMove(&layer, QPoint(170, 210));
        QTest::mouseRelease(&layer, Qt::LeftButton, {}, QPoint(170, 210));
        // The drag's ends are (180, 60) and (120, 90) in the 300 x 150 picture: 120 / 300 and 60 /
        // 150 are 0.4, 180 / 300 and 90 / 150 are 0.6.
        expectRect(transform.coverRect(), {0.4, 0.4, 0.6, 0.6});
        // The snapshot carries the cover in the picture's own frame.
        const auto snapshot = transform.photoBakeOrNull();
        QVERIFY(snapshot);
        QCOMPARE(snapshot->quarterTurns, 1);
        QVERIFY(snapshot->flipX);
        QCOMPARE(*snapshot->coverLeft, 0.4);
    }

    // New frames replace the one waiting to be painted: a burst costs one paint.
    void framesThatArriveBeforeAPaintReplaceEachOther() {
        LiveViewTransform transform;
        auto source = makeShared<SessionSourceDouble>();
        LiveViewTransformLayer layer(&transform, source.get());
        layer.resize(320, 240);
        layer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layer));
        // Lets paints caused by showing the layer finish first, so that they are not counted in
        // the burst.
        QCoreApplication::processEvents();
        const quint64 before = layer.paintedFrames();
        const quint64 newBefore = layer.newPicturesPainted();
        // No events are processed within the loop, so the ten announcements meet before a paint
        // can happen. The signal carries no image: the picture has to be in the source before it
        // is emitted.
        for (int i = 0; i < 10; ++i) {
            QImage frame(64, 48, QImage::Format_RGB32);
            frame.fill(QColor(i * 20, 0, 0));
            source->picture = frame;
            emit source->previewChanged();
        }
        QTRY_VERIFY(layer.paintedFrames() > before);
        // The wait above ends at the first paint; this turn gives a surplus one the chance to show
        // up in the exact count below.
        QCoreApplication::processEvents();
        QCOMPARE(layer.paintedFrames(), before + 1);
        QCOMPARE(layer.newPicturesPainted(), newBefore + 1);
        // A repaint of the same picture is not a new one.
        layer.repaint();
        // repaint() paints before it returns, so the count can be read at once.
        QCOMPARE(layer.paintedFrames(), before + 2);
        QCOMPARE(layer.newPicturesPainted(), newBefore + 1);
    }
};

QTEST_MAIN(TestLiveViewTools)
#include "tst_live_view_tools.moc"
