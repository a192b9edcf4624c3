// ctest-label: e2e
#include "devsim_test_support.h"
#include "measure_pattern.h"
#include "program_test_support.h"
#include "program_window.h"

#include "core/media/photo_metadata.h"
#include "features/camera/live_preview.h"
#include "features/camera/live_view_tools_bar.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/chrome/chrome_halo_button.h"
#include "features/chrome/chrome_square_button.h"
#include "features/measure/calibration_dialog.h"
#include "features/measure/live_measure_tools.h"
#include "features/session/connect_session_screen.h"
#include "features/session/live_session_page.h"
#include "features/session/session_screen_parts.h"
#include "features/shell/app_shell.h"
#include "features/shell/capture_triad_bar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtMath>

using namespace ivro;
using namespace ivro::test;

namespace {

// 8 picture pixels per 10 µm division: 1.25 µm per pixel, so a reading that
// ignored the calibration (or used 1 µm per pixel) is far off.
constexpr int kTickSpacing = 8;
const QSize kPicture(640, 480);

// The mouse on the measuring layer, as the window system delivers it; Shift
// places points exactly where they land (no snapping to the picture's edges).
void mouse(QWidget* layer, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(layer->mapToGlobal(at)), button, buttons, Qt::ShiftModifier);
    QCoreApplication::sendEvent(layer, &event);
}

// Where `source` (a picture pixel) shows on the live page right now, through the
// mapping the measuring overlay uses; clears `uncovered` when something else
// (a panel) lies over it there, so a click would not reach the picture.
QPoint onScreen(LiveMeasureTools& tools, QPointF source, bool& uncovered) {
    const QPoint at = tools.measureLayer()->mapping().sourceToSurface.map(source).toPoint();
    QWidget* layer = tools.measureLayer();
    QWidget* hit = layer->window()->childAt(layer->mapTo(layer->window(), at));
    if (hit != layer) {
        uncovered = false;
        qWarning("picture point (%g, %g) is covered by %s", source.x(), source.y(),
                 hit ? hit->metaObject()->className() : "nothing");
    }
    return at;
}

// False when a point lies under something other than the picture.
bool drag(LiveMeasureTools& tools, QPointF from, QPointF to) {
    QWidget* layer = tools.measureLayer();
    bool uncovered = true;
    const QPoint a = onScreen(tools, from, uncovered), b = onScreen(tools, to, uncovered);
    mouse(layer, QEvent::MouseButtonPress, a, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i)
        mouse(layer, QEvent::MouseMove, a + (b - a) * i / 4, Qt::LeftButton);
    mouse(layer, QEvent::MouseButtonRelease, b, Qt::NoButton);
    return uncovered;
}

// Whether the live page shows the disc where the overlay's mapping puts it:
// dark at its centre, light just beyond its rim (the overlay itself left out).
bool showsDisc(LiveMeasureTools& tools, QWidget* liveView, const devsim::MeasurePatternGeometry::Disc& disc) {
    MeasureLayer* layer = tools.measureLayer();
    layer->hide();
    const QImage shown = liveView->grab().toImage();
    layer->show();
    const auto grey = [&](QPointF source) {
        const QPointF at =
            liveView->mapFromGlobal(layer->mapToGlobal(layer->mapping().sourceToSurface.map(source)));
        return qGray(shown.pixel(at.toPoint()));
    };
    const int inside = grey(disc.centre), outside = grey(disc.centre + QPointF(0.65 * disc.diameter, 0));
    if (inside > 100 || outside < 150)
        qWarning("disc at (%g, %g): %d inside, %d outside", disc.centre.x(), disc.centre.y(), inside,
                 outside);
    return inside <= 100 && outside >= 150;
}

// A circle through three points of the disc's rim, clicked one by one; false
// when one lies under something other than the picture.
bool clickRim(LiveMeasureTools& tools, const devsim::MeasurePatternGeometry::Disc& disc) {
    QWidget* layer = tools.measureLayer();
    bool uncovered = true;
    for (const double degrees : {100.0, 220.0, 340.0}) {
        const double a = qDegreesToRadians(degrees);
        const QPointF rim = disc.centre + QPointF(std::cos(a), std::sin(a)) * (disc.diameter / 2);
        const QPoint at = onScreen(tools, rim, uncovered);
        mouse(layer, QEvent::MouseMove, at, Qt::NoButton);
        mouse(layer, QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(layer, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    return uncovered;
}

// The diameters the measurement list shows, in µm.
QList<double> listedDiameters(LiveMeasureTools& tools) {
    QList<double> found;
    const QTableWidget* table = tools.workspace()->list()->table();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 2)->text() != QStringLiteral("Diameter"))
            continue;
        if (table->item(row, 4)->text() != QStringLiteral("µm"))
            qWarning("diameter in %s", qPrintable(table->item(row, 4)->text()));
        found << QLocale().toDouble(table->item(row, 3)->text());
    }
    return found;
}

} // namespace

