// ctest-label: ui
#include "core/platform/clipboard.h"
#include "features/measure/calibration_dialog.h"
#include "features/measure/measure_controller.h"
#include "features/measure/measure_panel.h"
#include "features/measure/measurement_list_view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

namespace {

// The device that Rig selects, and the one most calibrations here are saved under.
const MeasureDevice kScope{QStringLiteral("scopeWifi"), QStringLiteral("192.168.5.1")};

// Keeps the copied text for comparison and leaves the desktop's clipboard alone.
struct FakeClipboard : Clipboard {
    QString text;
    void setText(const QString& t) override { text = t; }
};

// Overlay, panel, store and controller of one picture, the store in a fresh folder.
struct Rig {
    QTemporaryDir dir;
    QWidget window;
    MeasureOverlay overlay;
    // Members are initialised in the order declared, and the controller takes the overlay, panel
    // and store, so it has to stay below them.
    MeasurePanel* panel = new MeasurePanel(&overlay, &window);
    CalibrationStore store{[this] { return dir.path(); }};
    MeasureController controller{&overlay, panel, &store, &window};
    QStringList messages;
    // Source and surface have the same size, so pointer positions in these tests are also source
    // pixels.
    const MeasureViewMapping mapping = fittedMapping(QSize(1280, 720), QRectF(0, 0, 1280, 720));

    Rig() {
        // Connected before the device and size are set, so messages from those calls are caught
        // too.
        QObject::connect(&controller, &MeasureController::message,
                         [this](const QString& m) { messages << m; });
        controller.setDevice(kScope);
        controller.setSourceSize(QSize(1280, 720));
    }
    // Plays one complete drag with the calibrate tool. The controller answers the finished line by
    // opening its dialog, which dialog() then returns.
    void drawCalibrationLine(QPointF a, QPointF b) {
        overlay.setTool(MeasureTool::calibrate);
        overlay.pointerDown(a, mapping);
        overlay.pointerMove(b, mapping);
        overlay.pointerUp(b, mapping);
    }
    // Null when no dialog is open or it is of another type, so callers verify it before use.
    CalibrationDialog* dialog() const { return qobject_cast<CalibrationDialog*>(controller.openDialog()); }
    QStringList choices() const {
        QStringList out;
        for (int i = 0; i < panel->calibrationBox()->count(); ++i)
            out << panel->calibrationBox()->itemText(i);
        return out;
    }
};

} // namespace

// Tests the chain from panel and dialog through the controller to the overlay's scene and the
// calibration store. Most tests use a Rig, act on its widgets or controller, and then check that
// all sides agree. The list view is tested on an overlay of its own, as it needs no controller.
class TestMeasureControls : public QObject {
    Q_OBJECT
private slots:
    void calibrateFromALine_data();
    void calibrateFromALine();
    void lineTooShortIsRefused();
    void typedScale();
    void calibrationFollowsThePictureSize();
    void lastUsedPerDevice();
    void photoCarriesItsScale();
    void panelDrivesTheOverlay();
    void listCopiesExportsAndSelects();
};

// The error column holds only a part of the expected message and stays empty for accepted input.
void TestMeasureControls::calibrateFromALine_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");
    QTest::newRow("1000 µm") << "1000" << true << "";
    QTest::newRow("with a point") << "1000.0" << true << "";
    QTest::newRow("zero") << "0" << false << "above zero";
    QTest::newRow("negative") << "-5" << false << "above zero";
    QTest::newRow("not a number") << "abc" << false << "not a number";
    // Infinity gets the same message as plain text, as it can't serve as a length.
    QTest::newRow("infinite") << "inf" << false << "not a number";
    QTest::newRow("empty") << "" << false << "Type the length";
}

