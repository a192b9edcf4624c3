// ctest-label: unit
#include "devsim_options.h"
#include "frame_stamp.h"
#include "legacy_scope_device.h"
#include "measure_pattern.h"
#include "testlib/jpeg_fixtures.h"

#include <QTest>

using namespace ivro;
using namespace ivro::devsim;

namespace {

// Splits at mid-grey, so the soft edges that JPEG leaves around a shape fall clearly to one side.
// Callers keep x and y inside the image.
bool dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// Runs of dark pixels along a row: [start, end) pairs.
QList<std::pair<int, int>> darkRunsInRow(const QImage& image, int y, int from = 0, int to = -1) {
    // Ends are exclusive, so end minus start is the width: dark pixels 3, 4 and 5 give {3, 6},
    // width 3, centre 4.5.
    QList<std::pair<int, int>> runs;
    if (to < 0)
        to = image.width();
    // -1 means that no run is open at the moment.
    int start = -1;
    for (int x = from; x < to; ++x) {
        if (dark(image, x, y) && start < 0)
            start = x;
        if (!dark(image, x, y) && start >= 0) {
            runs.append({start, x});
            start = -1;
        }
    }
    // A run still dark at `to` is closed there; without this a shape touching the end of the range
    // would go missing.
    if (start >= 0)
        runs.append({start, to});
    return runs;
}

// Grows up and down from y until a light pixel or the picture's edge. The pixel at y itself is
// counted untested, so the result is at least 1; top 10 and bottom 14 give 5.
int darkRunInColumn(const QImage& image, int x, int y) {
    int top = y, bottom = y;
    while (top > 0 && dark(image, x, top - 1))
        --top;
    while (bottom + 1 < image.height() && dark(image, x, bottom + 1))
        ++bottom;
    return bottom - top + 1;
}

} // namespace

// Checks the pattern in two ways: the geometry it reports against the pixels it really draws, and
// the options that lead to it from the command line to the frame source.
class TestDevSimMeasurePattern : public QObject {
    Q_OBJECT
private slots:
    void picturesShowTheirGeometry_data();
    void picturesShowTheirGeometry();
    void everyDeviceCanShowIt();
    void options_data();
    void options();
};

// The expected divisions depend on the width: 100 divisions of 16 px would take 1600 of 1920 px,
// and the 96 expected take 1536. At 40 px, 100 would need 4000 px, so 25 (1000 px) are expected in
// 1280.
void TestDevSimMeasurePattern::picturesShowTheirGeometry_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("divisions");
    QTest::newRow("default 1280x720, 10 px") << QSize(1280, 720) << 10 << 100;
    QTest::newRow("small 640x480, 5 px") << QSize(640, 480) << 5 << 100;
    QTest::newRow("1920x1080, 16 px: fewer divisions fit") << QSize(1920, 1080) << 16 << 96;
    QTest::newRow("coarse 40 px") << QSize(1280, 720) << 40 << 25;
}

