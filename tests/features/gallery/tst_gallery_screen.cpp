// ctest-label: ui
#include "core/media/photo_format.h"
#include "features/chrome/chrome_gallery_tabs.h"
#include "features/gallery/gallery_layout.h"
#include "features/gallery/gallery_screen.h"
#include "features/gallery/gallery_tile_loader.h"
#include "features/gallery/media_grid.h"
#include "features/gallery/media_mime_data.h"
#include "features/gallery/media_preview_page.h"
#include "features/shell/page_stack.h"
#include "gallery_test_support.h"
#include "testlib/accessibility_walk.h"
#include "testlib/test_support.h"

#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QTemporaryDir>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// Sets the row a file gets, since the gallery lists the newest first: a photo from minutesAgo(1)
// comes before one from minutesAgo(2).
QDateTime minutesAgo(int minutes) {
    return QDateTime::currentDateTime().addSecs(-60 * minutes);
}

// QVERIFY returns only from this helper. A null widget marks the test as failed and skips the
// click, but the calling test goes on with its next line.
void click(QWidget* widget) {
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

// Exercises the gallery screen on a bare page stack, without the shell, with fake players and a
// fake file reveal. Tests write their files first and then call openGallery, which returns once
// the folder has been listed; files added or removed later show up only after another reload. init
// and cleanup give each test an empty folder and fresh fakes, so no test depends on what an
// earlier one left behind.
class TestGalleryScreen : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    test::CaptureFolder _folder;
    std::shared_ptr<test::FakeFileReveal> _reveal;
    // The factory handed out by deps() keeps a pointer to this object, so it has to outlive the
    // window. It does, being declared before _window and so destroyed after it.
    test::FakePlayers _players;
    std::unique_ptr<PageStack> _window;

    // Call this only after init has set the folder's base, because paths() copies it at that
    // moment.
    GalleryPageDeps deps() {
        GalleryPageDeps d;
        d.capturePaths = _folder.paths();
        d.fileReveal = _reveal;
        d.videoPlayers = _players.factory();
        // The stack here has no shell around it, so the gallery is told that there is no live
        // capture for any widget.
        d.liveCaptureOf = [](const QWidget*) { return nullptr; };
        return d;
    }

    // A window holding a page stack with the gallery pushed over a blank page,
    // shown and listed.
    GalleryScreen* openGallery(bool photosTab = true, QSize size = {720, 760}) {
        _window = std::make_unique<PageStack>();
        _window->resize(size);
        _window->push(new QWidget, {.name = "/"});
        auto* screen = new GalleryScreen(deps(), photosTab);
        _window->push(screen, {.name = "/gallery", .opaque = false});
        _window->show();
        if (!QTest::qWaitForWindowExposed(_window.get()))
            return nullptr;
        // Waits for the next reloaded signal, for at most 5 seconds. A null result therefore means
        // that the window was never exposed or no listing was reported, which is why tests check
        // the pointer before using it.
        QSignalSpy listed(screen, &GalleryScreen::reloaded);
        if (!listed.wait(5000))
            return nullptr;
        return screen;
    }

    // Photos come first and videos second, whichever tab is selected.
    static QStringList labels(GalleryScreen* screen) {
        return {screen->tabs()->photosButton()->label(), screen->tabs()->videosButton()->label()};
    }

private slots:
    void init() {
        QVERIFY(_dir.isValid());
        _folder.base = _dir.path();
        _reveal = std::make_shared<test::FakeFileReveal>();
        _players = {};
    }
    void cleanup() {
        // The window goes first, so that no page is still using the folder while it is being
        // deleted.
        _window.reset();
        // removeRecursively deletes the folder itself along with its contents. _dir lives on for
        // the next test with the same path, so the folder is made again right after.
        QDir(_dir.path()).removeRecursively();
        QDir().mkpath(_dir.path());
    }

    // What assistive technology reads of the gallery: its tabs, its button and
    // every tile by the file's name, each with the role and actions of what it is.
    void accessibilityTree_data() {
        QTest::addColumn<bool>("photosTab");
        QTest::addColumn<QString>("name");
        // The role travels as an int and is cast back to QAccessible::Role for the comparison.
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("presses");
        const int button = QAccessible::Button;
        QTest::newRow("Photos tab") << true << "Photos (2)" << button << true;
        QTest::newRow("Videos tab") << true << "Videos (1)" << button << true;
        QTest::newRow("Open captures folder") << true << "Open captures folder" << button << true;
        // A tile is a list item and offers no press action, unlike the three buttons above. The
        // second photo is looked up, so a tree that exposed only the first tile would fail.
        QTest::newRow("photo tile") << true << "b.jpg" << int(QAccessible::ListItem) << false;
        QTest::newRow("video tile") << false << "c.mp4" << int(QAccessible::ListItem) << false;
    }

    void accessibilityTree() {
        QFETCH(bool, photosTab);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(bool, presses);
        _folder.photo("a.jpg", Qt::red, minutesAgo(1));
        _folder.photo("b.jpg", Qt::green, minutesAgo(2));
        // A single byte is enough here: the video is listed and named by its file, and nothing
        // plays it.
        _folder.write("videos/c.mp4", "x", minutesAgo(3));
        QVERIFY(openGallery(photosTab));
        QCoreApplication::processEvents();
        const std::optional<test::AccessibleNode> node = test::accessibleNamed(_window.get(), name);
        // If the name is missing, the failure message lists the names that were found.
        QVERIFY2(node, qPrintable(test::accessibleNames(_window.get()).join(", ")));
        QCOMPARE(node->role, QAccessible::Role(role));
        QCOMPARE(node->actions.contains(QAccessibleActionInterface::pressAction()), presses);
        // Looks at the whole window and not just at this row's node: nothing that can be pressed
        // may be without a name.
        QCOMPARE(test::unnamedPressables(_window.get()), QStringList{});
    }

    // The expected values follow one rule. At scale 1 the columns are floor((width + 8) / 72),
    // held between 4 and 10, and the tiles share what is left after 24 of padding and a gap of 8
    // between neighbours. For 600 that is 8 columns with 7 gaps, so (600 - 24 - 56) / 8 = 65.
    void columnRule_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("tileWidthPx");
        QTest::newRow("600 wide at scale 1: floor(608 / 72)")
            << 600.0 << 1.0 << 1.0 << 8 << (600 - 24 - 56) / 8.0;
        // The ratio leaves the column count alone and only doubles the pixels: 520 / 4 = 130,
        // twice the 65 of the row above.
        QTest::newRow("device pixels follow the ratio") << 600.0 << 1.0 << 2.0 << 8 << (600 - 24 - 56) / 4.0;
        // floor(128 / 72) would be 1, so the lower limit of 4 applies and the tiles shrink to 18.
        QTest::newRow("narrow keeps four columns") << 120.0 << 1.0 << 1.0 << 4 << (120 - 24 - 24) / 4.0;
        // floor(3008 / 72) would be 41, so the upper limit of 10 applies. Nine gaps take 72, which
        // leaves tiles of 290.4.
        QTest::newRow("wide stops at ten") << 3000.0 << 1.0 << 1.0 << 10 << (3000 - 24 - 72) / 10.0;
        // Scale 2 doubles cell, gap and padding alike: floor(616 / 144) = 4 columns, with 48 of
        // padding and three gaps of 16, giving tiles of 126.
        QTest::newRow("scale widens the cells") << 600.0 << 2.0 << 1.0 << 4 << (600 - 48 - 48) / 4.0;
        // This row and the next stand on either side of a step: 359.9 / 72 is just under 5 and
        // gives four columns, while 360 / 72 is exactly 5.
        QTest::newRow("just below five columns") << 351.9 << 1.0 << 1.0 << 4 << (351.9 - 24 - 24) / 4.0;
        QTest::newRow("exactly five columns") << 352.0 << 1.0 << 1.0 << 5 << (352.0 - 24 - 32) / 5.0;
    }

    void columnRule() {
        QFETCH(double, width);
        QFETCH(double, scale);
        QFETCH(double, dpr);
        QFETCH(int, columns);
        QFETCH(double, tileWidthPx);
        const GalleryGridMetrics m = galleryGridMetrics(width, scale, dpr);
        QCOMPARE(m.columns, columns);
        // The widths are fractions that a double may not hold exactly, such as 351.9, so they are
        // compared within a small tolerance.
        QVERIFY2(std::abs(m.tileWidthPx - tileWidthPx) < 1e-9, qPrintable(QString::number(m.tileWidthPx)));
    }

    // The picture has to cover a square tile, so its shorter side is decoded at the tile width and
    // the returned width follows from the proportions. The result stays between 1 and 4096,
    // whether or not the picture's size is known.
    void tileDecodeWidth_data() {
        QTest::addColumn<int>("imageWidth"); // 0: size unknown
        QTest::addColumn<int>("imageHeight");
        QTest::addColumn<double>("tileWidthPx");
        QTest::addColumn<int>("expected");
        // The height is the shorter side and becomes 150, so the width becomes 150 * 2000 / 1000 =
        // 300.
        QTest::newRow("wide picture decodes wider than the tile") << 2000 << 1000 << 150.0 << 300;
        QTest::newRow("tall picture decodes at the tile width") << 1000 << 2000 << 150.0 << 150;
        // 116 * 1920 / 1080 is 206.2, which gives 206.
        QTest::newRow("camera frame in a 116 px cell") << 1920 << 1080 << 116.0 << 206;
        QTest::newRow("huge tile is capped") << 5000 << 5000 << 5000.0 << 4096;
        QTest::newRow("unknown size: the tile width, rounded") << 0 << 0 << 150.4 << 150;
        // A tile without any width still asks for one pixel, never for zero.
        QTest::newRow("unknown size, empty tile") << 0 << 0 << 0.0 << 1;
        QTest::newRow("unknown size, huge tile") << 0 << 0 << 9000.0 << 4096;
    }

    void tileDecodeWidth() {
        QFETCH(int, imageWidth);
        QFETCH(int, imageHeight);
        QFETCH(double, tileWidthPx);
        QFETCH(int, expected);
        // Only the width decides: 0 stands for a picture whose size could not be read and is
        // passed on as no size at all.
        const std::optional<JpegDimensions> size =
            imageWidth ? std::optional<JpegDimensions>(JpegDimensions{imageWidth, imageHeight})
                       : std::nullopt;
        QCOMPARE(galleryTileDecodeWidth(size, tileWidthPx), expected);
    }

    void tabsShowCountsAndEmptyTexts() {
        for (int i = 0; i < 3; ++i)
            _folder.photo(QString("p%1.jpg").arg(i), Qt::red, minutesAgo(i));
        GalleryScreen* screen = openGallery();
        QVERIFY(screen);
        // Both tabs carry their count from the first listing on, not only the one that is open.
        QCOMPARE(labels(screen), QStringList({"Photos (3)", "Videos (0)"}));
        QVERIFY(screen->tabs()->photosButton()->isSelected());
        QVERIFY(screen->grid()->isVisible());
        QCOMPARE(int(screen->grid()->items().size()), 3);
        QVERIFY(!screen->message()->isVisible());

        click(screen->tabs()->videosButton());
        // Checked without a wait: changing tabs takes effect within the click.
        QVERIFY(!screen->photosTab());
        QVERIFY(screen->tabs()->videosButton()->isSelected());
        QVERIFY(!screen->tabs()->photosButton()->isSelected());
        QVERIFY(!screen->grid()->isVisible());
        QVERIFY(screen->message()->isVisible());
        QCOMPARE(screen->message()->text(), QString("No videos yet."));

        // The tab survives a reload; pressing the current tab changes nothing.
        _folder.write("videos/v.mp4", "x");
        // The spy is set up before reload() so that the signal cannot be missed.
        QSignalSpy listed(screen, &GalleryScreen::reloaded);
        screen->reload();
        QTRY_COMPARE(listed.count(), 1);
        // The video written above is counted only now, after the reload.
        QCOMPARE(labels(screen), QStringList({"Photos (3)", "Videos (1)"}));
        QVERIFY(!screen->photosTab());
        click(screen->tabs()->videosButton());
        QVERIFY(!screen->photosTab());
        QCOMPARE(int(screen->grid()->items().size()), 1);
    }

    void opensOnTheVideosTabWhenAsked() {
        GalleryScreen* screen = openGallery(false);
        QVERIFY(screen);
        QVERIFY(screen->tabs()->videosButton()->isSelected());
        // The test has written nothing, so there is no media at all. That counts as zero items and
        // shows the empty text, not an error.
        QCOMPARE(labels(screen), QStringList({"Photos (0)", "Videos (0)"}));
        QCOMPARE(screen->message()->text(), QString("No videos yet."));
        click(screen->tabs()->photosButton());
        QCOMPARE(screen->message()->text(), QString("No photos yet."));
    }

    void listingErrorReplacesTheGrid() {
        // With a plain file called photos in its place, the photo folder cannot be listed.
        _folder.write("photos", "a file where the folder belongs");
        GalleryScreen* screen = openGallery();
        // A failed listing is reported through reloaded as well, otherwise openGallery would have
        // timed out and returned null.
        QVERIFY(screen);
        QVERIFY(screen->error().has_value());
        QVERIFY(screen->message()->isVisible());
        QCOMPARE(screen->message()->text(), *screen->error());
        // The message names the folder concerned, written with the separators of the platform.
        QVERIFY(screen->message()->text().contains(QDir::toNativeSeparators(_folder.path("photos"))));
        QVERIFY(!screen->grid()->isVisible());
        QVERIFY(!screen->isLoading());
    }

    // Only tiles on screen decode, at the cell's width, and each shows its own
    // picture; scrolling brings the rest.
    void onlyVisibleTilesDecodeAtTheirWidth() {
        // Far more photos than fit on the screen. Photo i is i minutes old, so its row in the grid
        // is also i, and only row 0 is red.
        const int count = 240;
        for (int i = 0; i < count; ++i)
            _folder.photo(QString("p%1.jpg").arg(i, 3, 10, QChar('0')), i == 0 ? Qt::red : Qt::blue,
                          minutesAgo(i), {640, 360});
        GalleryScreen* screen = openGallery(true, {600, 700});
        QVERIFY(screen);
        MediaGrid* grid = screen->grid();
        GalleryTileLoader* loader = screen->tileLoader();
        const auto& items = grid->items();
        QCOMPARE(int(items.size()), count);
        // The view lays the cells out in exactly the rule's columns, row by row.
        const int c = grid->metrics().columns;
        // The grid's own width is used, not the window's 600, since the two need not be equal.
        QCOMPARE(c, galleryGridMetrics(grid->width(), 1.0, 1.0).columns);
        // Tile c - 1 is the last of the first row and tile c the first of the second, so these
        // four checks pin down where the rows break.
        QCOMPARE(grid->tileRect(c - 1).top(), grid->tileRect(0).top());
        QVERIFY(grid->tileRect(c).top() > grid->tileRect(0).top());
        QCOMPARE(grid->tileRect(c).left(), grid->tileRect(0).left());
        QVERIFY(grid->tileRect(c - 1).right() < grid->width());

        std::vector<int> visible;
        for (int row = 0; row < count; ++row) {
            if (grid->isTileVisible(items[size_t(row)].file))
                visible.push_back(row);
        }
        QVERIFY(!visible.empty());
        // Keeps the test meaningful: if most tiles were visible, the limit on decodes below would
        // prove little.
        QVERIFY(int(visible.size()) < count / 2);
        QTRY_VERIFY(std::all_of(visible.begin(), visible.end(),
                                [&](int row) { return !loader->picture(items[size_t(row)]).isNull(); }));
        // One extra row is allowed beyond the tiles counted as visible. Decoding all 240 would go
        // far over the limit.
        QVERIFY2(loader->decodesStarted() <= int(visible.size()) + grid->metrics().columns,
                 qPrintable(QString("%1 decodes for %2 visible tiles")
                                .arg(loader->decodesStarted())
                                .arg(visible.size())));
        const QImage first = loader->picture(items[0]);
        // The height of 360 is the shorter side, so the width is the tile width times 640 / 360; a
        // tile of 90 would give 160.
        QCOMPARE(first.width(),
                 galleryTileDecodeWidth(JpegDimensions{640, 360}, grid->metrics().tileWidthPx));
        // The cache holds the size of the photo in the file, not that of the reduced picture.
        QCOMPARE(loader->sizeCache().value(items[0].file), (JpegDimensions{640, 360}));
        // The last photo is off screen and must not have been decoded yet, so the scrolling below
        // is what brings it in.
        QVERIFY(loader->picture(items.back()).isNull());

        // The newest photo is red, the rest blue: the first cell shows red.
        QTRY_VERIFY(
            test::colorNear(grid->grab().toImage().pixelColor(grid->tileRect(0).center()), Qt::red, 40));
        QVERIFY(test::colorNear(grid->grab().toImage().pixelColor(grid->tileRect(1).center()), Qt::blue, 40));

        grid->view()->scrollToBottom();
        QTRY_VERIFY(!loader->picture(items.back()).isNull());
    }

    void tilesWithoutAPictureKeepTheirIcon() {
        // Cut to 700 bytes, this still begins as a JPEG but lacks most of its data, while the next
        // one is no JPEG from its first byte. Both have to end up without a picture.
        _folder.write("photos/truncated.jpg", test::gradientJpeg(320, 180).left(700), minutesAgo(1));
        _folder.write("photos/not-a-jpeg.jpg", "plain text, not a picture", minutesAgo(2));
        _folder.write("videos/no-thumb.mp4", "x", minutesAgo(3));
        _folder.write("videos/with-thumb.mp4", "x", minutesAgo(4));
        // A thumbnail belongs to the video with the same base name: with-thumb.jpg serves
        // with-thumb.mp4. The other video has none.
        _folder.write("thumbnails/with-thumb.jpg", test::gradientJpeg(320, 180));
        GalleryScreen* screen = openGallery();
        QVERIFY(screen);
        GalleryTileLoader* loader = screen->tileLoader();
        const auto photos = screen->photos();
        QCOMPARE(int(photos.size()), 2);
        // hasNoPicture turns true only after an attempt to load has failed, so it has to be waited
        // for.
        QTRY_VERIFY(loader->hasNoPicture(photos[0]) && loader->hasNoPicture(photos[1]));

        // The video tiles ask for their thumbnails once they are on screen, so the tab is opened
        // before waiting for them.
        click(screen->tabs()->videosButton());
        const auto videos = screen->videos();
        QTRY_VERIFY(loader->hasNoPicture(videos[0]));
        QTRY_VERIFY(!loader->picture(videos[1]).isNull());
        // Having a picture and being marked as without one exclude each other.
        QVERIFY(!loader->hasNoPicture(videos[1]));
    }

    // Lossless photos are photos like the rest: listed, drawn in their tiles,
    // opened in the preview, and dragged out with their picture.
    void pngAndTiffPhotosAreShownAndOpened() {
        // All four quadrants get the same colour, so the centre of a tile or of the preview shows
        // it however the picture is scaled or cropped.
        const QImage red = test::quadrantImage(320, 240, Qt::red, Qt::red, Qt::red, Qt::red);
        const QImage green = test::quadrantImage(320, 240, Qt::green, Qt::green, Qt::green, Qt::green);
        _folder.write("photos/b.png", encodePhoto(red, PhotoOutput{PhotoFormat::png}), minutesAgo(1));
        _folder.write("photos/a.tif", encodePhoto(green, PhotoOutput{PhotoFormat::tiff}), minutesAgo(2));
        GalleryScreen* screen = openGallery();
        QVERIFY(screen);
        QCOMPARE(labels(screen), QStringList({"Photos (2)", "Videos (0)"}));
        MediaGrid* grid = screen->grid();
        const auto photos = screen->photos();
        // Both pictures are waited for first, so a format that cannot be decoded fails here and
        // not in the colour checks.
        QTRY_VERIFY(!screen->tileLoader()->picture(photos[0]).isNull() &&
                    !screen->tileLoader()->picture(photos[1]).isNull());
        QTRY_VERIFY(
            test::colorNear(grid->grab().toImage().pixelColor(grid->tileRect(0).center()), Qt::red, 40));
        QVERIFY(
            test::colorNear(grid->grab().toImage().pixelColor(grid->tileRect(1).center()), Qt::green, 40));

        // Row 0 is the PNG and row 1 the TIFF, by their times. Each pass goes from the gallery to
        // the preview and back, so it has to end with the gallery ready for the next click.
        for (const auto& [row, colour] : {std::pair{0, QColor(Qt::red)}, std::pair{1, QColor(Qt::green)}}) {
            QListView* view = grid->view();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(view->model()->index(row, 0)).center());
            auto* preview = qobject_cast<MediaPreviewPage*>(_window->top());
            QVERIFY(preview);
            QTRY_VERIFY(
                test::colorNear(preview->grab().toImage().pixelColor(preview->rect().center()), colour, 40));
            // The caller owns the returned object; the unique_ptr frees it at the end of the pass.
            std::unique_ptr<QMimeData> dragged(mediaMimeData(photos[size_t(row)]));
            QVERIFY(dragged->hasImage());
            // The drag carries the photo at its full 320 by 240, not the reduced picture of the
            // tile.
            QCOMPARE(qvariant_cast<QImage>(dragged->imageData()).size(), QSize(320, 240));
            QSignalSpy listed(screen, &GalleryScreen::reloaded);
            click(preview->findChild<QWidget*>("closeButton"));
            // Closing the preview lists the folder again. Waiting for that keeps the next pass
            // from clicking on a grid that is being refilled.
            QTRY_COMPARE(listed.count(), 1);
        }
    }

    // Tapping a tile opens the preview on that item; its close lists again.
    void previewOpensOnTheTileAndItsCloseReloads() {
        const QString newest = _folder.photo("b.jpg", Qt::red, minutesAgo(1));
        _folder.photo("a.jpg", Qt::blue, minutesAgo(2));
        GalleryScreen* screen = openGallery();
        QVERIFY(screen);
        QListView* view = screen->grid()->view();
        // Row 1 is a.jpg, the older photo. A row other than the first shows that the preview
        // starts on the tile that was clicked and not simply at the beginning.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(1, 0)).center());
        auto* preview = qobject_cast<MediaPreviewPage*>(_window->top());
        QVERIFY(preview);
        QCOMPARE(preview->index(), 1);
        QCOMPARE(int(preview->items().size()), 2);

        QFile::remove(newest); // another program deletes a file meanwhile
        QSignalSpy listed(screen, &GalleryScreen::reloaded);
        click(preview->findChild<QWidget*>("closeButton"));
        QTRY_COMPARE(listed.count(), 1);
        QCOMPARE(_window->top(), screen);
        // The count drops from 2 to 1 only because closing reads the folder again; the preview
        // itself deleted nothing.
        QCOMPARE(labels(screen), QStringList({"Photos (1)", "Videos (0)"}));
    }

    // The keyboard alone: the grid has the keyboard when the gallery opens, the
    // first tile is current, the arrows move, Enter opens the preview on the
    // current tile, Escape leaves it.
    void theKeyboardOpensATile() {
        _folder.photo("c.jpg", Qt::red, minutesAgo(1));
        _folder.photo("b.jpg", Qt::green, minutesAgo(2));
        _folder.photo("a.jpg", Qt::blue, minutesAgo(3));
        GalleryScreen* screen = openGallery();
        QVERIFY(screen);
        // A widget gets the keyboard focus only in an active window, so hasFocus() could not
        // become true before this.
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        QListView* view = screen->grid()->view();
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(view->currentIndex().row(), 0);
        // The current row goes 0, 1, 2 and back to 1, so both directions are tried and Enter acts
        // on a tile that is neither the first nor the last.
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Left);
        QCOMPARE(view->currentIndex().row(), 1);
        QTest::keyClick(view, Qt::Key_Return);
        auto* preview = qobject_cast<MediaPreviewPage*>(_window->top());
        QVERIFY(preview);
        QCOMPARE(preview->index(), 1);
        // Escape goes to whatever has the focus now, because the keyboard should have moved from
        // the grid to the preview.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(_window->top(), screen);
    }
};

QTEST_MAIN(TestGalleryScreen)
#include "tst_gallery_screen.moc"