void TestMeasureControls::calibrateFromALine() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    Rig rig;
    rig.drawCalibrationLine({140, 216}, {1140, 216}); // 1000 source px
    CalibrationDialog* dialog = rig.dialog();
    QVERIFY(dialog);
    // The name is filled in first, so the typed value alone decides whether OK is enabled.
    QTest::keyClicks(dialog->nameField(), QStringLiteral("10×"));
    QTest::keyClicks(dialog->valueField(), typed);
    // The dialog judges the input while it is typed, so the button's state can be read without
    // pressing it.
    QCOMPARE(dialog->okButton()->isEnabled(), accepted);
    if (!accepted) {
        QVERIFY2(dialog->errorLabel()->text().contains(error), qPrintable(dialog->errorLabel()->text()));
        // Cancelling must take the drawn line off the overlay and leave the store empty.
        dialog->reject();
        QVERIFY(!rig.overlay.calibrationLine());
        QVERIFY(rig.store.all().isEmpty());
        return;
    }
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QCOMPARE(rig.store.forDevice(kScope).size(), 1);
    // 1000 µm over 1000 source pixels is 1.0 µm per pixel, for both accepted spellings.
    QCOMPARE(rig.store.forDevice(kScope).first().micrometresPerPixel, 1.0);
    QCOMPARE(rig.controller.activeName(), QStringLiteral("10×"));
    QCOMPARE(rig.overlay.scene().scale.micrometresPerPixel, std::optional<double>(1.0));
    QCOMPARE(rig.panel->calibrationBox()->currentText(), QStringLiteral("10×"));
    // The calibrate tool is put down once it has done its work, so the next drag can't start
    // another calibration.
    QCOMPARE(rig.overlay.tool(), MeasureTool::none);
    QVERIFY(!rig.overlay.calibrationLine());
    QVERIFY(rig.messages.last().contains(QStringLiteral("Calibrated")));
}

void TestMeasureControls::lineTooShortIsRefused() {
    Rig rig;
    // The length is the diagonal, 6 x √2 = 8.49, not the 6 pixels along each axis.
    rig.drawCalibrationLine({100, 100}, {106, 106}); // 8.5 source px
    CalibrationDialog* dialog = rig.dialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("x"));
    // Name and value are both valid, which leaves the line's length as the only reason to refuse.
    QTest::keyClicks(dialog->valueField(), QStringLiteral("10"));
    QVERIFY(!dialog->okButton()->isEnabled());
    QVERIFY(dialog->errorLabel()->text().contains(QStringLiteral("too short")));
}

void TestMeasureControls::typedScale() {
    Rig rig;
    // Opens the dialog without a drawn line. The value is then the scale itself in µm per pixel,
    // so 0.5 is stored undivided.
    QTest::mouseClick(rig.panel->typeScaleButton(), Qt::LeftButton);
    CalibrationDialog* dialog = rig.dialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->valueField(), QStringLiteral("0.5"));
    // Checked between the two entries to show that a valid value alone is not enough.
    QVERIFY(!dialog->okButton()->isEnabled()); // no name yet
    QTest::keyClicks(dialog->nameField(), QStringLiteral("40×"));
    QVERIFY(dialog->okButton()->isEnabled());
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QCOMPARE(rig.controller.active()->micrometresPerPixel, 0.5);
}

void TestMeasureControls::calibrationFollowsThePictureSize() {
    Rig rig;
    rig.store.save(
        *MeasureCalibration::fromScale(QStringLiteral("4×"), 2.0, QSize(1280, 720), kScope).calibration);
    rig.controller.choose(QStringLiteral("4×"));
    QCOMPARE(rig.overlay.scene().scale.micrometresPerPixel, std::optional<double>(2.0));
    // The scale goes with the ratio of the widths: 2.0 x 1280 / 640 = 4.0.
    rig.controller.setSourceSize(QSize(640, 360));
    QCOMPARE(rig.overlay.scene().scale.micrometresPerPixel, std::optional<double>(4.0));
    // The photo's scale is worked out for the photo's own size and not the current source: 2.0 x
    // 1280 / 2560 = 1.0.
    QCOMPARE(rig.controller.photoScaleFor(QSize(2560, 1440)), (PhotoScale{1.0, QStringLiteral("4×")}));
    // Another aspect: refused with a message, pixels meanwhile.
    rig.controller.setSourceSize(QSize(640, 480));
    // 640 x 480 is 4:3 while the calibration was made at 16:9, so no single factor converts it.
    QVERIFY(!rig.overlay.scene().scale.micrometresPerPixel);
    QVERIFY(rig.messages.last().contains(QStringLiteral("does not fit")));
    // Entry 0 is "None (pixels)", so the box shows that no calibration is in force.
    QCOMPARE(rig.panel->calibrationBox()->currentIndex(), 0);
    QVERIFY(!rig.controller.photoScaleFor(QSize(640, 480)));
}

