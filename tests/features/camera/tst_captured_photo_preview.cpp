// ctest-label: ui
#include "features/camera/captured_photo_preview.h"
#include "testlib/test_support.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// Tests the card that shows a captured photo: its size against the window, its tap action and
// tooltip, the shrinking animation, the fallback for a file that cannot be decoded, and the change
// from one photo to another. The tests build a Fixture, which holds a shown window and a temporary
// folder, and hand a new preview to place(). Tests that load a file then wait through
// waitForPicture() or a spy on pictureReady before they check the result, because reading
// continues after the call that started it has returned.
struct Fixture {
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the window and the previews it owns are gone
    // when the folder is deleted.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    explicit Fixture(QSize size = {1200, 800}) {
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
    }
    // A JPEG of one colour.
    QString photo(const QString& name, QSize size, QColor color) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        if (!image.save(path, "JPEG", 90))
            qWarning("could not write %s", qPrintable(path));
        return path;
    }
    // The preview placed top right, 24 from the top and 16 from the right.
    CapturedPhotoPreview* place(CapturedPhotoPreview* preview) {
        // The window becomes the owner, so tests do not delete the preview. setParent() also hides
        // the widget and makes its position relative to the window, which is why move() and show()
        // must follow.
        preview->setParent(window.get());
        preview->move(window->width() - 16 - preview->width(), 24);
        preview->show();
        return preview;
    }
};

// Records the widget's geometry at every resize.
class GeometryRecorder : public QObject {
public:
    GeometryRecorder(QWidget* widget, QList<QRect>* steps) : _widget(widget), _steps(steps) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Moves are recorded as well as resizes, so a step that changed the size first and the
        // position afterwards would leave an entry with the corner out of place.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            _steps->append(_widget->geometry());
        // False lets the event go on to the widget; the recorder only watches.
        return false;
    }

private:
    QWidget* _widget;
    QList<QRect>* _steps;
};

// Returns at once when nothing is loading, because wait() counts only signals that arrive while it
// waits and would run into its timeout. False means no picture was reported within 5 seconds.
bool waitForPicture(CapturedPhotoPreview* preview) {
    QSignalSpy ready(preview, &CapturedPhotoPreview::pictureReady);
    return !preview->isLoading() || ready.wait(5000);
}

} // namespace

class TestCapturedPhotoPreview : public QObject {
    Q_OBJECT
private slots:
    void frameFollowsThePhotoAndWindow_data();
    void frameFollowsThePhotoAndWindow();
    void tapRunsTheActionAndTooltipFollowsShrunk();
    void shrinksTowardsItsTopRightCorner();
    void unreadableFileShowsTheFallback();
    void oldPictureStaysUntilTheNewOneIsRead();
};

// The expected frames fit the photo into a box a third of the window wide and three quarters of
// that high. A 1200 window gives 400 x 300, so 3:1 is limited by the width (400 x 133.3) and 1:3
// by the height (100 x 300). Without a photo size the whole box is used.
void TestCapturedPhotoPreview::frameFollowsThePhotoAndWindow_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSizeF>("frame");
    QTest::newRow("3:1 in a 1200 window") << 1200 << QSize(3000, 1000) << QSizeF(400, 400.0 / 3);
    QTest::newRow("1:3 in a 1200 window") << 1200 << QSize(1000, 3000) << QSizeF(100, 300);
    QTest::newRow("4:3 in a 900 window") << 900 << QSize(640, 480) << QSizeF(300, 225);
    QTest::newRow("unknown size") << 1200 << QSize() << QSizeF(400, 300);
}

void TestCapturedPhotoPreview::frameFollowsThePhotoAndWindow() {
    QFETCH(int, windowWidth);
    QFETCH(QSize, photo);
    QFETCH(QSizeF, frame);
    Fixture f(QSize(windowWidth, 800));
    auto* preview = f.place(new CapturedPhotoPreview(QString(), photo, false, {}));
    QVERIFY(std::abs(preview->frameSize().width() - frame.width()) < 1e-9);
    QVERIFY(std::abs(preview->frameSize().height() - frame.height()) < 1e-9);
    // The card adds a 10-pixel white border all round (scale 800/760 here).
    const double s = std::max(std::min(windowWidth / 360.0, 800 / 760.0), 0.9);
    // With an 800-high window the height decides in every row: s is 800 / 760, about 1.053, so a
    // 400-wide frame gives a card about 421.05 wide.
    QVERIFY(std::abs(preview->cardSize().width() - (frame.width() + 20 * s)) < 1e-9);
    // The widget is rounded up to whole pixels, 421.05 to 422, so the card is not cut off.
    // Subtracting 1e-6 keeps rounding noise just above a whole number from adding a pixel.
    QCOMPARE(preview->size(),
             QSize(qCeil(frame.width() + 20 * s - 1e-6), qCeil(frame.height() + 20 * s - 1e-6)));

    // A narrower window gives a smaller frame.
    f.window->resize(windowWidth / 2, 800);
    // Half the width must halve even the 1:3 frame, which the height limits: the box shrinks to
    // 200 x 150 and the frame to 50 x 150.
    QTRY_VERIFY(std::abs(preview->frameSize().width() - frame.width() / 2) < 1e-6);
}

void TestCapturedPhotoPreview::tapRunsTheActionAndTooltipFollowsShrunk() {
    Fixture f;
    int taps = 0;
    auto* preview = f.place(new CapturedPhotoPreview(QString(), QSize(4, 3), false, [&] { ++taps; }));
    QCOMPARE(preview->toolTip(), QStringLiteral("Shrink photo preview"));
    QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
    QCOMPARE(taps, 1);
    // The tap only ran the callback; the shrunk state is set here by the caller, and the tooltip
    // names what the next tap would do.
    preview->setShrunk(true);
    QCOMPARE(preview->toolTip(), QStringLiteral("Enlarge photo preview"));
    // A press that ends outside is no tap.
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(-30, -30));
    QCOMPARE(taps, 1);
}