// The program against the simulator's measuring picture: calibrated on its
// scale with the mouse, a disc of known size measured with the circle tool on
// the live picture, straight and turned, and a photo that keeps the scale.
class TestMeasureProgramE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (const QString why = whyNotInPrivateNamespace({"192.168.10.123"}); !why.isEmpty())
            QSKIP(qPrintable("needs the private network namespace of scripts/test: " + why));
    }

    void calibrateMeasureTurnAndPhotograph() {
        QTemporaryDir data, config;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const auto geometry = devsim::MeasurePatternGeometry::forSize(kPicture, kTickSpacing);
        Simulator device(QStringLiteral("192.168.10.123"),
                         {"--devices", "molink", "--fps", "15", "--size", "640x480", "--pattern", "measure",
                          "--tick-spacing", QString::number(kTickSpacing)});
        QVERIFY2(device.start(), qPrintable(device.program.describe()));

        HostWindow window;
        AppShell* shell = showProgramWindow(window, [](const HostServices& services) {
            return makeAppContext({}, services, AppVariant::ivroView);
        });
        QVERIFY(shell);
        QPointer<ConnectSessionScreen> screen = chooseWifi(*shell);
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->source()->isLive(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(part<LiveViewTransformLayer>(screen)->preview()->hasPicture(), 10000);
        LiveMeasureTools& tools = *part<LiveSessionPage>(screen)->measureTools();
        QTRY_COMPARE(tools.sourceSize(), kPicture);

        auto* measureButton = part<ChromeHaloButton>(screen, "liveMeasureButton");
        QTest::mouseClick(measureButton, Qt::LeftButton, {}, measureButton->rect().center());
        QTRY_VERIFY(tools.workspace()->isVisible());
        MeasurePanel* panel = tools.workspace()->panel();
        const int micrometres = panel->unitBox()->findData(int(LengthUnit::micrometre));
        QVERIFY(micrometres >= 0);
        panel->unitBox()->setCurrentIndex(micrometres);
        emit panel->unitBox()->activated(micrometres);

        // The calibration line from tick 5 to tick 55, just above the base line
        // where it crosses the ticks: 50 divisions, 500 µm.
        panel->toolButton(MeasureTool::calibrate)->click();
        const double y = geometry.scaleBaseline.y1() - 2;
        QVERIFY(drag(tools, {geometry.tickX(5), y}, {geometry.tickX(55), y}));
        CalibrationDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<CalibrationDialog*>()) && dialog->isVisible());
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Stage 8"));
        QTest::keyClicks(dialog->valueField(), QStringLiteral("500"));
        QCOMPARE(dialog->unitBox()->currentText(), QStringLiteral("µm"));
        QVERIFY2(dialog->okButton()->isEnabled(), qPrintable(dialog->errorLabel()->text()));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        QTRY_COMPARE(tools.workspace()->controller()->activeName(), QStringLiteral("Stage 8"));

        // One source pixel of the picture, in µm: what the readings may be off by.
        const double pixel = geometry.micrometresPerPixel();
        const double truth = geometry.discs.first().diameter * pixel;
        QWidget* liveView = part<LiveViewTransformLayer>(screen);
        QVERIFY(showsDisc(tools, liveView, geometry.discs.first()));
        panel->toolButton(MeasureTool::circle)->click();
        QVERIFY(clickRim(tools, geometry.discs.first()));
        QTRY_COMPARE(listedDiameters(tools).size(), 1);
        const double straight = listedDiameters(tools).first();
        QVERIFY2(std::abs(straight - truth) <= pixel,
                 qPrintable(QStringLiteral("%1 µm, not %2").arg(straight).arg(truth)));

        // Turned a quarter: the reading stays, and the other disc measured on
        // the turned picture reads true as well.
        const QTransform before = tools.measureLayer()->mapping().sourceToSurface;
        part<LiveViewToolsBar>(screen)->button(LiveViewToolsBar::rotateClockwise)->click();
        // Settled a quarter on: x of the picture runs down the screen.
        QTRY_VERIFY(tools.measureLayer()->mapping().sourceToSurface != before &&
                    qFuzzyIsNull(tools.measureLayer()->mapping().sourceToSurface.m11()));
        QCOMPARE(listedDiameters(tools).first(), straight);
        if (tools.overlay()->tool() != MeasureTool::circle)
            panel->toolButton(MeasureTool::circle)->click();
        QVERIFY(showsDisc(tools, liveView, geometry.discs.last()));
        QVERIFY(clickRim(tools, geometry.discs.last()));
        QTRY_COMPARE(listedDiameters(tools).size(), 2);
        const double turned = listedDiameters(tools).last(),
                     smallTruth = geometry.discs.last().diameter * pixel;
        QVERIFY2(std::abs(turned - smallTruth) <= pixel,
                 qPrintable(QStringLiteral("%1 µm, not %2").arg(turned).arg(smallTruth)));

        // The photo keeps the calibration in its metadata.
        QVERIFY(pressCaptureButton(*shell, "photoButton"));
        QVERIFY(pressCaptureButton(*shell, "takePhotoButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shownPhoto(screen).has_value(), 15000);
        const QString photo = *shownPhoto(screen);
        const std::optional<PhotoScale> scale = readPhotoScaleFromFile(photo);
        QVERIFY2(scale, qPrintable(photo));
        QCOMPARE(scale->calibrationName, QStringLiteral("Stage 8"));
        QVERIFY2(std::abs(scale->micrometresPerPixel - pixel) <= pixel / 100,
                 qPrintable(QString::number(scale->micrometresPerPixel)));
        QVERIFY(QFile::exists(photo.chopped(4) + ".csv"));
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }
};

QTEST_MAIN(TestMeasureProgramE2e)
#include "tst_measure_program_e2e.moc"
