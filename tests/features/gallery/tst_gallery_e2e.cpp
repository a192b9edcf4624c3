// ctest-label: ui
// The gallery end to end through the real widgets: the shell's Gallery button,
// the listing, the preview page and a real MP4 written by our encoder, played by
// the platform's player.
#include "core/media/rgba_mp4_encoder.h"
#include "core/platform/binary_messenger.h"
#include "features/chrome/chrome_button.h"
#include "features/chrome/chrome_gallery_tabs.h"
#include "features/gallery/gallery_page.h"
#include "features/gallery/gallery_screen.h"
#include "features/gallery/media_grid.h"
#include "features/gallery/media_preview_page.h"
#include "features/gallery/preview_video_page.h"
#include "features/gallery/video_playback_bar.h"
#include "features/shell/app_shell.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/page_stack.h"
#include "gallery_test_support.h"
#include "rgba_h264_encoder_service.h"
#include "testlib/test_support.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// Larger arguments give older files: minutesAgo(5) is 300 seconds before now and minutesAgo(3) is
// 180. The clock is read afresh on each call, but gaps of whole minutes outweigh the moments
// between calls, so the order by time is fixed.
QDateTime minutesAgo(int minutes) {
    return QDateTime::currentDateTime().addSecs(-60 * minutes);
}

// One second of a moving bar, 14 frames, through the host's encoder service.
void writeVideo(const QString& path) {
    // The messenger is declared first and so destroyed last, after the service and the encoder
    // that were given its address.
    BinaryMessenger messenger;
    RgbaH264EncoderService service(&messenger);
    const auto encoder = RgbaMp4Encoder::platform(&messenger);
    constexpr int width = 320;
    constexpr int height = 240;
    test::runTask(encoder->setup(width, height, 14, 2'500'000, path));
    // Frame i has its bar in columns i * 20 to i * 20 + 19: 0 to 19 in the first frame, 260 to 279
    // in the last. The middle column, 160, is yellow only in frame 8, which the check of the first
    // frame at the end of playback relies on.
    for (int i = 0; i < 14; ++i) {
        QImage frame(width, height, QImage::Format_RGBA8888);
        frame.fill(Qt::darkCyan);
        for (int y = 0; y < height; ++y)
            for (int x = i * 20; x < i * 20 + 20 && x < width; ++x)
                frame.setPixelColor(x, y, Qt::yellow);
        // The QByteArray constructor copies the pixels, so the bytes do not depend on the image,
        // which goes at the end of the pass. Rows of 320 * 4 = 1280 bytes need no padding, so
        // sizeInBytes() is exactly width * height * 4.
        test::runTask(encoder->appendVideoFrame(
            QByteArray(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes())));
    }
    test::runTask(encoder->finish());
}

} // namespace

