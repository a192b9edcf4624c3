// ctest-label: ui
#include "core/media/photo_metadata.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"
#include "features/chrome/chrome_halo_button.h"
#include "features/measure/live_measure_tools.h"
#include "features/session/connect_session_screen.h"
#include "features/session/live_session_page.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/session_source_double.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

namespace {

const MeasureDevice kScope{QStringLiteral("ivroScope"), QStringLiteral("192.168.5.1")};

// A live session of the legacy scope over a double showing 320 x 240, keeping
// its calibrations in `config`.
struct MeasuredSession {
    std::shared_ptr<test::SessionSourceDouble> source = makeShared<test::SessionSourceDouble>();
    std::unique_ptr<ConnectSessionScreen> screen;

    explicit MeasuredSession(const QString& config) {
        ConnectSessionOptions options;
        options.method = ConnectionMethod::ivroScope;
        options.source = {source, {}, QStringLiteral("192.168.5.1"), false};
        options.configFolder = [config] { return config; };
        source->picture = QImage(320, 240, QImage::Format_RGB32);
        source->picture.fill(Qt::darkGray);
        screen = std::make_unique<ConnectSessionScreen>(std::move(options));
        screen->resize(1280, 720);
        screen->show();
        source->running = true;
        source->set(true);
        settle();
    }
    ~MeasuredSession() {
        for (int i = 0; i < 4 && source->photosRunning() > 0; ++i) {
            source->finishPhoto(std::nullopt);
            settle();
        }
    }
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    LiveSessionPage* page() const { return screen->findChild<LiveSessionPage*>(); }
    LiveMeasureTools* tools() const { return page()->measureTools(); }
    void drawLine(QPointF a, QPointF b) {
        MeasureOverlay* overlay = tools()->overlay();
        const MeasureViewMapping m = tools()->measureLayer()->mapping();
        overlay->setTool(MeasureTool::line);
        overlay->pointerDown(m.sourceToSurface.map(a), m);
        overlay->pointerMove(m.sourceToSurface.map(b), m);
        overlay->pointerUp(m.sourceToSurface.map(b), m);
    }
};

} // namespace

class TestSessionMeasuring : public QObject {
    Q_OBJECT
private slots:
    void measureButtonOpensThePanel();
    void photoKeepsTheScaleAndTheMeasurements();
    void lostStreamClearsTheShapesAndTheDeviceKeepsItsCalibration();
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
    spawn(s.screen->takePhoto(), "press");
    MeasuredSession::settle();
    s.source->finishPhoto(path);
    const QString csv = photos.filePath(QStringLiteral("IMG_1.csv"));
    QTRY_VERIFY(QFile::exists(csv));
    QTRY_VERIFY(readPhotoScaleFromFile(path).has_value());
    QCOMPARE(*readPhotoScaleFromFile(path), (PhotoScale{1.0, QStringLiteral("10×")}));
    QFile table(csv);
    QVERIFY(table.open(QIODevice::ReadOnly));
    QVERIFY(table.readAll().contains("1,Line,Length,200.0,"));
    // Not burned in: the picture is the source's own.
    QFile photo(path);
    QVERIFY(photo.open(QIODevice::ReadOnly));
    QCOMPARE(test::decodeWithQt(photo.readAll()), test::decodeWithQt(test::gradientJpeg(640, 480)));
}

void TestSessionMeasuring::lostStreamClearsTheShapesAndTheDeviceKeepsItsCalibration() {
    QTemporaryDir config;
    {
        MeasuredSession s(config.path());
        s.drawLine({10, 10}, {100, 10});
        QCOMPARE(s.tools()->overlay()->scene().shapes.size(), 1);
        s.source->set(false);
        MeasuredSession::settle();
        QVERIFY(s.tools()->overlay()->scene().shapes.isEmpty());
    }
    {
        CalibrationStore store([&] { return config.path(); });
        store.save(
            *MeasureCalibration::fromScale(QStringLiteral("4×"), 5.0, QSize(320, 240), kScope).calibration);
    }
    MeasuredSession again(config.path());
    QCOMPARE(again.tools()->workspace()->controller()->activeName(), QStringLiteral("4×"));
}

QTEST_MAIN(TestSessionMeasuring)
#include "tst_session_measuring.moc"
