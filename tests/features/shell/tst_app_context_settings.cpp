// ctest-label: ui
#include "features/gallery/gallery_screen.h"
#include "features/shell/ivro_view_app.h"
#include "testlib/test_support.h"

#include <QAbstractButton>
#include <QTemporaryDir>

using namespace ivro;

namespace {
// A fresh application context over the settings file at `path`, as one run of
// the program builds it.
AppContextPtr contextOver(const QString& path) {
    HostServices host;
    host.settings = std::make_shared<AppSettings>(path);
    return makeAppContext({}, host);
}
} // namespace

class TestAppContextSettings : public QObject {
    Q_OBJECT
private slots:
    // The video quality starts from what the last run chose (not 720 every run),
    // and a height the program no longer offers leaves the default.
    void videoQualityIsRestoredInTheNextRun() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Ivro-View.conf");
        QCOMPARE(contextOver(path)->services.recordingQuality->maxHeight(), 720);
        contextOver(path)->services.recordingQuality->setMaxHeight(1080);
        QCOMPARE(contextOver(path)->services.recordingQuality->maxHeight(), 1080);

        AppSettings(path).setRecordingMaxHeight(999);
        QCOMPARE(contextOver(path)->services.recordingQuality->maxHeight(), 720);
    }

    // The gallery opens on the tab it was left on; the video row still opens it on
    // the videos.
    void theGalleryOpensOnTheTabItWasLeftOn() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Ivro-View.conf");
        {
            const AppContextPtr run = contextOver(path);
            std::unique_ptr<QWidget> page(run->galleryPage(true));
            auto* gallery = qobject_cast<GalleryScreen*>(page.get());
            QVERIFY(gallery);
            QVERIFY(gallery->photosTab());
            auto* videos = gallery->findChild<QAbstractButton*>("videosTab");
            QVERIFY(videos);
            page->resize(720, 760);
            page->show();
            QTest::mouseClick(videos, Qt::LeftButton, {}, videos->rect().center());
            QVERIFY(!gallery->photosTab());
        }
        const AppContextPtr next = contextOver(path);
        std::unique_ptr<QWidget> page(next->galleryPage(true));
        QVERIFY(!qobject_cast<GalleryScreen*>(page.get())->photosTab());
        AppSettings(path).setGalleryPhotosTab(true);
        std::unique_ptr<QWidget> fromVideoRow(contextOver(path)->galleryPage(false));
        QVERIFY(!qobject_cast<GalleryScreen*>(fromVideoRow.get())->photosTab());
    }
};

QTEST_MAIN(TestAppContextSettings)
#include "tst_app_context_settings.moc"