// One shell and one folder serve the whole run: initTestCase writes the media and shows the shell,
// and the single test then walks through it. Its steps build on each other, since the open tab,
// the page on top and the files left on disk carry over, so moving a step changes what the later
// ones find. The helpers return a bool or null instead of failing themselves, which lets the test
// wrap them in QVERIFY or poll them with QTRY_VERIFY.
class TestGalleryEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Its base is empty until initTestCase sets it. paths() copies the base at the time of the
    // call, so paths must be asked for after that.
    test::CaptureFolder _folder;
    std::shared_ptr<test::FakeFileReveal> _reveal = std::make_shared<test::FakeFileReveal>();
    std::unique_ptr<AppShell> _shell;

    // A null root counts as not usable. That lets callers pass preview() or gallery() directly,
    // although both are null while another page is on top.
    bool usableIn(QWidget* root, const char* name) {
        auto* button = root ? root->findChild<ChromeButton*>(name) : nullptr;
        return button && button->isVisible() && button->isEnabled();
    }
    // True means only that the click was delivered to a visible, enabled button. What the click
    // leads to is for the caller to check, often with a wait.
    bool pressIn(QWidget* root, const char* name) {
        if (!usableIn(root, name))
            return false;
        auto* button = root->findChild<ChromeButton*>(name);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
    }
    // Null unless this kind of page is on top of the stack, so testing the pointer also tests
    // which page is showing.
    GalleryScreen* gallery() const { return qobject_cast<GalleryScreen*>(_shell->navigator()->top()); }
    MediaPreviewPage* preview() const { return qobject_cast<MediaPreviewPage*>(_shell->navigator()->top()); }
    // Needs the gallery on top, as gallery() is used unchecked. The click goes to the viewport
    // because visualRect() is in viewport coordinates. The preview is expected on top as soon as
    // the click returns, without a wait.
    bool openTile(int row) {
        QListView* view = gallery()->grid()->view();
        if (!view->isVisible())
            return false;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        return preview() != nullptr;
    }
    // Returns once the confirmation is clicked, not once the photo is gone, so the caller has to
    // wait for the list to change.
    bool deleteCurrent() {
        if (!pressIn(preview(), "deleteButton"))
            return false;
        auto* dialog = test::openDeleteDialog(preview());
        if (!dialog)
            return false;
        dialog->findChild<QAbstractButton*>("confirmDelete")->click();
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        _folder.base = _dir.path();
        _folder.photo("older.jpg", Qt::blue, minutesAgo(5), {1280, 720});
        _folder.photo("newer.jpg", Qt::red, minutesAgo(3), {1280, 720});
        // The encoder is handed a bare path and does not go through CaptureFolder::write, which
        // would have made the parent folder, so the folder is made here first.
        const QString video = _folder.path("videos/20250307-091502.mp4");
        QDir().mkpath(QFileInfo(video).absolutePath());
        writeVideo(video);
        test::runTask(_folder.paths().writeVideoThumbnail(test::gradientJpeg(320, 240), video));

        GalleryPageDeps deps;
        deps.capturePaths = _folder.paths();
        deps.fileReveal = _reveal; // no file manager here; everything else is the real thing
        auto app = std::make_shared<AppContext>();
        // The dependencies are captured by value because the shell calls this long after
        // initTestCase has returned.
        app->galleryPage = [deps](bool photosTab) { return createGalleryPage(deps, photosTab); };
        _shell = std::make_unique<AppShell>(app);
        _shell->resize(900, 700);
        _shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(_shell.get()));
    }

    // Takes the shell down while its folder still exists; _dir removes that only when the test
    // object is destroyed.
    void cleanupTestCase() { _shell.reset(); }

    void galleryThroughPreviewAndPlayback() {
        // Gallery → counts.
        QVERIFY(pressIn(_shell->captureBar(), "galleryButton"));
        QVERIFY(gallery());
        QTRY_VERIFY(!gallery()->isLoading());
        ChromeGalleryTabs* tabs = gallery()->tabs();
        QCOMPARE(tabs->photosButton()->label(), QString("Photos (2)"));
        QCOMPARE(tabs->videosButton()->label(), QString("Videos (1)"));
        QVERIFY(tabs->photosButton()->isSelected());

        // A photo, then Next and Previous; the capture bar hides meanwhile.
        QVERIFY(openTile(0));
        QCOMPARE(preview()->index(), 0);
        QTRY_VERIFY(_shell->controller()->mediaPreviewOpen());
        QTRY_VERIFY(!_shell->captureBar()->isVisible());
        QVERIFY(pressIn(preview(), "nextButton"));
        QTRY_COMPARE(preview()->index(), 1);
        // The button has to be usable before the press, since pressIn does not wait and would
        // return false.
        QTRY_VERIFY(usableIn(preview(), "previousButton"));
        QVERIFY(pressIn(preview(), "previousButton"));
        QTRY_COMPARE(preview()->index(), 0);
        QVERIFY(pressIn(preview(), "closeButton"));
        QTRY_VERIFY(gallery());
        QTRY_VERIFY(_shell->captureBar()->isVisible());

        // The video plays to its end and waits at 0:00, paused, still in playback.
        QVERIFY(pressIn(gallery(), "videosTab"));
        QTRY_VERIFY(!gallery()->isLoading());
        QVERIFY(openTile(0));
        // Waiting for a video or an error ends the wait at once when loading fails, and the next
        // line then prints the reason instead of a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(preview()->video() || preview()->videoError(), 20000);
        QVERIFY2(!preview()->videoError(), qPrintable(preview()->videoError().value_or(QString())));
        QTRY_VERIFY(usableIn(preview(), "playButton"));
        QVERIFY(pressIn(preview(), "playButton"));
        QVERIFY(preview()->playbackMode());
        auto* videoPage = qobject_cast<PreviewVideoPage*>(preview()->currentPageWidget());
        QVERIFY(videoPage);
        QTRY_VERIFY(videoPage->playbackBar()->isVisible());
        // 14 frames at 14 per second last one second, hence 0:01.
        QCOMPARE(videoPage->playbackBar()->durationText(), QString("0:01"));
        // Playback must be seen running first. Before it starts the player is also stopped at 0,
        // so the next wait could pass without anything having played.
        QTRY_VERIFY_WITH_TIMEOUT(preview()->video()->isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!preview()->video()->isPlaying() && preview()->video()->position() == 0ms &&
                                     preview()->findChild<ChromeButton*>("playPauseButton")->toolTip() ==
                                         "Play",
                                 15000);
        QVERIFY(preview()->playbackMode());
        // The picture shown is the first frame again: no bar in the middle yet.
        QTRY_VERIFY(!preview()->video()->currentFrame().isNull());
        const QImage frame = preview()->video()->currentFrame();
        // The tolerance of 48 leaves room for the colour shift of lossy video encoding.
        QVERIFY(test::colorNear(frame.pixelColor(frame.width() / 2, frame.height() / 2), Qt::darkCyan, 48));

        // Close leaves playback, a second Close leaves the page.
        QVERIFY(pressIn(preview(), "closeButton"));
        QVERIFY(!preview()->playbackMode());
        QVERIFY(pressIn(preview(), "closeButton"));
        QTRY_VERIFY(gallery());

        // Deleting both photos, the last from a list of one, empties the tab.
        QVERIFY(pressIn(gallery(), "photosTab"));
        QTRY_VERIFY(!gallery()->isLoading());
        QVERIFY(openTile(0));
        QVERIFY(deleteCurrent());
        // The preview stays open on the remaining photo. The list must have shrunk before the
        // second deletion starts.
        QTRY_COMPARE(int(preview()->items().size()), 1);
        QVERIFY(deleteCurrent());
        // Nobody presses Close here: with its last item deleted the preview leaves by itself.
        // gallery() is null until then, so it is tested before it is used.
        QTRY_VERIFY(gallery() && !gallery()->isLoading());
        QCOMPARE(gallery()->message()->text(), QString("No photos yet."));
        QVERIFY(gallery()->message()->isVisible());
        QCOMPARE(gallery()->tabs()->photosButton()->label(), QString("Photos (0)"));
        QCOMPARE(gallery()->tabs()->videosButton()->label(), QString("Videos (1)"));
    }
};

QTEST_MAIN(TestGalleryEndToEnd)
#include "tst_gallery_e2e.moc"