void TestCapturedPhotoPreview::shrinksTowardsItsTopRightCorner() {
    Fixture f;
    auto* preview = f.place(new CapturedPhotoPreview(QString(), QSize(4, 3), false, {}));
    const QRect full = preview->geometry();
    // QRect::right() is the last pixel inside, x + width - 1, hence the extra 1: 1183 for a
    // 16-pixel margin.
    QCOMPARE(full.right(), 1200 - 16 - 1);

    // Every step of the animation keeps the top-right corner in place.
    QList<QRect> steps;
    GeometryRecorder recorder(preview, &steps);
    QElapsedTimer clock;
    clock.start();
    preview->setShrunk(true);
    QCOMPARE(preview->cardScale(), 1.0); // animated, not a jump
    QTRY_COMPARE(preview->cardScale(), 0.5);
    // 200 ms long (a slow machine can only make it look longer).
    QVERIFY(clock.elapsed() >= 180);
    QVERIFY(!steps.isEmpty());
    for (const QRect& step : steps) {
        QCOMPARE(step.right(), full.right());
        QCOMPARE(step.top(), full.top());
    }
    // Both sizes are rounded to whole pixels, so half of the full size may be off by one.
    QVERIFY(qAbs(preview->width() - full.width() / 2) <= 1);
    QVERIFY(qAbs(preview->height() - full.height() / 2) <= 1);

    preview->setShrunk(false);
    QTRY_COMPARE(preview->cardScale(), 1.0);
    // The exact geometry must come back, so rounding during the two animations may not add up.
    QCOMPARE(preview->geometry(), full);
}

void TestCapturedPhotoPreview::unreadableFileShowsTheFallback() {
    Fixture f;
    QFile broken(f.dir.filePath("broken.jpg"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a jpeg at all");
    // The file exists and can be opened, but its content does not decode, unlike the missing file
    // further down.
    broken.close();
    auto* preview = f.place(new CapturedPhotoPreview(broken.fileName(), QSize(640, 480), false, {}));
    QVERIFY(waitForPicture(preview));
    QVERIFY(preview->isBroken());
    QVERIFY(preview->picture().isNull());
    // The fallback: a light grey box with an orange glyph in the frame's middle.
    const QImage shown = preview->grab().toImage();
    // The border is about 10.5 pixels wide here, so (20, 20) already lies inside the frame.
    const QPoint corner(20, 20);
    QCOMPARE(shown.pixelColor(corner), QColor::fromRgba(0xFFE8E8E8));
    bool orange = false;
    const QPoint middle = preview->rect().center();
    for (int dy = -20; dy <= 20 && !orange; ++dy)
        for (int dx = -20; dx <= 20 && !orange; ++dx) {
            // A range of colours is accepted because smoothed glyph edges blend with the grey, and
            // a 41 x 41 area is searched because the glyph need not cover the exact middle.
            const QColor c = shown.pixelColor(middle + QPoint(dx, dy));
            orange = c.red() > 240 && c.green() > 150 && c.green() < 200 && c.blue() < 120;
        }
    QVERIFY(orange);

    // A missing file is the same.
    preview->setPhoto(f.dir.filePath("missing.jpg"), QSize(640, 480));
    QVERIFY(waitForPicture(preview));
    QVERIFY(preview->isBroken());
}

void TestCapturedPhotoPreview::oldPictureStaysUntilTheNewOneIsRead() {
    Fixture f;
    // The two photos differ in shape as well as colour, so a frame left at the old size would be
    // noticed.
    const QString red = f.photo("red.jpg", QSize(640, 480), Qt::red);
    const QString blue = f.photo("blue.jpg", QSize(480, 640), Qt::blue);
    auto* preview = f.place(new CapturedPhotoPreview(red, QSize(640, 480), false, {}));
    QVERIFY(waitForPicture(preview));
    QVERIFY(!preview->isBroken());
    // JPEG is lossy, so colours are checked against thresholds, not exact values.
    QVERIFY(preview->picture().pixelColor(10, 10).red() > 200);
    // Decoded no bigger than the frame (400 x 300 at most here).
    QVERIFY(preview->picture().width() <= 400);

    QSignalSpy ready(preview, &CapturedPhotoPreview::pictureReady);
    preview->setPhoto(blue, QSize(480, 640));
    // Until the new file is read the red picture stays (no blank flash).
    QVERIFY(preview->isLoading());
    QVERIFY(preview->picture().pixelColor(10, 10).red() > 200);
    QVERIFY(ready.wait(5000));
    QVERIFY(preview->picture().pixelColor(10, 10).blue() > 200);
    // The frame follows the new photo's shape.
    QCOMPARE(preview->frameSize(), QSizeF(225, 300));
    // Grabbing the widget shows that the new picture is really painted, not just stored.
    const QImage shown = preview->grab().toImage();
    const QColor middle = shown.pixelColor(shown.rect().center());
    QVERIFY2(middle.blue() > 200 && middle.red() < 60, qPrintable(middle.name()));

    // Two quick photos: only the last one ends up shown.
    preview->setPhoto(red, QSize(640, 480));
    preview->setPhoto(blue, QSize(480, 640));
    QTRY_VERIFY(!preview->isLoading());
    // Loading has ended for the blue photo; the extra 100 ms give a late result for the red one
    // time to arrive and wrongly replace it.
    test::spinFor(100ms);
    QVERIFY(preview->picture().pixelColor(10, 10).blue() > 200);
}

QTEST_MAIN(TestCapturedPhotoPreview)
#include "tst_captured_photo_preview.moc"