void TestMeasureControls::lastUsedPerDevice() {
    Rig rig;
    const MeasureDevice usb{QStringLiteral("usb"), QStringLiteral("cam0")};
    rig.store.save(
        *MeasureCalibration::fromScale(QStringLiteral("4×"), 2.0, QSize(1280, 720), kScope).calibration);
    rig.store.save(
        *MeasureCalibration::fromScale(QStringLiteral("10×"), 1.0, QSize(1280, 720), kScope).calibration);
    rig.store.save(
        *MeasureCalibration::fromScale(QStringLiteral("usb"), 3.0, QSize(1280, 720), usb).calibration);
    // Set once more after the saves, so the choices are built with the store already filled.
    rig.controller.setDevice(kScope);
    // The other device's calibration is left out, and the two that remain stand in the order they
    // were saved.
    QCOMPARE(rig.choices(),
             (QStringList{QStringLiteral("None (pixels)"), QStringLiteral("4×"), QStringLiteral("10×")}));
    // Setting the index from code doesn't make QComboBox emit activated, which it keeps for a
    // user's choice, so the signal is emitted by hand.
    rig.panel->calibrationBox()->setCurrentIndex(1);
    emit rig.panel->calibrationBox()->activated(1);
    QCOMPARE(rig.controller.activeName(), QStringLiteral("4×"));

    // A second store on the same folder stands for a restart: it knows only what the first one
    // wrote to disk.
    CalibrationStore reread([&] { return rig.dir.path(); });
    reread.load();
    MeasureOverlay overlay;
    MeasurePanel panel(&overlay);
    MeasureController again(&overlay, &panel, &reread, nullptr);
    // Here the size comes before the device, the reverse of Rig, and the calibration must still be
    // found.
    again.setSourceSize(QSize(1280, 720));
    again.setDevice(kScope);
    QCOMPARE(again.activeName(), QStringLiteral("4×"));
    again.setDevice(usb);
    // Nobody picked this one by hand, yet it becomes active as the device's only calibration.
    QCOMPARE(again.activeName(), QStringLiteral("usb"));
}

void TestMeasureControls::photoCarriesItsScale() {
    Rig rig;
    rig.controller.setSourceSize(QSize(4000, 3000));
    // A scale read from a photo is not in the store, so it gets an entry of its own in the box and
    // is used at once.
    rig.controller.setPhotoScale(PhotoScale{2.5, QStringLiteral("40×")});
    QCOMPARE(rig.panel->calibrationBox()->currentText(), QStringLiteral("From the photo (40×)"));
    QCOMPARE(rig.overlay.scene().scale.micrometresPerPixel, std::optional<double>(2.5));
    // An empty name chooses "None (pixels)", which wins even while the photo's scale is on offer.
    rig.controller.choose(QString());
    QVERIFY(!rig.overlay.scene().scale.micrometresPerPixel);
    rig.controller.setPhotoScale(std::nullopt);
    // Without a photo scale its entry goes away, and as nothing was saved in the store, only the
    // first entry is left.
    QCOMPARE(rig.choices(), QStringList{QStringLiteral("None (pixels)")});
}

