// ctest-label: unit
#include "core/measure/calibration_store.h"
#include "core/measure/measure_calibration.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace ivro;

// Checks how a calibration is made from a drawn line or a typed scale, how it is rescaled to
// another picture size, and how a store keeps calibrations in a folder. The table-driven tests
// take a row, call the factory or the rescaling, and compare either the resulting scale or a
// fragment of the error. The store tests each work in their own temporary folder and mostly judge
// the result through a second store loaded from the same folder, so what counts is what reached
// the disk. Macro registration of the unit comes first because the test tables hold it as a column
// type.
Q_DECLARE_METATYPE(LengthUnit)

namespace {

// The two devices differ in both strings, so a lookup that ignored the device would mix them up in
// storeKeepsDevicesApart().
const MeasureDevice kScope{QStringLiteral("scopeWifi"), QStringLiteral("192.168.5.1")};
const MeasureDevice kUsb{QStringLiteral("usb"), QStringLiteral("/dev/video0")};

// Dereferences the result unchecked, so callers must pass a non-blank name and a scale above zero.
// The picture size is fixed, which lets two calls with equal arguments be compared as whole
// values.
MeasureCalibration calibration(const QString& name, double umPerPixel, const MeasureDevice& device = kScope) {
    return *MeasureCalibration::fromScale(name, umPerPixel, QSize(1280, 720), device).calibration;
}

// A failed QVERIFY leaves this helper but not the test that called it. The file is flushed and
// closed when it goes out of scope, so a store may load it right after the call.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, which makes a comparison with non-empty contents
// fail as it should.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds each one from the slot of the
// same name ending in _data, so both names of a pair must change together.
class TestMeasureCalibration : public QObject {
    Q_OBJECT
private slots:
    void fromLine_data();
    void fromLine();
    void fromTypedScale();
    void scaledToAnotherSize_data();
    void scaledToAnotherSize();
    void storeRoundTrip();
    void storeKeepsDevicesApart();
    void damagedFile_data();
    void damagedFile();
    void unwritableFolderIsReported();
    void twoStoresDoNotUndoEachOther();
};

void TestMeasureCalibration::fromLine_data() {
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<double>("length");
    QTest::addColumn<LengthUnit>("unit");
    QTest::addColumn<double>("umPerPixel"); // 0: refused
    QTest::addColumn<QString>("error");
    // 1 mm is 1000 µm, spread over 1000 px: 1 µm per pixel.
    QTest::newRow("1 mm over 1000 px")
        << QLineF(100, 300, 1100, 300) << 1.0 << LengthUnit::millimetre << 1.0 << "";
    // The line is 50 px long by the 3-4-5 triangle, so 100 µm / 50 px gives 2. Taking only the
    // width of 30 px would give 3.33.
    QTest::newRow("diagonal 100 µm over 50 px")
        << QLineF(0, 0, 30, 40) << 100.0 << LengthUnit::micrometre << 2.0 << "";
    // An inch is 25400 µm, and 25400 / 254 = 100.
    QTest::newRow("an inch") << QLineF(0, 0, 254, 0) << 1.0 << LengthUnit::inch << 100.0 << "";
    // This row and the next pin the shortest line accepted: 10 px itself passes, 9.9 px does not.
    QTest::newRow("exactly 10 px is enough")
        << QLineF(0, 0, 10, 0) << 10.0 << LengthUnit::micrometre << 1.0 << "";
    QTest::newRow("9.9 px is too short")
        << QLineF(0, 0, 9.9, 0) << 10.0 << LengthUnit::micrometre << 0.0 << "too short";
    QTest::newRow("zero length") << QLineF(0, 0, 100, 0) << 0.0 << LengthUnit::micrometre << 0.0
                                 << "above zero";
    QTest::newRow("negative length") << QLineF(0, 0, 100, 0) << -5.0 << LengthUnit::micrometre << 0.0
                                     << "above zero";
    // NaN compares false with everything, so a plain "length <= 0" test would let it through; this
    // row demands a refusal.
    QTest::newRow("not a number") << QLineF(0, 0, 100, 0) << std::nan("") << LengthUnit::micrometre << 0.0
                                  << "above zero";
    // A pixel has no fixed size in micrometres, so it cannot say how long the line is.
    QTest::newRow("pixels are no length")
        << QLineF(0, 0, 100, 0) << 5.0 << LengthUnit::pixel << 0.0 << "unit";
}

void TestMeasureCalibration::fromLine() {
    QFETCH(QLineF, line);
    QFETCH(double, length);
    QFETCH(LengthUnit, unit);
    QFETCH(double, umPerPixel);
    QFETCH(QString, error);
    const auto out =
        MeasureCalibration::fromLine(QStringLiteral("10×"), line, length, unit, QSize(1280, 720), kScope);
    // The expected scale doubles as the flag for success: a row with 0 must come back without a
    // calibration.
    QCOMPARE(out.calibration.has_value(), umPerPixel > 0);
    if (umPerPixel > 0) {
        QCOMPARE(out.calibration->micrometresPerPixel, umPerPixel);
        QCOMPARE(out.calibration->sourceSize, QSize(1280, 720));
        QCOMPARE(out.calibration->device, kScope);
        QVERIFY(out.error.isEmpty());
    } else {
        // Only a fragment of the message is compared, so the wording around it may change freely.
        QVERIFY2(out.error.contains(error), qPrintable(out.error));
    }
}

void TestMeasureCalibration::fromTypedScale() {
    // The name is stored without the blanks around it.
    QCOMPARE(
        MeasureCalibration::fromScale(QStringLiteral(" 40× "), 0.25, QSize(640, 480), kUsb).calibration->name,
        QStringLiteral("40×"));
    QVERIFY(!MeasureCalibration::fromScale(QStringLiteral("x"), 0, QSize(640, 480), kUsb).calibration);
    // A default QSize is invalid (-1 by -1), so there is no picture the scale could belong to.
    QVERIFY(!MeasureCalibration::fromScale(QStringLiteral("x"), 1, QSize(), kUsb).calibration);
    // A name of blanks is empty once trimmed and is refused like a missing one.
    QVERIFY(!MeasureCalibration::fromScale(QStringLiteral("  "), 1, QSize(640, 480), kUsb).calibration);
}

void TestMeasureCalibration::scaledToAnotherSize_data() {
    QTest::addColumn<QSize>("made");
    QTest::addColumn<QSize>("now");
    QTest::addColumn<double>("umPerPixel"); // 0: refused
    QTest::newRow("same size") << QSize(1280, 720) << QSize(1280, 720) << 2.0;
    QTest::newRow("twice as wide, half the µm per pixel") << QSize(1280, 720) << QSize(2560, 1440) << 1.0;
    // The same field of view on a third of the pixels: 2.0 * 1920 / 640 = 6.
    QTest::newRow("smaller picture") << QSize(1920, 1080) << QSize(640, 360) << 6.0;
    // 854 px wide at 16:9 would be 480.375 px high, so the true size is rounded to 480. The aspect
    // check needs enough tolerance for that, and the scale follows the widths: 2560 / 854 is about
    // 2.998.
    QTest::newRow("rounded height still matches") << QSize(1280, 720) << QSize(854, 480) << 2.0 * 1280 / 854;
    QTest::newRow("other aspect is refused") << QSize(1280, 720) << QSize(640, 480) << 0.0;
    QTest::newRow("portrait is refused") << QSize(1280, 720) << QSize(720, 1280) << 0.0;
}

void TestMeasureCalibration::scaledToAnotherSize() {
    QFETCH(QSize, made);
    QFETCH(QSize, now);
    QFETCH(double, umPerPixel);
    const auto base = *MeasureCalibration::fromScale(QStringLiteral("4×"), 2.0, made, kScope).calibration;
    const auto out = base.scaledTo(now);
    QCOMPARE(out.calibration.has_value(), umPerPixel > 0);
    // A refused size must say why, and there is no value to compare afterwards.
    if (!out.calibration) {
        QVERIFY2(out.error.contains(QStringLiteral("does not fit")), qPrintable(out.error));
        return;
    }
    QVERIFY(std::abs(out.calibration->micrometresPerPixel - umPerPixel) < 1e-12);
    QCOMPARE(out.calibration->sourceSize, now);
    QCOMPARE(out.calibration->name, base.name);
}

void TestMeasureCalibration::storeRoundTrip() {
    QTemporaryDir dir;
    // The folder does not exist yet: loading must treat that as an empty store without a message,
    // and the first save has to create it.
    const QString folder = dir.filePath(QStringLiteral("config/ivro"));
    CalibrationStore store([&] { return folder; });
    store.load();
    QVERIFY(store.all().isEmpty());
    QVERIFY(store.loadMessage().isEmpty());
    // The store's writing calls return an optional error, so nullopt means the change was written.
    QCOMPARE(store.save(calibration(QStringLiteral("4×"), 2.5)), std::nullopt);
    QCOMPARE(store.save(calibration(QStringLiteral("10×"), 1.0)), std::nullopt);
    // The same name again replaces it.
    QCOMPARE(store.save(calibration(QStringLiteral("4×"), 2.4)), std::nullopt);
    QCOMPARE(store.setLastUsed(kScope, QStringLiteral("4×")), std::nullopt);

    CalibrationStore again([&] { return folder; });
    again.load();
    QVERIFY(again.loadMessage().isEmpty());
    // Three saves but two names, since the second "4×" took the place of the first.
    QCOMPARE(again.all().size(), 2);
    QCOMPARE(again.find(kScope, QStringLiteral("4×"))->micrometresPerPixel, 2.4);
    QCOMPARE(again.lastUsed(kScope)->name, QStringLiteral("4×"));
    QCOMPARE(again.remove(kScope, QStringLiteral("4×")), std::nullopt);
    QVERIFY(!again.lastUsed(kScope)); // the last used one went with it

    // A third store shows that the removal reached the disk and left the other entry unchanged in
    // every compared field.
    CalibrationStore third([&] { return folder; });
    third.load();
    QCOMPARE(third.all(), QList<MeasureCalibration>{calibration(QStringLiteral("10×"), 1.0)});
}

void TestMeasureCalibration::storeKeepsDevicesApart() {
    QTemporaryDir dir;
    CalibrationStore store([&] { return dir.path(); });
    // Both entries share the name "10×", so the device has to be part of what identifies a
    // calibration.
    store.save(calibration(QStringLiteral("10×"), 1.0, kScope));
    store.save(calibration(QStringLiteral("10×"), 0.7, kUsb));
    QCOMPARE(store.forDevice(kScope).size(), 1);
    QCOMPARE(store.forDevice(kUsb).first().micrometresPerPixel, 0.7);
    // Saving makes it the device's last used; the other device keeps its own.
    QCOMPARE(store.lastUsed(kScope)->micrometresPerPixel, 1.0);
    QCOMPARE(store.lastUsed(kUsb)->micrometresPerPixel, 0.7);
    // An empty name clears the device's last used entry without touching the other device.
    store.setLastUsed(kUsb, QString());
    QVERIFY(!store.lastUsed(kUsb));
    QVERIFY(store.lastUsed(kScope));
    // Same kind of device but another identity: the calibration must not carry over.
    QVERIFY(store.forDevice({QStringLiteral("usb"), QStringLiteral("/dev/video1")}).isEmpty());
}

void TestMeasureCalibration::damagedFile_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("readable");
    QTest::newRow("not JSON") << QByteArray("{\"calibrations\": [ {\"name\": ") << 0;
    QTest::newRow("an array, not an object") << QByteArray("[1, 2, 3]") << 0;
    QTest::newRow("calibrations not a list") << QByteArray("{\"calibrations\": 5}") << 0;
    // The faulty entries start as copies of a valid one, so each is rejected for its single
    // change: a negative scale or a missing key.
    const QJsonObject good = calibration(QStringLiteral("4×"), 2.0).toJson();
    QJsonObject bad = good;
    bad.insert(QStringLiteral("micrometresPerPixel"), -1);
    QJsonObject missing = good;
    missing.remove(QStringLiteral("deviceIdentity"));
    // Four entries, of which one is usable; the last is not even an object.
    const QJsonObject root{
        {QStringLiteral("calibrations"), QJsonArray{good, bad, missing, QStringLiteral("x")}}};
    QTest::newRow("one good entry among bad ones") << QJsonDocument(root).toJson() << 1;
}