void TestDevSimMeasurePattern::picturesShowTheirGeometry() {
    QFETCH(QSize, size);
    QFETCH(int, spacing);
    QFETCH(int, divisions);
    MeasurePattern pattern(size, spacing, 92);
    const MeasurePatternGeometry& g = pattern.geometry();
    QCOMPARE(g.divisions, divisions);
    // One division stands for 10 µm, so 16 px spacing means 0.625 µm per pixel.
    QCOMPARE(g.micrometresPerPixel(), 10.0 / spacing);
    // Measured through the JPEG the viewer gets, as a viewer would.
    const QImage image = test::decodeWithQt(pattern.frame(1234));
    QCOMPARE(image.size(), size);
    QCOMPARE(FrameStamp::read(image), std::optional<quint32>(1234));

    // Ticks: one run per division, each centred on its x, evenly spaced.
    const int tickRow = int(g.scaleBaseline.y1()) - 2;
    // Two pixels above the base line the ticks stand apart; on the line itself they would join
    // into one run.
    const auto ticks = darkRunsInRow(image, tickRow);
    // 100 divisions are bounded by 101 ticks. This check also keeps ticks[i] below within the
    // list.
    QCOMPARE(int(ticks.size()), divisions + 1);
    for (int i = 0; i <= divisions; ++i) {
        const double centre = (ticks[i].first + ticks[i].second) / 2.0;
        QVERIFY2(std::abs(centre - g.tickX(i)) <= 0.5,
                 qPrintable(QStringLiteral("tick %1 at %2").arg(i).arg(centre)));
    }

    // Discs: their diameter across and down, within a pixel.
    for (const auto& disc : g.discs) {
        const int y = int(disc.centre.y());
        // Three pixels beyond the rim on each side, so that the run ends at the disc's own edges
        // and not at the window's.
        const int reach = int(disc.diameter / 2) + 3;
        const auto runs = darkRunsInRow(image, y, int(disc.centre.x()) - reach, int(disc.centre.x()) + reach);
        // One run means a solid disc with nothing else dark beside it, and makes runs[0] valid.
        QCOMPARE(runs.size(), 1);
        QVERIFY2(std::abs((runs[0].second - runs[0].first) - disc.diameter) <= 1.0,
                 qPrintable(QStringLiteral("%1 across, %2 expected")
                                .arg(runs[0].second - runs[0].first)
                                .arg(disc.diameter)));
        QVERIFY(std::abs(darkRunInColumn(image, int(disc.centre.x()), y) - disc.diameter) <= 1.0);
    }
    // The rectangle, its width and height.
    const QPoint middle = g.rectangle.center().toPoint();
    const auto across =
        darkRunsInRow(image, middle.y(), int(g.rectangle.left()) - 4, int(g.rectangle.right()) + 4);
    QCOMPARE(across.size(), 1);
    QVERIFY(std::abs((across[0].second - across[0].first) - g.rectangle.width()) <= 1.0);
    QVERIFY(std::abs(darkRunInColumn(image, middle.x(), middle.y()) - g.rectangle.height()) <= 1.0);

    // Everything lies inside the picture, below the frame number strip, apart.
    const QRectF inside(0, FrameStamp::stripHeight(size) + 1, size.width(), size.height());
    QVERIFY(inside.contains(g.rectangle));
    QVERIFY(g.scaleBaseline.x1() >= 0 && g.scaleBaseline.x2() <= size.width());
    // Room above the base line for the ticks, which rise from it: 43.2 px in a picture 720 high.
    QVERIFY(g.scaleBaseline.y1() - 0.06 * size.height() > inside.top());
    for (const auto& disc : g.discs) {
        const QRectF box(disc.centre - QPointF(disc.diameter / 2, disc.diameter / 2),
                         QSizeF(disc.diameter, disc.diameter));
        QVERIFY(inside.contains(box));
        // Compares the box around the disc, which is stricter than the round shape itself.
        QVERIFY(!box.intersects(g.rectangle));
        QVERIFY(box.top() > g.scaleBaseline.y1() + 0.05 * size.height());
    }
}

void TestDevSimMeasurePattern::everyDeviceCanShowIt() {
    // Every simulated device takes its pictures from makeFrameSource.
    DevSimOptions options;
    options.pattern = QStringLiteral("measure");
    options.tickSpacing = 20;
    options.frameSize = QSize(640, 360);
    QString error;
    const auto source = makeFrameSource(options, &error);
    QVERIFY(source);
    // Size and spacing in the description show that both options reached the source.
    QVERIFY2(source->description().contains(QStringLiteral("measuring pattern 640x360, 20 px")),
             qPrintable(source->description()));
    const QImage picture = test::decodeWithQt(source->frame(7));
    QCOMPARE(picture.size(), QSize(640, 360));
    // Folders still win over any generated picture.
    options.framesFolder = QStringLiteral("/nonexistent-frames");
    // The pattern is still set to "measure" here, so a null result shows that a bad folder is an
    // error and not a reason to fall back to the pattern.
    QVERIFY(!makeFrameSource(options, &error));
}

// A non-empty error is the start of the expected message; the pattern and spacing of such a row
// are only fillers.
void TestDevSimMeasurePattern::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QString>("error");
    QTest::newRow("defaults") << QStringList{} << "bars" << 10 << "";
    // The capital M checks that the name is accepted in any case and stored in lower case.
    QTest::newRow("measure") << QStringList{"--pattern", "Measure", "--tick-spacing", "25"} << "measure" << 25
                             << "";
    QTest::newRow("unknown pattern") << QStringList{"--pattern", "dots"} << "" << 0 << "--pattern";
    QTest::newRow("spacing too small") << QStringList{"--tick-spacing", "1"} << "" << 0 << "--tick-spacing";
    QTest::newRow("spacing not a number")
        << QStringList{"--tick-spacing", "ten"} << "" << 0 << "--tick-spacing";
}

void TestDevSimMeasurePattern::options() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, pattern);
    QFETCH(int, spacing);
    QFETCH(QString, error);
    // The program's name goes first, as in argv.
    const ParsedArguments parsed = parseDevSimArguments(QStringList{"ivro_devsim"} + arguments);
    if (!error.isEmpty()) {
        // Only the start is compared: the message has to name the option at fault, while the rest
        // of its wording may change.
        QVERIFY2(parsed.error.startsWith(error), qPrintable(parsed.error));
        return;
    }
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QCOMPARE(parsed.options.pattern, pattern);
    QCOMPARE(parsed.options.tickSpacing, spacing);
}

QTEST_GUILESS_MAIN(TestDevSimMeasurePattern)
#include "tst_devsim_measure_pattern.moc"