void TestMeasureControls::panelDrivesTheOverlay() {
    Rig rig;
    QAbstractButton* line = rig.panel->toolButton(MeasureTool::line);
    QTest::mouseClick(line, Qt::LeftButton);
    QCOMPARE(rig.overlay.tool(), MeasureTool::line);
    QTest::mouseClick(rig.panel->toolButton(MeasureTool::circle), Qt::LeftButton);
    QCOMPARE(rig.overlay.tool(), MeasureTool::circle);
    QVERIFY(!line->isChecked()); // one tool at a time
    // Clicking the tool that is already on puts it down, which is how the panel returns to no
    // tool.
    QTest::mouseClick(rig.panel->toolButton(MeasureTool::circle), Qt::LeftButton);
    QCOMPARE(rig.overlay.tool(), MeasureTool::none);

    rig.panel->gridBox()->setChecked(true);
    rig.panel->crosshairBox()->setChecked(true);
    QVERIFY(rig.overlay.scene().reticle.grid && rig.overlay.scene().reticle.crosshair);
    // The circles were never asked for, so switching on the other two parts must not bring them
    // along.
    QVERIFY(!rig.overlay.scene().reticle.circles);
    rig.panel->gridBox()->setChecked(false);
    QVERIFY(!rig.overlay.scene().reticle.grid);
    rig.panel->scaleBarBox()->setChecked(true);
    QVERIFY(rig.overlay.scene().scaleBar.shown);
    QComboBox* unit = rig.panel->unitBox();
    // Finds the unit by its data and not by position or label, so the test holds if the order of
    // the entries changes.
    unit->setCurrentIndex(unit->findData(int(LengthUnit::mil)));
    emit unit->activated(unit->currentIndex());
    QCOMPARE(rig.overlay.scene().scale.unit, LengthUnit::mil);
}

// Nothing here sets a scale, so the values stay in pixels.
void TestMeasureControls::listCopiesExportsAndSelects() {
    MeasureOverlay overlay;
    FakeClipboard clipboard;
    MeasurementListView list(&overlay, &clipboard);
    QVERIFY(!list.copyButton()->isEnabled());
    const MeasureViewMapping mapping = fittedMapping(QSize(400, 300), QRectF(0, 0, 400, 300));
    overlay.setTool(MeasureTool::line);
    overlay.pointerDown({10, 10}, mapping);
    overlay.pointerMove({110, 10}, mapping);
    overlay.pointerUp({110, 10}, mapping);
    overlay.setTool(MeasureTool::rectangle);
    overlay.pointerDown({10, 100}, mapping);
    overlay.pointerMove({60, 200}, mapping);
    overlay.pointerUp({60, 200}, mapping);
    // A line gives one row and a rectangle three, so rows are not shapes and a row's number can't
    // be used as a shape's index.
    QCOMPARE(list.table()->rowCount(), 4); // length; width, height, area
    // Column 3 holds the value and column 4 the unit. The drag from x = 10 to 110 gives 100.0.
    QCOMPARE(list.table()->item(0, 3)->text(), QStringLiteral("100.0"));
    QCOMPARE(list.table()->item(3, 4)->text(), QStringLiteral("px²"));
    QTest::mouseClick(list.copyButton(), Qt::LeftButton);
    QCOMPARE(clipboard.text, overlay.measurementsText());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.csv"));
    // The result is an optional error, so nullopt means the file was written.
    QCOMPARE(list.exportTo(path), std::nullopt);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), overlay.measurementsCsv());
    // A row selects its shape; Delete removes it.
    list.table()->selectRow(0);
    QCOMPARE(overlay.selected(), std::optional<qsizetype>(0));
    // Deleting acts on the selected shape, the line, and takes away its single row. The
    // rectangle's three rows remain.
    QTest::mouseClick(list.deleteButton(), Qt::LeftButton);
    QCOMPARE(list.table()->rowCount(), 3);
    QTest::mouseClick(list.clearButton(), Qt::LeftButton);
    QCOMPARE(list.table()->rowCount(), 0);
}

// The moc output included below must follow the class, because Q_OBJECT is used in this .cpp and
// not in a header.
QTEST_MAIN(TestMeasureControls)
#include "tst_measure_controls.moc"
