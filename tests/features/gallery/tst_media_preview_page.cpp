// ctest-label: ui
#include "core/media/media_export.h"
#include "features/chrome/chrome_button.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/gallery/gallery_layout.h"
#include "features/gallery/media_preview_page.h"
#include "features/gallery/preview_pager.h"
#include "features/gallery/preview_photo_cache.h"
#include "features/gallery/preview_video_page.h"
#include "features/gallery/reveal_square_button.h"
#include "features/gallery/video_playback_bar.h"
#include "features/gallery/zoomable_photo.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/page_stack.h"
#include "gallery_test_support.h"
#include "testlib/accessibility_walk.h"
#include "testlib/test_support.h"

#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// A larger count gives an older time; photos() uses it to set its files a minute apart, so that
// their order by time is never in doubt.
QDateTime minutesAgo(int minutes) {
    return QDateTime::currentDateTime().addSecs(-60 * minutes);
}

// Delivers the event before returning, so it may live on the stack. A move changes no button and
// therefore carries NoButton as its button, while `buttons` tells what is held at that moment: the
// left button during a press or move, none after the release.
void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A drag as a hand would make it, in steps.
void drag(QWidget* target, QPointF from, QPointF to) {
    sendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Eight equal steps: a drag of 120 pixels moves 15 at a time, and the last move lands exactly
    // on `to` because i / 8.0 reaches 1.
    for (int i = 1; i <= 8; ++i)
        sendMouse(target, QEvent::MouseMove, from + (to - from) * (i / 8.0), Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// One notch is 120 units of angle, Qt's usual wheel step, and all notches arrive in a single
// event. Positive counts zoom in, negative ones zoom out.
void wheel(QWidget* target, QPointF at, int notches) {
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Drives a MediaPreviewPage in a real PageStack window, with fake players and a fake file reveal
// so that a slot decides when a load, a position or a reveal arrives. init() and cleanup() give
// each run fresh files, fakes and a controller. A slot then prepares the fakes, calls open(),
// finds controls by object name and waits with the QTRY macros wherever the page finishes its work
// in the event loop.
class TestMediaPreviewPage : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Has no base until init() points it at _dir.
    test::CaptureFolder _folder;
    std::shared_ptr<test::FakeFileReveal> _reveal;
    // Keeps a guarded pointer to each player it hands out, which turns null once the player is
    // destroyed; that is how a test sees a player being released.
    test::FakePlayers _players;
    // The page reaches this through a raw pointer, so it has to outlive _window. The order of
    // these two members ensures that on destruction, and cleanup() follows the same order.
    std::unique_ptr<LiveCaptureController> _controller;
    std::unique_ptr<PageStack> _window;
    // Guarded because the stack destroys a page after it closes. control() and player() then
    // return null instead of touching a dead page.
    QPointer<MediaPreviewPage> _page;

    MediaLibrary library() const { return MediaLibrary(_folder.paths()); }

    // Writes the files, then reads them back through the library's listing, so the items come in
    // the library's own order; tests compare against this list and not against file names. The hue
    // moves on by 40 degrees per photo, so neighbours differ, and repeats after nine.
    std::vector<MediaItem> photos(int count) {
        for (int i = 0; i < count; ++i)
            _folder.photo(QString("p%1.jpg").arg(i), QColor::fromHsv(i * 40 % 360, 200, 200), minutesAgo(i),
                          {640, 360});
        return test::runTask(library().list(MediaKind::photo));
    }
    // Builds the item by hand instead of listing it, so a slot can put a video at a chosen place
    // in a mixed list.
    MediaItem video(const QString& name, int minutes = 0) {
        return {_folder.write("videos/" + name, "not read by the fake player", minutesAgo(minutes)),
                MediaKind::video, minutesAgo(minutes)};
    }

    // Puts the page above a plain root widget, so that after closing there is still something on
    // the stack and a test can see the top change. Returns null if the window is never exposed,
    // which is why callers wrap the call in QVERIFY. The fakes must be set up before this, since
    // the page may start loading as soon as it opens.
    MediaPreviewPage* open(std::vector<MediaItem> items, int index) {
        GalleryPageDeps deps;
        deps.capturePaths = _folder.paths();
        deps.fileReveal = _reveal;
        deps.videoPlayers = _players.factory();
        // Copies the controller's pointer and ignores the widget, so whoever asks gets the
        // controller of the current run.
        deps.liveCaptureOf = [c = _controller.get()](const QWidget*) { return c; };
        _window = std::make_unique<PageStack>();
        _window->resize(800, 600);
        _window->push(new QWidget, {.name = "/"});
        _page = new MediaPreviewPage(std::move(items), index, library(), deps);
        _window->push(_page, {.name = "/preview"});
        _window->show();
        if (!QTest::qWaitForWindowExposed(_window.get()))
            return nullptr;
        return _page;
    }

    // Searches below the page only. A page already gone and a control that does not exist both
    // give null, so code that dereferences the result relies on the page being open.
    template <typename T = ChromeButton> T* control(const char* name) const {
        return _page ? _page->findChild<T*>(name) : nullptr;
    }
    // A missing control counts as unusable, so !usable() does not tell absent, hidden and disabled
    // apart; tests that need the difference ask the control itself.
    bool usable(const char* name) const {
        auto* button = control(name);
        return button && button->isVisible() && button->isEnabled();
    }
    // Refuses to click what a user could not, so QVERIFY(press(...)) also asserts that the button
    // was available. It returns right after the click, and effects that come later have to be
    // waited for by the caller.
    bool press(const char* name) const {
        if (!usable(name))
            return false;
        auto* button = control(name);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
    }
    // No bar reads the same as an empty message, so a test for silence needs no case of its own.
    QString snack() const {
        ChromeSnackBar* bar = ChromeSnackBar::of(_window.get(), false);
        return bar ? bar->message() : QString();
    }
    // The cast holds because open() gives the page the fake factory and no other. The result is
    // null until a load has finished.
    test::FakeVideoPlayer* player() const {
        return _page ? static_cast<test::FakeVideoPlayer*>(_page->video()) : nullptr;
    }

    // Opens on a loaded video and starts it with the big Play button.
    bool playVideo() {
        if (!open({video("a.mp4")}, 0))
            return false;
        // Loading ends in the event loop, so both the player and its button are waited for before
        // the press.
        if (!QTest::qWaitFor([&] { return player() && usable("playButton"); }))
            return false;
        // The order matters: player() is dereferenced only after the press succeeded. True means
        // playback mode with a running player, the state the playback slots start from.
        return press("playButton") && _page->playbackMode() && player()->playing;
    }

private slots:
    // Qt Test runs this before each test function and again for each data row. Assigning fresh
    // players also drops script settings such as holdLoad or loadError, which would otherwise
    // carry over into the next run.
    void init() {
        QVERIFY(_dir.isValid());
        _folder.base = _dir.path();
        _reveal = std::make_shared<test::FakeFileReveal>();
        _players = {};
        _controller = std::make_unique<LiveCaptureController>();
    }
    void cleanup() {
        // The window goes before the controller because its page still holds a pointer to it.
        _window.reset();
        _controller.reset();
        // _dir lives as long as the test object, so it is emptied and made again here; files left
        // behind would turn up in the next run's listing.
        QDir(_dir.path()).removeRecursively();
        QDir().mkpath(_dir.path());
    }

    // Time is cut, not rounded: 999 ms still reads 0:00 and 3'599'999 ms reads 59:59. Minutes get
    // a leading zero only behind hours: 3725 s is 1 h, 2 min and 5 s, so 1:02:05, while 65 s is
    // 1:05.
    void formatPlaybackTime_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0:00";
        QTest::newRow("below a second") << qint64(999) << "0:00";
        QTest::newRow("59 s") << qint64(59'000) << "0:59";
        QTest::newRow("65 s: minutes unpadded") << qint64(65'000) << "1:05";
        QTest::newRow("just below an hour") << qint64(3'599'999) << "59:59";
        QTest::newRow("one hour") << qint64(3'600'000) << "1:00:00";
        QTest::newRow("3725 s") << qint64(3'725'000) << "1:02:05";
        QTest::newRow("ten hours") << qint64(36'000'000) << "10:00:00";
        QTest::newRow("negative counts as zero") << qint64(-5'000) << "0:00";
    }

    void formatPlaybackTime() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        // The namespace is needed because the plain name would find this slot, which takes no
        // arguments. The two slots below do the same.
        QCOMPARE(ivro::formatPlaybackTime(std::chrono::milliseconds(ms)), text);
    }

    // The aspect is width over height. For 16:9 the width decides: 400 / (16 / 9) = 225, which
    // fits under 300. For 0.5 the full width would need a height of 800, so the height decides and
    // the width becomes 300 * 0.5 = 150.
    void fittedVideoSize_data() {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("wide video in a 4:3 box") << QSizeF(400, 300) << 16.0 / 9 << QSizeF(400, 225);
        QTest::newRow("tall video") << QSizeF(400, 300) << 0.5 << QSizeF(150, 300);
        QTest::newRow("same aspect") << QSizeF(400, 300) << 4.0 / 3 << QSizeF(400, 300);
        // From here on there is nothing to fit: a box without area, or an aspect that is zero,
        // infinite or not a number, has to give an empty size and not pass a useless number on to
        // the layout.
        QTest::newRow("empty box") << QSizeF(0, 300) << 1.0 << QSizeF(0, 0);
        QTest::newRow("negative box") << QSizeF(400, -1) << 1.0 << QSizeF(0, 0);
        QTest::newRow("unknown aspect") << QSizeF(400, 300) << 0.0 << QSizeF(0, 0);
        QTest::newRow("not a number") << QSizeF(400, 300) << std::nan("") << QSizeF(0, 0);
        QTest::newRow("infinite") << QSizeF(400, 300) << HUGE_VAL << QSizeF(0, 0);
    }

    void fittedVideoSize() {
        QFETCH(QSizeF, box);
        QFETCH(double, aspect);
        QFETCH(QSizeF, expected);
        // QSizeF compares with a tolerance, so the rounding in 16.0 / 9 does not matter.
        QCOMPARE(ivro::fittedVideoSize(box, aspect), expected);
    }

    // The width is twice the window's longer side times the pixel ratio: 1280 * 2 * 1 = 2560, and
    // for the portrait window 500 * 2 * 1.25 = 1250. At ratio 2 the first window would need 5120
    // and is held at 4096. An empty window gives 1, so the width is never zero.
    void previewPhotoCacheWidth_data() {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("expected");
        QTest::newRow("1280 x 720") << QSizeF(1280, 720) << 1.0 << 2560;
        QTest::newRow("portrait, 1.25") << QSizeF(300, 500) << 1.25 << 1250;
        QTest::newRow("capped") << QSizeF(1280, 720) << 2.0 << 4096;
        QTest::newRow("no window yet") << QSizeF(0, 0) << 1.0 << 1;
    }

    void previewPhotoCacheWidth() {
        QFETCH(QSizeF, window);
        QFETCH(double, dpr);
        QFETCH(int, expected);
        QCOMPARE(ivro::previewPhotoCacheWidth(window, dpr), expected);
    }

    void pagingStopsAtTheEnds() {
        QVERIFY(open(photos(3), 2));
        QCOMPARE(_page->index(), 2);
        QVERIFY(!usable("nextButton"));
        QVERIFY(usable("previousButton"));
        QTest::keyClick(_page, Qt::Key_Right);
        // A refused turn gives no signal to wait for, so the test leaves a turn enough time to
        // happen and then checks that it did not.
        test::spinFor(300ms);
        QCOMPARE(_page->index(), 2);

        QTest::keyClick(_page, Qt::Key_Left);
        QTRY_COMPARE(_page->index(), 1);
        // The index can be reached while the pages are still moving; waiting for the turn to end
        // lets the click meet a page at rest.
        QTRY_VERIFY(!_page->pager()->isTurning());
        QVERIFY(press("previousButton"));
        QTRY_COMPARE(_page->index(), 0);
        QTRY_VERIFY(!usable("previousButton"));
        QVERIFY(usable("nextButton"));
        // Held down: the repeats go on turning pages, from wherever the turn is.
        QTest::keyPress(_page, Qt::Key_Right);
        QTRY_COMPARE(_page->index(), 1);
        // The final true marks the event as an auto-repeat, which is what a held key sends after
        // its first press.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(_page, &repeat);
        QTRY_COMPARE(_page->index(), 2);
        // The position is fractional during a turn, so this checks that the pager comes to rest
        // exactly on the last page.
        QTRY_COMPARE(_page->pager()->position(), 2.0);
    }

    // Opened at index 1 of four, the page has neighbours 0 and 2. These three are decoded without
    // being asked for, and photo 3 is left alone.
    void photosDecodeAtThePreviewWidthWithTheirNeighbours() {
        QVERIFY(open(photos(4), 1));
        auto* cache = _page->findChild<PreviewPhotoCache*>();
        QVERIFY(cache);
        const auto& items = _page->items();
        const int width = _page->photoDecodeWidth();
        QCOMPARE(width, 1600); // 800 x 600 window, twice its longest side
        // The cache gives a null image until a decode has ended, so one condition waits for all
        // three.
        QTRY_VERIFY(!cache->image(items[0].file, width).isNull() &&
                    !cache->image(items[1].file, width).isNull() &&
                    !cache->image(items[2].file, width).isNull());
        QCOMPARE(cache->decodesStarted(), 3); // the one beyond the neighbours waits
        auto* photo = qobject_cast<ZoomablePhoto*>(_page->currentPageWidget());
        QVERIFY(photo);
        QTRY_VERIFY(photo->hasPicture());
        // Never wider than the photo itself; fitted whole into the page.
        QCOMPARE(photo->pictureRect().size().toSize(), QSize(800, 450));
    }

    void zoomStaysWithinOneAndFourAndPansOnlyWhileZoomed() {
        QVERIFY(open(photos(2), 0));
        auto* photo = qobject_cast<ZoomablePhoto*>(_page->currentPageWidget());
        QVERIFY(photo);
        QTRY_VERIFY(photo->hasPicture());
        const QPointF centre = QRectF(photo->rect()).center();

        // Twenty notches go well past the limit on purpose, so the result shows the clamp and does
        // not depend on the size of one step.
        wheel(photo, centre, 20);
        QCOMPARE(photo->zoom(), ZoomablePhoto::maxZoom);
        const QRectF zoomed = photo->pictureRect();
        drag(photo, centre, centre + QPointF(120, 0));
        QCOMPARE(_page->index(), 0); // a pan, not a page turn
        // The picture follows the hand: a drag to the right moves its left edge to the right.
        QVERIFY(photo->pictureRect().left() > zoomed.left());

        // Twice as many notches back as forward, so the zoom would fall below 1 if it were not
        // held there.
        wheel(photo, centre, -40);
        QCOMPARE(photo->zoom(), 1.0);
        QVERIFY(!photo->isZoomed());
        // At zoom 1 the photo no longer keeps the gesture, and a sideways drag turns the page; to
        // the left means to the next one.
        drag(photo, centre, centre - QPointF(300, 0));
        QTRY_COMPARE(_page->index(), 1);
    }

    // Up or down drags the item out of the program; sideways still turns pages.
    void aVerticalDragTakesThePhotoOut() {
        QVERIFY(open(photos(2), 0));
        auto* photo = qobject_cast<ZoomablePhoto*>(_page->currentPageWidget());
        QVERIFY(photo);
        QTRY_VERIFY(photo->hasPicture());
        QSignalSpy out(_page->pager(), &PreviewPager::dragOutStarted);
        const QPointF centre = QRectF(photo->rect()).center();
        // 10 pixels across against 120 up makes this a vertical drag. The one below, 300 across
        // against 20 up, is not perfectly level either, yet has to count as sideways.
        drag(photo, centre, centre + QPointF(10, -120));
        QCOMPARE(out.count(), 1);
        QCOMPARE(_page->index(), 0);
        drag(photo, centre, centre - QPointF(300, 20));
        QTRY_COMPARE(_page->index(), 1);
        // Still one: turning the page did not start a second drag out.
        QCOMPARE(out.count(), 1);
    }

    void undecodablePhotoShowsABrokenPicture() {
        // Only the first 900 bytes of a JPEG, so the file begins like a picture and the failure
        // comes from its missing rest.
        std::vector<MediaItem> items{{_folder.write("photos/cut.jpg", test::gradientJpeg(640, 360).left(900)),
                                      MediaKind::photo, minutesAgo(0)}};
        QVERIFY(open(items, 0));
        auto* photo = qobject_cast<ZoomablePhoto*>(_page->currentPageWidget());
        QVERIFY(photo);
        QTRY_VERIFY(photo->isBroken());
        QVERIFY(!photo->hasPicture());
        // A photo that cannot be shown must still be removable from here.
        QVERIFY(usable("deleteButton"));
    }

    // The index stays where it was unless that place no longer exists. Of three items, deleting
    // index 1 keeps index 1, where old item 2 now sits; deleting index 2 leaves places 0 and 1, so
    // the index drops to 1.
    void deleteFollowsTheIndexRules_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("indexAfter"); // -1: the page closes
        QTest::addColumn<int>("shownAfter"); // position in the old list of the item shown after
        QTest::newRow("only item closes the page") << 1 << 0 << -1 << -1;
        QTest::newRow("last item shows the one before") << 3 << 2 << 1 << 1;
        QTest::newRow("middle item: the next takes its place") << 3 << 1 << 1 << 2;
        QTest::newRow("first item") << 3 << 0 << 0 << 1;
    }

    // Ctrl+C copies what a drag of the item carries; Delete asks first, as the
    // Delete button does.
    void ctrlCCopiesAndDeleteAsks() {
        const std::vector<MediaItem> items = photos(2);
        QVERIFY(open(items, 1));
        _page->setFocus();
        QTest::keyClick(_page, Qt::Key_C, Qt::ControlModifier);
        // The clipboard keeps ownership of this object, so unlike the result of mediaMimeData() it
        // must not be deleted here.
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(copied->urls(), QList<QUrl>{QUrl::fromLocalFile(items[1].file)});
        // The picture has the size of the photo itself, not the 800 x 450 at which the page shows
        // it.
        QCOMPARE(qvariant_cast<QImage>(copied->imageData()).size(), QSize(640, 360));
        QCOMPARE(snack(), QString("Copied"));

        QTest::keyClick(_page, Qt::Key_Delete);
        // The question does not block: the key click returns with it open, so the test can find it
        // and answer it.
        auto* dialog = test::openDeleteDialog(_page);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->informativeText(), items[1].name());
        dialog->findChild<QAbstractButton*>("cancelDelete")->click();
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(QFileInfo::exists(items[1].file));
    }

    void deleteFollowsTheIndexRules() {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(int, indexAfter);
        QFETCH(int, shownAfter);
        // The page gets its own copy of this list, so the positions here stay those from before
        // the deletion, which is what shownAfter refers to.
        const std::vector<MediaItem> items = photos(count);
        QVERIFY(open(items, index));
        QSignalSpy closing(_page, &MediaPreviewPage::closeRequested);

        QVERIFY(press("deleteButton"));
        auto* dialog = test::openDeleteDialog(_page);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Delete this file?"));
        QCOMPARE(dialog->informativeText(), items[size_t(index)].name());
        dialog->findChild<QAbstractButton*>("confirmDelete")->click();

        // The deletion may end after the click has returned, so the checks below start only once
        // the file is gone.
        QTRY_VERIFY(!QFileInfo::exists(items[size_t(index)].file));
        QCOMPARE(snack(), QString("Deleted"));
        if (indexAfter < 0) {
            QTRY_COMPARE(closing.count(), 1);
            // The branch ends after this because the stack destroys a closed page, and the checks
            // below dereference _page.
            QTRY_VERIFY(_window->top() != _page);
            return;
        }
        QCOMPARE(closing.count(), 0);
        QCOMPARE(int(_page->items().size()), count - 1);
        QCOMPARE(_page->index(), indexAfter);
        QCOMPARE(_page->items()[size_t(_page->index())].file, items[size_t(shownAfter)].file);
        // The widget on show has to follow the list as well; a right index over the old photo
        // would pass the checks above.
        auto* photo = qobject_cast<ZoomablePhoto*>(_page->currentPageWidget());
        QVERIFY(photo);
        QCOMPARE(photo->file(), items[size_t(shownAfter)].file);
    }

    void cancelledDeleteKeepsTheFile() {
        const auto items = photos(2);
        QVERIFY(open(items, 0));
        QVERIFY(press("deleteButton"));
        auto* dialog = test::openDeleteDialog(_page);
        QVERIFY(dialog);
        dialog->findChild<QAbstractButton*>("cancelDelete")->click();
        // When cancelling works there is nothing to wait for, so a deletion started by mistake
        // gets a moment to show itself.
        test::spinFor(50ms);
        QVERIFY(QFileInfo::exists(items[0].file));
        QCOMPARE(int(_page->items().size()), 2);
        QVERIFY(snack().isEmpty());
    }

    void deleteQuestionAnswersToItsKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Enter deletes") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter deletes") << int(Qt::Key_Enter) << true;
        QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << false;
    }

    void deleteQuestionAnswersToItsKeys() {
        QFETCH(int, key);
        QFETCH(bool, deleted);
        const auto items = photos(2);
        QVERIFY(open(items, 0));
        // Keyboard focus exists only in an active window; without this the focus checks below
        // would have no focus widget to look at.
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        QVERIFY(press("deleteButton"));
        auto* dialog = test::openDeleteDialog(_page);
        QVERIFY(dialog);
        // Drawn over the page, in its window, not as a window of its own.
        QVERIFY(!dialog->isWindow());
        // The geometry is relative to the parent, so this equality means that the question covers
        // the page from corner to corner, controls included.
        QCOMPARE(dialog->geometry(), _page->rect());
        QTRY_VERIFY(dialog->hasFocus());
        // Tab stays on the question's two buttons.
        for (int i = 0; i < 3; ++i) {
            // Three Tabs against two buttons go past the last one, where the focus would escape to
            // the page if it did not come round.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        }
        // Tabbing has left the focus on a button; this restores the state in which the question
        // opened before its own keys are tried.
        dialog->setFocus();
        // The page's own keys do not reach it while the question covers it.
        QTest::keyClick(dialog, Qt::Key_C, Qt::ControlModifier);
        // A copy would have announced itself with "Copied", so silence shows that the shortcut did
        // not get through.
        QVERIFY(snack().isEmpty());
        QTest::keyClick(dialog, Qt::Key(key));
        if (deleted) {
            QTRY_VERIFY(!QFileInfo::exists(items[0].file));
            QTRY_COMPARE(int(_page->items().size()), 1);
        } else {
            test::spinFor(50ms);
            QVERIFY(QFileInfo::exists(items[0].file));
            QCOMPARE(int(_page->items().size()), 2);
        }
        // Either answer has to remove the question from the page, not just hide it, and the
        // removal may come later from the event loop.
        QTRY_VERIFY(_page->findChildren<DeleteConfirmation*>().isEmpty());
    }

    // What assistive technology reads of the preview page: every control has a
    // name and the role and actions of what it is; the playback slider tells
    // where the video is.
    void accessibilityTree_data() {
        // `screen` names the state to bring about before the look-up, `presses` tells whether the
        // element has to offer the press action, and an empty `value` means that the value is not
        // compared.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("presses");
        QTest::addColumn<QString>("value");
        const int button = QAccessible::Button;
        QTest::newRow("photo: Previous") << "photo"
                                         << "Previous" << button << true << "";
        QTest::newRow("photo: Next") << "photo"
                                     << "Next" << button << true << "";
        QTest::newRow("photo: Show in folder") << "photo"
                                               << "Show in folder" << button << true << "";
        QTest::newRow("photo: Delete") << "photo"
                                       << "Delete" << button << true << "";
        QTest::newRow("photo: Close") << "photo"
                                      << "Close" << button << true << "";
        QTest::newRow("video: Play") << "video"
                                     << "Play" << button << true << "";
        QTest::newRow("playback: Pause") << "playback"
                                         << "Pause" << button << true << "";
        QTest::newRow("playback: Stop") << "playback"
                                        << "Stop" << button << true << "";
        // The value is in milliseconds, as the slot moves the player to 1500 ms before it reads
        // the slider.
        QTest::newRow("playback: slider")
            << "playback"
            << "Playback position" << int(QAccessible::Slider) << false << "1500";
        QTest::newRow("delete question") << "delete question"
                                         << "Delete this file?" << int(QAccessible::Dialog) << false << "";
        QTest::newRow("delete question: Cancel") << "delete question"
                                                 << "Cancel" << button << true << "";
        QTest::newRow("delete question: Delete") << "delete question"
                                                 << "Delete" << button << true << "";
    }

    void accessibilityTree() {
        QFETCH(QString, screen);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(bool, presses);
        QFETCH(QString, value);
        if (screen == QLatin1String("photo") || screen == QLatin1String("delete question")) {
            QVERIFY(open(photos(3), 1));
            if (screen == QLatin1String("delete question")) {
                QVERIFY(press("deleteButton"));
                QVERIFY(test::openDeleteDialog(_page));
            }
        } else if (screen == QLatin1String("video")) {
            QVERIFY(open({video("a.mp4")}, 0));
            QTRY_VERIFY(player() && usable("playButton"));
        } else {
            // Any other screen name means playback.
            QVERIFY(playVideo());
            player()->advanceTo(1500ms);
        }
        // Lets pending updates reach the widgets before the tree is read.
        QCoreApplication::processEvents();
        QWidget* root = _window.get();
        // The page has a Delete button of its own, so the look-up starts at the question to find
        // the right one.
        if (screen == QLatin1String("delete question"))
            root = _page->findChild<DeleteConfirmation*>();
        const std::optional<test::AccessibleNode> node = test::accessibleNamed(root, name);
        QVERIFY2(node, qPrintable(name));
        QCOMPARE(node->role, QAccessible::Role(role));
        QCOMPARE(node->actions.contains(QAccessibleActionInterface::pressAction()), presses);
        if (!value.isEmpty())
            QCOMPARE(node->value, value);
        // Each row also walks the rest of its screen, so a button added without a name fails here
        // even though the table does not list it.
        QCOMPARE(test::unnamedPressables(root), QStringList{});
    }

    void videoAtItsEndReturnsToTheStartPausedInPlayback_data() {
        QTest::addColumn<int>("ending");
        QTest::newRow("player reports completion") << 0;
        QTest::newRow("playing within 100 ms of the end") << 1;
        QTest::newRow("position reaches the duration") << 2;
    }

    void videoAtItsEndReturnsToTheStartPausedInPlayback() {
        QFETCH(int, ending);
        QVERIFY(playVideo());
        test::FakeVideoPlayer* p = player();
        QVERIFY(usable("playPauseButton"));
        QCOMPARE(control("playPauseButton")->toolTip(), QString("Pause"));
        QVERIFY(usable("stopButton"));
        // Playback mode takes the browsing controls away and leaves those of the video.
        QVERIFY(!control("revealButton")->isVisible());
        QVERIFY(!control("deleteButton")->isVisible());
        QVERIFY(!control("previousButton")->isVisible());
        QVERIFY(!control("playButton")->isVisible());
        auto* videoPage = qobject_cast<PreviewVideoPage*>(_page->currentPageWidget());
        QVERIFY(videoPage && videoPage->playbackBar()->isVisible());

        // The player's own report, a position 80 ms before the end and the exact duration are
        // three separate ways to finish. The second lies inside the 100 ms margin, so it must
        // count as the end without any report of completion.
        if (ending == 0)
            p->runToEnd();
        else if (ending == 1)
            p->advanceTo(p->script.duration - 80ms);
        else
            p->advanceTo(p->script.duration);
        // The recorded call shows that the page rewound the player; the position alone could also
        // be zero because the player had reset itself.
        QTRY_VERIFY(!p->playing && p->at == 0ms && p->calls.contains("seek 0"));
        QTRY_COMPARE(control("playPauseButton")->toolTip(), QString("Play"));
        QVERIFY(_page->playbackMode());
        QCOMPARE(videoPage->playbackBar()->positionText(), QString("0:00"));
        QCOMPARE(videoPage->playbackBar()->durationText(), QString("0:03"));

        // Play again starts from the beginning and runs.
        QVERIFY(press("playPauseButton"));
        // Checked without waiting, so the press has to start the player before it returns.
        QVERIFY(p->playing);
        QCOMPARE(control("playPauseButton")->toolTip(), QString("Pause"));
    }

    void closeLeavesPlaybackFirstThenClosesThePage() {
        QVERIFY(playVideo());
        QSignalSpy closing(_page, &MediaPreviewPage::closeRequested);
        // The first press only leaves playback: the player halts, the browsing controls return and
        // no close is requested. The second press, below, closes the page.
        QVERIFY(press("closeButton"));
        QVERIFY(!_page->playbackMode());
        QVERIFY(!player()->playing);
        QCOMPARE(closing.count(), 0);
        QVERIFY(usable("revealButton"));
        QVERIFY(usable("deleteButton"));
        QVERIFY(usable("playButton"));
        QVERIFY(press("closeButton"));
        QCOMPARE(closing.count(), 1);
        // The signal is only a request; the stack takes the page away afterwards, so this part is
        // waited for.
        QTRY_VERIFY(_window->top() != _page);
    }

    void stopReturnsToTheStartAndTapsToggle() {
        QVERIFY(playVideo());
        test::FakeVideoPlayer* p = player();
        p->advanceTo(1500ms);
        QVERIFY(press("stopButton"));
        QTRY_COMPARE(control("playPauseButton")->toolTip(), QString("Play"));
        // The player stood at 1500 ms, so zero means that Stop rewound it and did not merely
        // pause.
        QCOMPARE(p->at, 0ms);
        QVERIFY(_page->playbackMode());

        // A tap on the video area (away from the controls) plays, a second pauses.
        PreviewPager* pager = _page->pager();
        const QPoint spot(pager->width() / 4, pager->height() / 3);
        QTest::mouseClick(pager, Qt::LeftButton, {}, spot);
        QVERIFY(p->playing);
        QTest::mouseClick(pager, Qt::LeftButton, {}, spot);
        QVERIFY(!p->playing);
        QVERIFY(_page->playbackMode());
    }

    void playbackBarSeeksWhereTheDragEnds() {
        QVERIFY(playVideo());
        test::FakeVideoPlayer* p = player();
        auto* videoPage = qobject_cast<PreviewVideoPage*>(_page->currentPageWidget());
        VideoPlaybackBar* bar = videoPage->playbackBar();
        QVERIFY(bar->slider()->isEnabled());
        // The slider counts milliseconds, so its maximum is the 3 s of the fake video.
        QCOMPARE(bar->slider()->maximum(), 3000);
        // Moving the handle through these calls makes the slider report a press and a move as it
        // does for a hand; setting the value alone would not count as dragging.
        bar->slider()->setSliderDown(true);
        bar->slider()->setSliderPosition(2100);
        QVERIFY(bar->isDragging());
        p->advanceTo(400ms); // the player moves on; the bar keeps the dragged time
        QCOMPARE(bar->positionText(), QString("0:02"));
        // Letting go ends the drag and seeks to the last dragged position.
        bar->slider()->setSliderDown(false);
        QVERIFY(p->calls.contains("seek 2100"));
        QVERIFY(!bar->isDragging());
        // The bar stays at the target and does not fall back to the 400 ms that the player
        // reported during the drag.
        QCOMPARE(bar->slider()->value(), 2100);
    }

    // A click on the track seeks to where it lands; the keys step the video.
    void playbackBarTrackClickSeeks() {
        QVERIFY(playVideo());
        test::FakeVideoPlayer* p = player();
        auto* videoPage = qobject_cast<PreviewVideoPage*>(_page->currentPageWidget());
        QSlider* slider = videoPage->playbackBar()->slider();
        // Three quarters of 3000 ms is 2250. The limits below leave room on both sides, since the
        // handle and the margins of the style shift where a click lands.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, slider->height() / 2));
        QStringList seeks = p->calls.filter(QStringLiteral("seek "));
        QVERIFY(!seeks.isEmpty());
        // Skips the five characters of "seek " to get at the milliseconds.
        const int target = seeks.last().mid(5).toInt();
        QVERIFY2(target > 1900 && target < 2600, qPrintable(seeks.last()));
        QCOMPARE(slider->value(), target);
        QVERIFY(!videoPage->playbackBar()->isDragging());

        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Left);
        // The key steps back one second from where the click landed, for example from 2250 to
        // 1250.
        QCOMPARE(p->calls.filter(QStringLiteral("seek ")).last(),
                 QStringLiteral("seek %1").arg(target - 1000));
    }

    void playbackBarWithoutDuration() {
        VideoPlaybackBar bar;
        // A position without a duration cannot be placed, so the bar shows 0:00 and not 0:05. The
        // slider is disabled, and its maximum of 1 keeps its range from being empty.
        bar.showTime(5s, 0ms);
        QVERIFY(!bar.slider()->isEnabled());
        QCOMPARE(bar.slider()->maximum(), 1);
        QCOMPARE(bar.slider()->value(), 0);
        QCOMPARE(bar.positionText(), QString("0:00"));
        bar.showTime(70s, 65s); // past the end is shown as the end
        QCOMPARE(bar.positionText(), QString("1:05"));
        QCOMPARE(bar.durationText(), QString("1:05"));
        QVERIFY(bar.slider()->isEnabled());
    }

    void staleVideoLoadIsDropped() {
        // Loads now stay pending until releaseLoad(), so the test can finish them after the page
        // has moved on.
        _players.script.holdLoad = true;
        std::vector<MediaItem> items{video("a.mp4", 1)};
        const auto more = photos(1);
        // The photo comes after the video, so Next leaves the video while it is still loading.
        items.insert(items.end(), more.begin(), more.end());
        QVERIFY(open(items, 0));
        QCOMPARE(int(_players.made.size()), 1);
        QVERIFY(press("nextButton"));
        QTRY_COMPARE(_page->index(), 1);
        QTRY_VERIFY(!_page->pager()->isTurning());
        QVERIFY(press("previousButton"));
        QTRY_COMPARE(_page->index(), 0);
        // Coming back asks for a second player; the load still pending from the first visit is not
        // taken up again.
        QCOMPARE(int(_players.made.size()), 2);

        auto* first = static_cast<test::FakeVideoPlayer*>(_players.made[0].data());
        first->releaseLoad();
        // `first` is a raw pointer and dangles once the player is released, so from here on only
        // the guarded pointer is asked.
        QTRY_VERIFY(_players.made[0].isNull()); // released, never shown
        QVERIFY(!_page->video());
        // Only the load that belongs to the present visit may deliver a player to the page.
        _players.last()->releaseLoad();
        QTRY_COMPARE(_page->video(), _players.made[1].data());
        QCOMPARE(_players.alive(), 1);
    }

    void unplayableVideoShowsItsErrorAndThePageStaysUsable() {
        _players.script.loadError = "Stream contains no data.";
        std::vector<MediaItem> items{video("empty.mp4", 1)};
        const auto more = photos(1);
        items.insert(items.end(), more.begin(), more.end());
        QVERIFY(open(items, 0));
        QTRY_COMPARE(_page->videoError().value_or(QString()),
                     QString("Could not play this video: Stream contains no data."));
        auto* videoPage = qobject_cast<PreviewVideoPage*>(_page->currentPageWidget());
        QVERIFY(videoPage);
        QTRY_VERIFY(videoPage->errorLabel()->isVisible());
        QCOMPARE(videoPage->errorLabel()->text(), *_page->videoError());
        QVERIFY(!control("playButton")->isVisible());
        // A failed load must not trap the user: the item can still be deleted, left or closed.
        QVERIFY(usable("deleteButton") && usable("closeButton") && usable("nextButton"));
        QVERIFY(press("nextButton"));
        QTRY_COMPARE(_page->index(), 1);
        // The error belongs to the video and has to go when another item is shown.
        QVERIFY(!_page->videoError());
    }

    void revealShowsItsProgressThenTheMessage() {
        const auto items = photos(1);
        QVERIFY(open(items, 0));
        // Keeps the reveal unfinished until release(), so the state in between can be looked at.
        _reveal->hold = true;
        QVERIFY(press("revealButton"));
        auto* reveal = control<RevealSquareButton>("revealButton");
        QVERIFY(reveal->isBusy());
        QVERIFY(_page->isExporting());
        // Closing is held back as well, so the page cannot go away while the reveal is still
        // running.
        QVERIFY(!usable("revealButton") && !usable("deleteButton") && !usable("closeButton"));
        QCOMPARE(_reveal->revealed, QStringList{items[0].file});
        _reveal->release();
        QTRY_VERIFY(!_page->isExporting());
        QCOMPARE(snack(), MediaExport::revealedMessage());
        QVERIFY(!reveal->isBusy());
        QCOMPARE(reveal->toolTip(), MediaExport::revealTooltip());

        // Now the reveal ends without release(), and it fails; its text has to reach the user
        // unchanged, and the page has to become usable again.
        _reveal->hold = false;
        _reveal->failure = "Could not start explorer.exe: not found";
        QVERIFY(press("revealButton"));
        QTRY_COMPARE(snack(), _reveal->failure);
        QVERIFY(usable("closeButton"));
    }

    void registersWithTheShellWhileOpen() {
        QVERIFY(open(photos(1), 0));
        QVERIFY(_controller->mediaPreviewOpen());
        QVERIFY(press("closeButton"));
        // The page is destroyed only some time after the press, so the guarded pointer tells when
        // it is really gone.
        QTRY_VERIFY(_page.isNull());
        // Without this the shell would go on treating a preview as open after the page has gone.
        QVERIFY(!_controller->mediaPreviewOpen());
    }

    void emptyListShowsNothing() {
        // Index 3 lies outside the empty list; the page has to settle on 0 and show no item
        // widget.
        QVERIFY(open({}, 3));
        QVERIFY(!_page->findChild<QWidget*>("bottomRow")->isVisible());
        QVERIFY(!control("previousButton")->isVisible());
        QVERIFY(!control("nextButton")->isVisible());
        QVERIFY(!_page->currentPageWidget());
        QCOMPARE(_page->index(), 0);
    }
};

QTEST_MAIN(TestMediaPreviewPage)
#include "tst_media_preview_page.moc"
