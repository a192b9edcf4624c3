// ctest-label: ui
#include "features/gallery/gallery_screen.h"
#include "features/gallery/media_grid.h"
#include "features/gallery/media_mime_data.h"
#include "gallery_test_support.h"
#include "testlib/test_support.h"

#include <QMimeData>
#include <QTemporaryDir>

using namespace ivro;

// Checks what leaves the gallery: one slot builds mime data from items directly and through the
// grid's model, the other clicks a button and records which folder the screen asks to open. Both
// work on files in a temporary directory, and the folder request goes to a replaced callback, so
// the result is a path to compare.
class TestMediaMimeData : public QObject {
    Q_OBJECT
private slots:
    // A photo leaves as its file and its picture, a video as its file only; a
    // tile of the grid drags out the same.
    void whatLeavesTheProgram() {
        QTemporaryDir dir;
        test::CaptureFolder folder{dir.path()};
        const MediaItem photo{folder.photo("p.jpg", Qt::red, {}, {320, 180}), MediaKind::photo, {}};
        const MediaItem video{folder.write("videos/v.mp4", "not a video"), MediaKind::video, {}};
        // Typed as a photo, but its bytes do not decode, so it has to fall back to carrying the
        // file alone.
        const MediaItem broken{folder.write("photos/b.jpg", "not a picture"), MediaKind::photo, {}};

        // The caller owns the returned object, so each result goes straight into a unique_ptr.
        std::unique_ptr<QMimeData> fromPhoto(mediaMimeData(photo));
        QCOMPARE(fromPhoto->urls(), QList<QUrl>{QUrl::fromLocalFile(photo.file)});
        QVERIFY(fromPhoto->hasImage());
        QCOMPARE(qvariant_cast<QImage>(fromPhoto->imageData()).size(), QSize(320, 180));
        std::unique_ptr<QMimeData> fromVideo(mediaMimeData(video));
        QCOMPARE(fromVideo->urls(), QList<QUrl>{QUrl::fromLocalFile(video.file)});
        QVERIFY(!fromVideo->hasImage());
        std::unique_ptr<QMimeData> fromBroken(mediaMimeData(broken));
        QCOMPARE(fromBroken->urls(), QList<QUrl>{QUrl::fromLocalFile(broken.file)});
        QVERIFY(!fromBroken->hasImage());

        MediaGridModel model;
        model.setItems({photo, video});
        QVERIFY(model.flags(model.index(1)) & Qt::ItemIsDragEnabled);
        QVERIFY(model.mimeTypes().contains("text/uri-list"));
        // Row 1 is the video, so the URL also shows that the model maps an index to the right
        // item.
        std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(1)}));
        QCOMPARE(dragged->urls(), QList<QUrl>{QUrl::fromLocalFile(video.file)});
    }

    void theGalleryOpensTheCapturesFolder() {
        QTemporaryDir dir;
        test::CaptureFolder folder{dir.path()};
        GalleryPageDeps deps;
        deps.capturePaths = folder.paths();
        QStringList opened;
        // The callback only records; the comparison at the end fails if the defaults replace it or
        // if one click opens the folder twice.
        deps.openFolder = [&](const QString& path) { opened << path; };
        GalleryScreen screen(deps.withDefaults(), true);
        screen.resize(720, 760);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto* button = screen.findChild<QWidget*>("openCapturesFolder");
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCOMPARE(opened, QStringList{folder.root()});
    }
};

QTEST_MAIN(TestMediaMimeData)
#include "tst_media_mime_data.moc"
