// ctest-label: ui
#include "core/media/photo_metadata.h"
#include "core/platform/app_settings.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"
#include "features/chrome/chrome_halo_button.h"
#include "features/measure/live_measure_tools.h"
#include "features/session/connect_session_screen.h"
#include "features/session/live_session_page.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/session_source_double.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

namespace {

// Calibrations saved for this device are picked up by the sessions below, which connect with the
// same method and address. Keep the two in step, or the stored scales will no longer belong to the
// session's device.
const MeasureDevice kScope{QStringLiteral("ivroScope"), QStringLiteral("192.168.5.1")};

// A live session of the legacy scope over a double showing 320 x 240, keeping
// its calibrations in `config`.
struct MeasuredSession {
    // Shared with the session, so a test can start, stop and feed the stream while the screen is
    // using it.
    std::shared_ptr<test::SessionSourceDouble> source = makeShared<test::SessionSourceDouble>();
    // Declared after the source, so the screen is destroyed first and this fixture's reference
    // keeps the source alive until then.
    std::unique_ptr<ConnectSessionScreen> screen;

    explicit MeasuredSession(const QString& config, std::shared_ptr<AppSettings> settings = {}) {
        ConnectSessionOptions options;
        options.settings = std::move(settings);
        options.method = ConnectionMethod::ivroScope;
        options.source = {source, {}, QStringLiteral("192.168.5.1"), false};
        options.configFolder = [config] { return config; };
        source->picture = QImage(320, 240, QImage::Format_RGB32);
        source->picture.fill(Qt::darkGray);
        screen = std::make_unique<ConnectSessionScreen>(std::move(options));
        screen->resize(1280, 720);
        screen->show();
        // The stream starts once the screen is up, and settle() lets the screen react before a
        // test asks for page().
        source->running = true;
        source->set(true);
        settle();
    }
    ~MeasuredSession() {
        // A failed check returns from its test early and can leave a photo pending. Each one is
        // ended without a file before the screen goes, and the limit of four rounds keeps a photo
        // that never ends from hanging the run.
        for (int i = 0; i < 4 && source->photosRunning() > 0; ++i) {
            source->finishPhoto(std::nullopt);
            settle();
        }
    }
    static void settle() {
        // Handling one event can post others, so a single pass may not be enough. This does not
        // wait for work that finishes later; tests use QTRY_VERIFY for that.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    LiveSessionPage* page() const { return screen->findChild<LiveSessionPage*>(); }
    // Needs a live page: page() is null when the screen has none, and this does not check.
    LiveMeasureTools* tools() const { return page()->measureTools(); }
    void drawLine(QPointF a, QPointF b) {
        MeasureOverlay* overlay = tools()->overlay();
        const MeasureViewMapping m = tools()->measureLayer()->mapping();
        overlay->setTool(MeasureTool::line);
        // The overlay is called directly with unrounded positions, where mouse events would round
        // them to whole pixels. A line from x = 20 to x = 120 is therefore 100 live pixels long,
        // which lets the CSV be compared as text.
        overlay->pointerDown(m.sourceToSurface.map(a), m);
        overlay->pointerMove(m.sourceToSurface.map(b), m);
        overlay->pointerUp(m.sourceToSurface.map(b), m);
    }
};

// A user's choice in one of the panel's lists (they act on "activated").
void choose(QComboBox* box, const QVariant& data) {
    const int at = box->findData(data);
    // On a missing entry this returns from choose() only; the test is marked as failed but its
    // next lines still run.
    QVERIFY2(at >= 0, qPrintable(data.toString()));
    box->setCurrentIndex(at);
    // Setting the index from code does not emit activated, so it is sent by hand.
    emit box->activated(at);
}

} // namespace

class TestSessionMeasuring : public QObject {
    Q_OBJECT
private slots:
    void measureButtonOpensThePanel();
    void photoKeepsTheScaleAndTheMeasurements();
    void lostStreamClearsTheShapesAndTheDeviceKeepsItsCalibration();
    void overlayChoicesComeBackInTheNextRun();
};

void TestSessionMeasuring::measureButtonOpensThePanel() {
    QTemporaryDir config;
    MeasuredSession s(config.path());
    QVERIFY(s.page());
    auto* button = s.screen->findChild<ChromeHaloButton*>(QStringLiteral("liveMeasureButton"));
    QVERIFY(button && button->isVisible());
    QWidget* workspace = s.tools()->workspace();
    QVERIFY(!workspace->isVisible());
    button->click();
    MeasuredSession::settle();
    QVERIFY(workspace->isVisible());
    QVERIFY(s.screen->rect().contains(workspace->geometry()));
    // Gives closing the panel a tool to put away; otherwise the last check would hold without it.
    s.tools()->overlay()->setTool(MeasureTool::angle);
    button->click();
    MeasuredSession::settle();
    QVERIFY(!workspace->isVisible());
    // Closing the panel puts the tool away, so the pointer reaches the picture again.
    QCOMPARE(s.tools()->overlay()->tool(), MeasureTool::none);
}

// Calibrated at 2 µm per live pixel, with a line drawn: the 640 x 480 photo
// the source saves carries 1 µm per pixel and the calibration's name, and a CSV
// of the line beside it.
void TestSessionMeasuring::photoKeepsTheScaleAndTheMeasurements() {
    QTemporaryDir config, photos;
    {
        // Saved before the session is built, which then comes up with this calibration active
        // without anyone choosing it.
        CalibrationStore store([&] { return config.path(); });
        store.save(
            *MeasureCalibration::fromScale(QStringLiteral("10×"), 2.0, QSize(320, 240), kScope).calibration);
    }
    MeasuredSession s(config.path());
    QCOMPARE(s.tools()->workspace()->controller()->activeName(), QStringLiteral("10×"));
    s.drawLine({20, 20}, {120, 20});
    const QString path = photos.filePath(QStringLiteral("IMG_1.jpg"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::gradientJpeg(640, 480));
    }
    // The photo stays pending until finishPhoto() hands over the path, so the file is written
    // beforehand, as a source would have done.
    spawn(s.screen->takePhoto(), "press");
    MeasuredSession::settle();
    s.source->finishPhoto(path);
    const QString csv = photos.filePath(QStringLiteral("IMG_1.csv"));
    // The table and the scale are awaited one by one, so the test does not depend on which is
    // written first.
    QTRY_VERIFY(QFile::exists(csv));
    QTRY_VERIFY(readPhotoScaleFromFile(path).has_value());
    // The scale belongs to a 320 px wide picture; the photo is 640 px wide, so each of its pixels
    // covers 2.0 * 320 / 640 = 1.0 µm.
    QCOMPARE(*readPhotoScaleFromFile(path), (PhotoScale{1.0, QStringLiteral("10×")}));
    QFile table(csv);
    QVERIFY(table.open(QIODevice::ReadOnly));
    // 100 live pixels at 2 µm, or 200 photo pixels at 1 µm: 200.0 either way.
    QVERIFY(table.readAll().contains("1,Line,Length,200.0,"));
    // Not burned in: the picture is the source's own.
    QFile photo(path);
    QVERIFY(photo.open(QIODevice::ReadOnly));
    // Decoded pixels are compared because the file's bytes have changed: it now carries the scale.
    QCOMPARE(test::decodeWithQt(photo.readAll()), test::decodeWithQt(test::gradientJpeg(640, 480)));
}

void TestSessionMeasuring::lostStreamClearsTheShapesAndTheDeviceKeepsItsCalibration() {
    QTemporaryDir config;
    {
        MeasuredSession s(config.path());
        s.drawLine({10, 10}, {100, 10});
        QCOMPARE(s.tools()->overlay()->scene().shapes.size(), 1);
        // Only the stream is lost here; the session and its overlay live on, so the shapes must be
        // cleared and not just destroyed with them.
        s.source->set(false);
        MeasuredSession::settle();
        QVERIFY(s.tools()->overlay()->scene().shapes.isEmpty());
    }
    {
        CalibrationStore store([&] { return config.path(); });
        store.save(
            *MeasureCalibration::fromScale(QStringLiteral("4×"), 5.0, QSize(320, 240), kScope).calibration);
    }
    // A new session over the same folder finds the calibration by its device.
    MeasuredSession again(config.path());
    QCOMPARE(again.tools()->workspace()->controller()->activeName(), QStringLiteral("4×"));
}

// The reticle, the scale bar, the unit and burning into photos come back as
// the last run left them (a fresh settings object over the same file); the
// shapes do not, and an unusable value leaves only its own part at the default.
void TestSessionMeasuring::overlayChoicesComeBackInTheNextRun() {
    QTemporaryDir config;
    const QString path = config.filePath(QStringLiteral("Ivro-View.conf"));
    MeasureScene defaults;
    QColor chosenColour;
    {
        MeasuredSession s(config.path(), std::make_shared<AppSettings>(path));
        // A copy, taken before the first click, because the overlay it comes from ends with this
        // block.
        defaults = s.tools()->overlay()->scene();
        QVERIFY(!s.tools()->workspace()->burnBox()->isChecked());
        MeasurePanel* panel = s.tools()->workspace()->panel();
        // click() toggles and signals as a user's click would, so this relies on the boxes
        // starting unchecked.
        panel->gridBox()->click();
        panel->crosshairBox()->click();
        // The unit is chosen before the value, so 250 is entered in micrometres.
        choose(panel->spacingUnitBox(), int(LengthUnit::micrometre));
        panel->spacingBox()->setValue(250);
        chosenColour = panel->colourBox()->itemData(panel->colourBox()->count() - 1).value<QColor>();
        // If the last colour in the list were the default, finding it again later would prove
        // nothing.
        QVERIFY(chosenColour != defaults.reticle.colour);
        choose(panel->colourBox(), chosenColour);
        panel->scaleBarBox()->click();
        choose(panel->cornerBox(), int(ScaleBarCorner::topLeft));
        choose(panel->unitBox(), int(LengthUnit::millimetre));
        s.tools()->workspace()->burnBox()->click();
        s.drawLine({10, 10}, {100, 10});
    }
    {
        MeasuredSession next(config.path(), std::make_shared<AppSettings>(path));
        const MeasureScene& scene = next.tools()->overlay()->scene();
        // The circles were never clicked, so they must stay off while the other two return.
        QVERIFY(scene.reticle.grid && scene.reticle.crosshair && !scene.reticle.circles);
        QCOMPARE(scene.reticle.spacing, 250.0);
        QCOMPARE(scene.reticle.spacingUnit, LengthUnit::micrometre);
        QCOMPARE(scene.reticle.colour, chosenColour);
        QCOMPARE(scene.scaleBar, (ScaleBarSettings{true, ScaleBarCorner::topLeft}));
        QCOMPARE(scene.scale.unit, LengthUnit::millimetre);
        QVERIFY(scene.shapes.isEmpty());
        QVERIFY(next.tools()->workspace()->burnBox()->isChecked());
        // The box could be ticked without effect, so the setting that photos are taken with is
        // checked too.
        QVERIFY(next.tools()->photoMeasurement(std::nullopt).burn);
        // The panel shows what was restored.
        MeasurePanel* panel = next.tools()->workspace()->panel();
        QVERIFY(panel->gridBox()->isChecked());
        QCOMPARE(panel->cornerBox()->currentData().toInt(), int(ScaleBarCorner::topLeft));
        QCOMPARE(panel->unitBox()->currentData().toInt(), int(LengthUnit::millimetre));
    }
    {
        // Written past AppSettings, straight into its file. QSettings saves when it is destroyed,
        // so this block must close before the next session reads the values.
        QSettings raw(path, QSettings::IniFormat);
        raw.setValue(QStringLiteral("measure/unit"), QStringLiteral("furlong"));
        raw.setValue(QStringLiteral("measure/colour"), QStringLiteral("not a colour"));
        // A number that parses but is no usable spacing, unlike the two above, which are not a
        // known unit or colour at all.
        raw.setValue(QStringLiteral("measure/spacing"), QStringLiteral("-3"));
    }
    MeasuredSession damaged(config.path(), std::make_shared<AppSettings>(path));
    const MeasureScene& partly = damaged.tools()->overlay()->scene();
    // Back to the default, not to the millimetres the earlier run had chosen.
    QCOMPARE(partly.scale.unit, defaults.scale.unit);
    QCOMPARE(partly.reticle.colour, defaults.reticle.colour);
    QCOMPARE(partly.reticle.spacing, defaults.reticle.spacing);
    // The grid and the corner were left intact in the file, so they still come back beside the
    // three damaged values.
    QVERIFY(partly.reticle.grid);
    QCOMPARE(partly.scaleBar.corner, ScaleBarCorner::topLeft);
}

QTEST_MAIN(TestSessionMeasuring)
#include "tst_session_measuring.moc"