void TestMeasureCalibration::damagedFile() {
    QFETCH(QByteArray, contents);
    QFETCH(int, readable);
    QTemporaryDir dir;
    const QString file = dir.filePath(QString::fromLatin1(CalibrationStore::fileName));
    writeFile(file, contents);
    CalibrationStore store([&] { return dir.path(); });
    store.load();
    QCOMPARE(store.all().size(), readable);
    QVERIFY2(store.loadMessage().contains(QStringLiteral("calibrations.json.damaged")),
             qPrintable(store.loadMessage()));
    // Nothing is lost: the original bytes are kept aside.
    QCOMPARE(readFile(file + QStringLiteral(".damaged")), contents);
    // The file now holds what could be read, so the next start is quiet and keeps it.
    CalibrationStore next([&] { return dir.path(); });
    next.load();
    QVERIFY2(next.loadMessage().isEmpty(), qPrintable(next.loadMessage()));
    QCOMPARE(next.all().size(), readable);
    // A second damaged file does not overwrite the first one set aside.
    writeFile(file, "garbage");
    // The same store loads again, and as ".damaged" is taken the new bytes go to the next free
    // name.
    next.load();
    QCOMPARE(readFile(file + QStringLiteral(".damaged")), contents);
    QCOMPARE(readFile(file + QStringLiteral(".damaged-2")), QByteArray("garbage"));
}

