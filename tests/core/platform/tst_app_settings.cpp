// ctest-label: unit
#include "core/app_services.h"
#include "core/platform/app_settings.h"
#include "testlib/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace ivro;

namespace {
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT
private slots:
    // Every choice written by one run is what the next run reads, and the folder
    // the file goes in is made on the way.
    void choicesSurviveARestart() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Vek/Ivro-View.conf");
        const WindowPlacement placement{QRect(-40, 30, 900, 500), true};
        const MeasureOverlayChoices overlay{true,      false, true,      12.5, "um",
                                            "#ff1744", true,  "topLeft", "mm", true};
        const CaptureSeriesChoices series{90, "duration", 250, 7200, false, 24, 12};
        {
            AppSettings settings(path);
            QCOMPARE(settings.filePath(), path);
            settings.setRecordingMaxHeight(1080);
            settings.setToolsPanelOpen(false);
            settings.setGalleryPhotosTab(false);
            settings.setWindowPlacement(placement);
            settings.setLastUsbCamera("USB Microscope (2)");
            settings.setMeasureOverlay(overlay);
            settings.setCaptureSeries(series);
            // On disk already, not only when the object goes.
            QVERIFY(readFile(path).contains("maxHeight=1080"));
        }
        AppSettings restarted(path);
        QCOMPARE(restarted.recordingMaxHeight(), std::optional<int>(1080));
        QCOMPARE(restarted.toolsPanelOpen(), std::optional<bool>(false));
        QCOMPARE(restarted.galleryPhotosTab(), std::optional<bool>(false));
        QCOMPARE(restarted.windowPlacement(), std::optional<WindowPlacement>(placement));
        QCOMPARE(restarted.lastUsbCamera(), std::optional<QString>("USB Microscope (2)"));
        QVERIFY(restarted.measureOverlay() == overlay);
        QVERIFY(restarted.captureSeries() == series);
    }

    // The photo format and JPEG quality chosen in one run are the next run's;
    // values no longer offered leave the defaults.
    void photoChoicesComeBackThroughTheServices() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Vek/Ivro-View.conf");
        {
            AppServices run;
            run.useSettings(std::make_shared<AppSettings>(path));
            run.photoFormat->setFormat(PhotoFormat::tiff);
            QVERIFY(run.photoFormat->setJpegQuality(95));
            QVERIFY(!run.photoFormat->setJpegQuality(42));
        }
        AppServices next;
        next.useSettings(std::make_shared<AppSettings>(path));
        QCOMPARE(next.photoFormat->output(), (PhotoOutput{PhotoFormat::tiff, 95}));

        writeFile(path, "[photo]\nformat=gif\njpegQuality=42\n");
        AppServices damaged;
        damaged.useSettings(std::make_shared<AppSettings>(path));
        QCOMPARE(damaged.photoFormat->output(), PhotoOutput{});
    }

    void aMissingFileAndMemoryOnlySettingsHaveNoValues() {
        QTemporaryDir dir;
        AppSettings fresh(dir.filePath("none.conf"));
        AppSettings memory;
        for (AppSettings* settings : {&fresh, &memory}) {
            QCOMPARE(settings->recordingMaxHeight(), std::nullopt);
            QCOMPARE(settings->toolsPanelOpen(), std::nullopt);
            QCOMPARE(settings->galleryPhotosTab(), std::nullopt);
            QCOMPARE(settings->windowPlacement(), std::nullopt);
            QCOMPARE(settings->lastUsbCamera(), std::nullopt);
            QVERIFY(settings->measureOverlay() == MeasureOverlayChoices{});
            QVERIFY(settings->captureSeries() == CaptureSeriesChoices{});
        }
        memory.setGalleryPhotosTab(false);
        QCOMPARE(memory.galleryPhotosTab(), std::optional<bool>(false));
        QCOMPARE(memory.filePath(), QString());
        QVERIFY(!QFile::exists(dir.filePath("none.conf")));
    }

    // Values a person (or another version) wrote that mean nothing here are read
    // as "no value", each on its own.
    void unusableValuesReadAsNoValue() {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.conf");
        writeFile(path, "[video]\nmaxHeight=tall\n[live]\ntoolsPanelOpen=1\n[gallery]\nphotosTab=false\n"
                        "[window]\nx=10\ny=20\nwidth=0\nheight=300\n");
        AppSettings settings(path);
        QCOMPARE(settings.recordingMaxHeight(), std::nullopt);
        QCOMPARE(settings.toolsPanelOpen(), std::nullopt);
        QCOMPARE(settings.galleryPhotosTab(), std::optional<bool>(false));
        QCOMPARE(settings.windowPlacement(), std::nullopt);
    }

    // A damaged file gives the defaults with a log line; it is kept aside, and the
    // next choice is saved into a clean file again.
    void aDamagedFileGivesDefaultsAndIsMovedAside() {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.conf");
        const QByteArray damaged("[video\nmaxHeight=1080\n");
        writeFile(path, damaged);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("\\[Settings\\] .*s\\.conf is damaged; using the "
                                                "defaults \\(the file is kept as .*s\\.conf\\.damaged\\)"));
        AppSettings settings(path);
        QCOMPARE(settings.recordingMaxHeight(), std::nullopt);
        QCOMPARE(readFile(path + ".damaged"), damaged);
        settings.setRecordingMaxHeight(480);
        QCOMPARE(AppSettings(path).recordingMaxHeight(), std::optional<int>(480));
    }

    // A file that cannot be read (here: a folder stands where it should be) gives
    // the defaults for the run; choices still hold in memory.
    void anUnreadableFileGivesDefaultsForTheRun() {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.conf");
        QVERIFY(QDir().mkpath(path));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("cannot be read; using the defaults for this run"));
        AppSettings settings(path);
        QCOMPARE(settings.recordingMaxHeight(), std::nullopt);
        QCOMPARE(settings.filePath(), QString());
        settings.setRecordingMaxHeight(1080);
        QCOMPARE(settings.recordingMaxHeight(), std::optional<int>(1080));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
