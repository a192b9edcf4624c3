// ctest-label: ui
#include "core/media/photo_metadata.h"
#include "features/chrome/chrome_square_button.h"
#include "features/gallery/media_preview_page.h"
#include "features/gallery/preview_measuring.h"
#include "features/gallery/preview_pager.h"
#include "features/gallery/zoomable_photo.h"
#include "features/measure/photo_measure_tools.h"
#include "features/shell/page_stack.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/test_support.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

namespace {

// Two saved photos, 1200 x 800: the first carries 2.5 µm per pixel ("40×"),
// the second no scale at all; the preview page opened on the first.
struct Preview {
    // Declared before the window because members are destroyed in reverse order: the window and
    // its page go first, and only then do these two objects delete their folders.
    QTemporaryDir base, config;
    std::unique_ptr<PageStack> window;
    // Once pushed, the page belongs to the window's stack; this pointer only observes it and turns
    // null if the page is deleted.
    QPointer<MediaPreviewPage> page;

    Preview() {
        const QString photos = base.filePath(QStringLiteral("photos"));
        QDir().mkpath(photos);
        const QByteArray plain = test::gradientJpeg(1200, 800);
        // Both files start from the same JPEG bytes, so the stored scale is the only difference in
        // their content.
        write(photos + "/a.jpg", *withPhotoScale(plain, {2.5, QStringLiteral("40×")}));
        write(photos + "/b.jpg", plain);
        std::vector<MediaItem> items{{photos + "/a.jpg", MediaKind::photo, QDateTime::currentDateTime()},
                                     {photos + "/b.jpg", MediaKind::photo, QDateTime::currentDateTime()}};
        GalleryPageDeps deps;
        // This provider holds the fixture's own address, so it is good only while the Preview
        // lives. The base folder's path is copied into its lambda instead.
        deps.configFolder = [this] { return config.path(); };
        MediaCapturePaths::Providers providers;
        providers.baseFolder = [b = base.path()] { return b; };
        deps.capturePaths = MediaCapturePaths(providers);
        window = std::make_unique<PageStack>();
        window->resize(1000, 700);
        window->push(new QWidget, {.name = "/"});
        page = new MediaPreviewPage(std::move(items), 0, MediaLibrary(deps.capturePaths), deps);
        window->push(page, {.name = "/preview"});
        window->show();
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        // QVERIFY would only return from this helper and let the constructor carry on without the
        // photo, so a failed or short write ends the program.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("could not write %s", qPrintable(path));
    }
    PreviewMeasuring* measuring() const { return page->measuring(); }
    // Null when the current page is no ZoomablePhoto, or when there is none, so callers test the
    // result before asking for its picture.
    ZoomablePhoto* photo() const { return qobject_cast<ZoomablePhoto*>(page->currentPageWidget()); }
};

} // namespace

class TestPreviewMeasuring : public QObject {
    Q_OBJECT
private slots:
    void measuresInThePhotosOwnScale();
    void photoWithoutScaleMeasuresInPixels();
};

void TestPreviewMeasuring::measuresInThePhotosOwnScale() {
    Preview p;
    QVERIFY(QTest::qWaitForWindowExposed(p.window.get()));
    QTRY_VERIFY(p.photo() && p.photo()->hasPicture());
    auto* button = p.page->findChild<ChromeSquareButton*>(QStringLiteral("measureButton"));
    QVERIFY(button && button->isVisible());
    button->click();
    QVERIFY(p.measuring()->isOpen());
    PhotoMeasureTools* tools = p.measuring()->tools();
    QVERIFY(tools->workspace()->isVisible());
    // Full size, although the page shows a smaller decode.
    QCOMPARE(tools->photoSize(), QSize(1200, 800));
    // Nobody has picked a calibration: the scale stored in the photo became the active one when
    // measuring opened.
    QCOMPARE(tools->workspace()->controller()->active()->micrometresPerPixel, 2.5);

    // A line across 400 photo pixels, drawn with the mouse where the photo is shown.
    tools->overlay()->setTool(MeasureTool::line);
    // Read only after the panel is open, so the points below match the photo as it is shown now.
    const MeasureViewMapping m = tools->measureLayer()->mapping();
    const QPoint a = m.sourceToSurface.map(QPointF(100, 400)).toPoint();
    const QPoint b = m.sourceToSurface.map(QPointF(500, 400)).toPoint();
    QTest::mousePress(tools->measureLayer(), Qt::LeftButton, {}, a);
    QTest::mouseMove(tools->measureLayer(), b);
    QTest::mouseRelease(tools->measureLayer(), Qt::LeftButton, {}, b);
    QCOMPARE(tools->overlay()->scene().shapes.size(), 1);
    const double length = *tools->overlay()->scene().shapes.first().length();
    // The two mouse positions are rounded to whole screen pixels, so one screen pixel is allowed
    // for each end, converted to photo pixels. With the photo shown at half size that is 2 / 0.5 =
    // 4 photo pixels.
    QVERIFY2(std::abs(length - 400) <= 1.0 / m.surfacePixelsPerSourcePixel() * 2,
             qPrintable(QString::number(length)));
    // 400 px at 2.5 µm is 1000 µm, which reads in millimetres. Only the unit is compared, as the
    // rounded ends can shift the number.
    QVERIFY(measureLabel(tools->overlay()->scene().shapes.first(), tools->overlay()->scene().scale)
                .endsWith(" mm"));

    // Another page: measuring ends with the photo it was on.
    p.page->pager()->animateToPage(1);
    QTRY_COMPARE(p.page->index(), 1);
    // Neither check waits: measuring must already be closed when the index changes. findChild also
    // finds hidden widgets, so a null result means the workspace is gone and not merely hidden.
    QVERIFY(!p.measuring()->isOpen());
    QVERIFY(!p.page->findChild<QWidget*>(QStringLiteral("measureWorkspace")));
}

void TestPreviewMeasuring::photoWithoutScaleMeasuresInPixels() {
    Preview p;
    QVERIFY(QTest::qWaitForWindowExposed(p.window.get()));
    p.page->pager()->animateToPage(1);
    QTRY_COMPARE(p.page->index(), 1);
    // The index can change before the photo is decoded, so the picture is awaited separately
    // before measuring opens.
    QTRY_VERIFY(p.photo() && p.photo()->hasPicture());
    p.measuring()->setOpen(true);
    QVERIFY(p.measuring()->isOpen());
    // With no scale in the photo there is no active calibration, and the list stays on its first
    // entry.
    QVERIFY(!p.measuring()->tools()->workspace()->controller()->active());
    QCOMPARE(p.measuring()->tools()->workspace()->panel()->calibrationBox()->currentIndex(), 0);
    p.measuring()->setOpen(false);
    QVERIFY(!p.page->findChild<QWidget*>(QStringLiteral("measureWorkspace")));
}

QTEST_MAIN(TestPreviewMeasuring)
#include "tst_preview_measuring.moc"