void TestMeasureCalibration::unwritableFolderIsReported() {
    QTemporaryDir dir;
    // A file where the folder should be: it cannot be made.
    writeFile(dir.filePath(QStringLiteral("blocked")), "x");
    // A path through a regular file fails even for a user whom folder permissions would not stop.
    CalibrationStore store([&] { return dir.filePath(QStringLiteral("blocked/ivro")); });
    const auto error = store.save(calibration(QStringLiteral("4×"), 2.0));
    QVERIFY(error.has_value());
    // The calibration is still there for this run.
    QCOMPARE(store.forDevice(kScope).size(), 1);
}

void TestMeasureCalibration::twoStoresDoNotUndoEachOther() {
    QTemporaryDir dir;
    CalibrationStore live([&] { return dir.path(); });
    CalibrationStore preview([&] { return dir.path(); });
    // Both stores load while the folder is empty, so neither has seen what the other saves next.
    live.load();
    preview.load();
    QCOMPARE(live.save(calibration(QStringLiteral("4×"), 2.0)), std::nullopt);
    // If this save wrote just what the preview store had loaded, the "4×" entry saved a moment ago
    // would be gone.
    QCOMPARE(preview.save(calibration(QStringLiteral("10×"), 1.0)), std::nullopt);
    // The reverse case: the live store did not save "10×" itself, and its write must still leave
    // that entry in the file.
    QCOMPARE(live.setLastUsed(kScope, QStringLiteral("4×")), std::nullopt);
    CalibrationStore reread([&] { return dir.path(); });
    reread.load();
    QCOMPARE(reread.forDevice(kScope).size(), 2);
    QCOMPARE(reread.lastUsed(kScope)->name, QStringLiteral("4×"));
}

QTEST_GUILESS_MAIN(TestMeasureCalibration)
#include "tst_measure_calibration.moc"
