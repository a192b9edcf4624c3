// ctest-label: unit
#include "core/media/live_view_photo_bake.h"
#include "core/support/errors.h"
#include "features/camera/live_view_transform.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/test_support.h"

#include <QPainter>
#include <QtTest>

using namespace ivro;

// Checks how a live view photo is baked: the cover is blackened in the picture, the picture is
// mirrored, turned and cropped to its zoomed-in middle, and the result is encoded as JPEG again.
// The pixel arithmetic for cover and crop is pinned first with plain tables. Whole bakes are then
// decoded with Qt and compared twice, against expected black bounds and against a reference screen
// that QPainter draws from the same transform snapshot. Cover edges are fractions of the unturned
// picture, so tests that start from a drag on the screen first map it back through the inverse of
// that drawing transform. A snapshot that changes nothing has to hand the input back undecoded.
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// Leaves the four cover edges unset, which means no cover; add one with withCover.
LiveViewTransformSnapshot snap(int turns, bool flipX, bool flipY, double scale) {
    LiveViewTransformSnapshot s;
    s.quarterTurns = turns;
    s.flipX = flipX;
    s.flipY = flipY;
    s.scale = scale;
    return s;
}

// Takes the edges from a QRectF, whose right() is left plus width with no pixel subtracted. A rect
// built from the corners (0.25, 0.25) and (0.5, 0.5) therefore stores exactly 0.5 as its right and
// bottom edge.
LiveViewTransformSnapshot withCover(LiveViewTransformSnapshot s, QRectF cover) {
    s.coverLeft = cover.left();
    s.coverTop = cover.top();
    s.coverRight = cover.right();
    s.coverBottom = cover.bottom();
    return s;
}

// First entry of the first quantisation table: 5 for libjpeg's quality 85, 6 for 80.
int firstLumaQuantizer(const QByteArray& jpeg) {
    const qsizetype dqt = jpeg.indexOf("\xFF\xDB");
    // The marker takes two bytes, the segment length two and the table's precision and number one,
    // so the first entry is at offset 5. Without a table the result is -1, which matches no
    // expected quantiser.
    return dqt < 0 ? -1 : quint8(jpeg[dqt + 5]);
}

// Compares edges rather than sizes, so a box that is shifted and one that has grown are both
// caught. The slack absorbs the blur JPEG leaves along a black edge.
bool near(const QRect& actual, const QRect& expected, int slack = 2) {
    return std::abs(actual.left() - expected.left()) <= slack &&
           std::abs(actual.top() - expected.top()) <= slack &&
           std::abs(actual.right() - expected.right()) <= slack &&
           std::abs(actual.bottom() - expected.bottom()) <= slack;
}

// Formats a rect for failure messages, since QVERIFY2 only prints the text it is given.
QString describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What the live view draws, pixel for pixel at zoom 1: the picture mirrored about
// its centre, turned about its centre, zoomed about the layer's centre.
QTransform screenTransform(QSize picture, const LiveViewTransformSnapshot& s) {
    // An odd number of quarter turns swaps width and height of the layer.
    const bool swaps = s.quarterTurns % 2 != 0;
    const QSizeF layer = swaps ? QSizeF(picture.height(), picture.width()) : QSizeF(picture);
    QTransform t;
    // QTransform puts each new step in front of the earlier ones, so a point passes through these
    // calls from the last to the first: centre to origin, mirror, turn, zoom, then out to the
    // layer's centre. Swapping mirror and turn would change the result for odd turns. With a
    // 128×64 picture and one quarter turn, the corner (0, 0) becomes (-64, -32), then (32, -64),
    // and lands at (64, 0), the top right of the 64×128 layer.
    t.translate(layer.width() / 2, layer.height() / 2);
    t.scale(s.scale, s.scale);
    t.rotate(90.0 * s.quarterTurns);
    t.scale(s.flipX ? -1 : 1, s.flipY ? -1 : 1);
    t.translate(-picture.width() / 2.0, -picture.height() / 2.0);
    return t;
}

QImage renderScreen(const QImage& picture, const LiveViewTransformSnapshot& s) {
    const bool swaps = s.quarterTurns % 2 != 0;
    QImage screen(swaps ? picture.height() : picture.width(), swaps ? picture.width() : picture.height(),
                  QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before anything is drawn.
    screen.fill(Qt::white);
    QPainter painter(&screen);
    painter.setTransform(screenTransform(picture.size(), s));
    painter.drawImage(0, 0, picture);
    return screen;
}

// Tells whether a screen pixel lies well inside one flat colour. Near a colour edge, JPEG blur and
// rounding to whole pixels could make a correct photo look wrong, so the comparison skips such
// places.
bool uniformAround(const QImage& image, int x, int y, int radius = 3) {
    if (!image.rect().contains(x, y))
        return false;
    const QColor c = image.pixelColor(x, y);
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(x + dx, y + dy);
            // A neighbour outside the image counts as a difference, which also rules out the rim
            // of the screen.
            if (!image.rect().contains(p) || !test::colorNear(image.pixelColor(p), c, 2))
                return false;
        }
    return true;
}

// The baked photo must be the zoomed-in part of the screen at 1:1: photo pixel
// (u, v) is what the screen shows at the matching place.
void comparePhotoToScreen(const QImage& photo, const QImage& screen, const LiveViewTransformSnapshot& s) {
    // The size comes from the same function the crop table tests, so this comparison checks the
    // content inside the crop; the crop numbers themselves are pinned by cropRect.
    const QRect crop = photoBakeCropRect(screen.size(), s.scale);
    QCOMPARE(photo.size(), crop.size());
    const QPointF centre(screen.width() / 2.0, screen.height() / 2.0);
    int compared = 0;
    for (int v = 1; v < photo.height(); v += 3) {
        for (int u = 1; u < photo.width(); u += 3) {
            // Goes from the photo pixel's centre to the turned picture and from there through the
            // zoom to the screen. On a 128×64 screen at zoom 2 the crop starts at (32, 16), so
            // photo pixel (4, 4) is (36.5, 20.5) in the turned picture and (9, 9) on the screen.
            const QPointF turned(crop.left() + u + 0.5, crop.top() + v + 0.5);
            const QPointF onScreen = (turned - centre) * s.scale + centre;
            const int x = int(onScreen.x());
            const int y = int(onScreen.y());
            // The radius is two photo pixels measured in screen pixels, 4 at zoom 2, so it grows
            // with the zoom. Photo pixel (1, 1) of that example falls on (3, 3) and is skipped,
            // because its neighbourhood leaves the screen.
            if (!uniformAround(screen, x, y, int(std::ceil(2 * s.scale))))
                continue;
            ++compared;
            if (!test::colorNear(photo.pixelColor(u, v), screen.pixelColor(x, y), 40))
                QFAIL(qPrintable(QStringLiteral("photo %1,%2 differs from the screen at %3,%4")
                                     .arg(u)
                                     .arg(v)
                                     .arg(x)
                                     .arg(y)));
        }
    }
    // Without a minimum, a picture whose samples were all skipped would pass with nothing
    // compared.
    QVERIFY2(compared >= 8, qPrintable(QString::number(compared)));
}

// The cover as the overlay would store it after a drag over `screenRect` (in
// layer pixels): the drag's corners taken back through zoom, turn and mirror.
LiveViewCoverRect coverFromScreenDrag(QSize picture, const LiveViewTransformSnapshot& s, QRectF screenRect) {
    // The snapshot's cover plays no part here; only turn, mirror and zoom are undone.
    const QTransform back = screenTransform(picture, s).inverted();
    const QPointF a = back.map(screenRect.topLeft());
    const QPointF b = back.map(screenRect.bottomRight());
    // Divided by the picture's size and not the layer's, because the point is back in unturned
    // coordinates. After a turn or mirror the first corner need not be the smaller one: a half
    // turn makes the drag's top left the picture's bottom right. That is why two points are passed
    // on and not a rect.
    const QPointF na(a.x() / picture.width(), a.y() / picture.height());
    const QPointF nb(b.x() / picture.width(), b.y() / picture.height());
    return LiveViewCoverRect::spanning(na, nb);
}

// Parameters are taken by value because the coroutine may still need them after it has suspended
// and the caller's temporaries are gone.
QCoro::Task<QString> bakeError(LiveViewTransformSnapshot s, QByteArray bytes) {
    auto outcome = co_await captureOutcome(bakeLiveViewPhoto(s, std::move(bytes)));
    co_return outcome.error;
}

} // namespace

// Each slot with a matching _data slot runs once per row of that table. QCOMPARE and QFAIL inside
// a helper such as comparePhotoToScreen return from the helper only, so the slot goes on after a
// failure there.
class TestLiveViewPhotoBake : public QObject {
    Q_OBJECT
private slots:
    void coverPixels_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("cover"); // left, top, right, bottom as a rect's corners
        QTest::addColumn<std::optional<QRect>>("expected");
        const QSize s(100, 50);
        QTest::newRow("zero rectangle blackens the top-left pixel")
            << s << QRectF(QPointF(0, 0), QPointF(0, 0)) << std::optional(QRect(0, 0, 1, 1));
        QTest::newRow("right and bottom 1.0 reach the last column and row")
            << s << QRectF(QPointF(0.5, 0.5), QPointF(1, 1)) << std::optional(QRect(50, 25, 50, 25));
        // On a 100×50 picture, left 10.1 goes down to 10 and right 30.9 up to 31, giving 21
        // columns; top 10.5 goes down to 10 and bottom is 25, giving 15 rows. Rounding outwards
        // means a partly covered pixel is blackened entirely.
        QTest::newRow("floor on the left, ceil on the right")
            << s << QRectF(QPointF(0.101, 0.21), QPointF(0.309, 0.5)) << std::optional(QRect(10, 10, 21, 15));
        QTest::newRow("inverted edges still cover one pixel")
            << s << QRectF(QPointF(0.5, 0.5), QPointF(0.2, 0.1)) << std::optional(QRect(50, 25, 1, 1));
        QTest::newRow("outside the picture is clamped")
            << s << QRectF(QPointF(-1, -1), QPointF(2, 2)) << std::optional(QRect(0, 0, 100, 50));
        // Left 1.0 would be column 100, one past the end, so it is held at 99.
        QTest::newRow("left edge at 1.0 covers the last column")
            << s << QRectF(QPointF(1, 1), QPointF(1, 1)) << std::optional(QRect(99, 49, 1, 1));
    }

    void coverPixels() {
        QFETCH(QSize, size);
        QFETCH(QRectF, cover);
        QFETCH(std::optional<QRect>, expected);
        LiveViewTransformSnapshot s;
        // The rect is not normalised, so the inverted row reaches the snapshot with its right edge
        // still left of its left edge.
        s.coverLeft = cover.topLeft().x();
        s.coverTop = cover.topLeft().y();
        s.coverRight = cover.bottomRight().x();
        s.coverBottom = cover.bottomRight().y();
        QCOMPARE(photoBakeCoverRect(size, s), expected);
    }

    void noCoverUnlessAllFourEdges() {
        LiveViewTransformSnapshot s;
        QCOMPARE(photoBakeCoverRect(QSize(10, 10), s), std::optional<QRect>());
        // The bottom edge stays unset.
        s.coverLeft = s.coverTop = s.coverRight = 0.5;
        QCOMPARE(photoBakeCoverRect(QSize(10, 10), s), std::optional<QRect>());
    }

    void cropRect_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("2× of 1280×720") << QSize(1280, 720) << 2.0 << QRect(320, 180, 640, 360);
        QTest::newRow("2× of 720×1280") << QSize(720, 1280) << 2.0 << QRect(180, 320, 360, 640);
        QTest::newRow("1× crops nothing") << QSize(1280, 720) << 1.0 << QRect(0, 0, 1280, 720);
        QTest::newRow("just over 1 crops nothing")
            << QSize(1280, 720) << 1.0000000005 << QRect(0, 0, 1280, 720);
        QTest::newRow("at the threshold crops nothing")
            << QSize(1280, 720) << 1.000000001 << QRect(0, 0, 1280, 720);
        // The size is rounded first and the offset follows from the rounded size: 100 / 3 gives
        // 33, and (100 - 33) / 2 = 33.5 gives 34. Using the unrounded 33.33 would give an offset
        // of 33.
        QTest::newRow("3× rounds size and offset") << QSize(100, 100) << 3.0 << QRect(34, 34, 33, 33);
        // Width 50.5 becomes 51 with offset 25, and height 25.5 becomes 26 with offset 12.5, which
        // becomes 13.
        QTest::newRow("halves away from zero") << QSize(101, 51) << 2.0 << QRect(25, 13, 51, 26);
        QTest::newRow("never below one pixel") << QSize(10, 10) << 1000.0 << QRect(5, 5, 1, 1);
        QTest::newRow("1.25×") << QSize(1920, 1080) << 1.25 << QRect(192, 108, 1536, 864);
    }

    void cropRect() {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        QFETCH(QRect, expected);
        QCOMPARE(photoBakeCropRect(size, scale), expected);
    }

    // Each step's output size and where the black pixels land, on a 128×64 picture
    // with the cover at x 32..63, y 16..31 (block-aligned, so JPEG keeps the edges).
    void bakeGeometry_data() {
        QTest::addColumn<int>("turns");
        QTest::addColumn<bool>("flipX");
        QTest::addColumn<bool>("flipY");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("outputSize");
        QTest::addColumn<QRect>("black");
        QTest::newRow("cover only") << 0 << false << false << 1.0 << QSize(128, 64) << QRect(32, 16, 32, 16);
        QTest::newRow("mirror left-right")
            << 0 << true << false << 1.0 << QSize(128, 64) << QRect(64, 16, 32, 16);
        QTest::newRow("mirror top-bottom")
            << 0 << false << true << 1.0 << QSize(128, 64) << QRect(32, 32, 32, 16);
        // A clockwise turn sends pixel (x, y) of the 128×64 picture to (63 - y, x). Rows 16..31
        // become columns 32..47, and columns 32..63 become rows 32..63.
        QTest::newRow("quarter turn")
            << 1 << false << false << 1.0 << QSize(64, 128) << QRect(32, 32, 16, 32);
        QTest::newRow("half turn") << 2 << false << false << 1.0 << QSize(128, 64) << QRect(64, 32, 32, 16);
        QTest::newRow("three quarter turns")
            << 3 << false << false << 1.0 << QSize(64, 128) << QRect(16, 64, 16, 32);
        // Mirroring first moves the cover to x 64..95, which the turn makes rows 64..95. Turning
        // before mirroring would put it elsewhere, so this row fixes the order.
        QTest::newRow("mirror, then quarter turn")
            << 1 << true << false << 1.0 << QSize(64, 128) << QRect(32, 64, 16, 32);
        QTest::newRow("zoom 2") << 0 << false << false << 2.0 << QSize(64, 32) << QRect(0, 0, 32, 16);
        QTest::newRow("quarter turn and zoom 2")
            << 1 << false << false << 2.0 << QSize(32, 64) << QRect(16, 0, 16, 32);
        // Both mirrors together equal a half turn, so with three quarter turns this is one quarter
        // turn in total, and the expected values match the row above.
        QTest::newRow("both mirrors, three turns, zoom 2")
            << 3 << true << true << 2.0 << QSize(32, 64) << QRect(16, 0, 16, 32);
        // The crop is 43×21 at (43, 22). The cover's columns 32..63 start left of it and keep
        // 0..20, and its rows 16..31 keep 0..9.
        QTest::newRow("zoom 3") << 0 << false << false << 3.0 << QSize(43, 21) << QRect(0, 0, 21, 10);
    }

    void bakeGeometry() {
        QFETCH(int, turns);
        QFETCH(bool, flipX);
        QFETCH(bool, flipY);
        QFETCH(double, scale);
        QFETCH(QSize, outputSize);
        QFETCH(QRect, black);
        const QImage picture = test::quadrantImage(128, 64);
        const QByteArray jpeg = test::encodeJpeg(picture);
        const auto s =
            withCover(snap(turns, flipX, flipY, scale), QRectF(QPointF(0.25, 0.25), QPointF(0.5, 0.5)));

        const QByteArray baked = bakeLiveViewPhotoSync(jpeg, s);
        const QImage photo = test::decodeWithQt(baked);
        QCOMPARE(photo.size(), outputSize);
        const QRect dark = test::darkPixelBounds(photo);
        QVERIFY2(near(dark, black), qPrintable(describe(dark)));

        // And the rest of the scene is arranged as the screen shows it.
        QImage covered = picture;
        // The temporary painter is destroyed at the end of this statement, so painting is finished
        // before the image is read. The black goes on in picture coordinates and is then mirrored,
        // turned and zoomed together with the scene.
        QPainter(&covered).fillRect(32, 16, 32, 16, Qt::black);
        comparePhotoToScreen(photo, renderScreen(covered, s), s);
    }

    // The user draws on the turned, mirrored, zoomed screen; the photo has the black
    // box where it was drawn, over the same part of the scene.
    void coverDrawnOnScreenLandsWhereItWasDrawn_data() {
        QTest::addColumn<int>("turns");
        QTest::addColumn<bool>("flipX");
        QTest::addColumn<bool>("flipY");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRectF>("drag"); // in fractions of the screen (layer)
        // These rects are x, y, width and height, unlike the corner pairs in the cover tables. On
        // the 160×320 layer this row is a drag from (16, 16) to (80, 112).
        QTest::newRow("turned and mirrored") << 1 << true << false << 1.0 << QRectF(0.1, 0.05, 0.4, 0.3);
        QTest::newRow("turned back and mirrored both ways")
            << 3 << true << true << 1.0 << QRectF(0.55, 0.6, 0.3, 0.2);
        QTest::newRow("half turn, zoomed") << 2 << false << true << 1.5 << QRectF(0.2, 0.3, 0.5, 0.25);
        QTest::newRow("turned, mirrored, zoomed")
            << 1 << true << false << 2.0 << QRectF(0.25, 0.2, 0.3, 0.35);
    }

    void coverDrawnOnScreenLandsWhereItWasDrawn() {
        QFETCH(int, turns);
        QFETCH(bool, flipX);
        QFETCH(bool, flipY);
        QFETCH(double, scale);
        QFETCH(QRectF, drag);
        const QImage picture = test::quadrantImage(320, 160, Qt::red, Qt::green, Qt::blue, Qt::white);
        LiveViewTransform transform;
        for (int i = 0; i < turns; ++i)
            transform.rotateClockwise();
        if (flipX)
            transform.toggleFlipX();
        if (flipY)
            transform.toggleFlipY();
        // The expected values below use the table's scale and not transform.scale(), so a scale in
        // the table must be one that the zoom steps land on exactly.
        while (transform.scale() < scale)
            transform.zoomIn();
        transform.toggleCoverMode();

        // Taken once turn, mirror and zoom are final, since the drag is mapped back through them.
        // Changing any of them afterwards would leave the cover in a different place on the
        // screen.
        const auto view = transform.snapshot();
        const QSize layer = turns % 2 ? QSize(160, 320) : QSize(320, 160);
        const QRectF screenRect(drag.x() * layer.width(), drag.y() * layer.height(),
                                drag.width() * layer.width(), drag.height() * layer.height());
        transform.setCoverRect(coverFromScreenDrag(picture.size(), view, screenRect));
        const auto s = transform.photoBakeOrNull();
        QVERIFY(s);

        const QImage photo =
            test::decodeWithQt(test::runTask(bakeLiveViewPhoto(*s, test::encodeJpeg(picture))));
        // Screen pixels map to photo pixels through the zoom about the centre.
        const QRect crop = photoBakeCropRect(layer, scale);
        // For the last row the layer is 160×320, the drag runs from (40, 64) to (88, 176) and the
        // crop starts at (40, 80). Dividing the distance from the centre (80, 160) by 2 and
        // subtracting the crop's corner gives (20, 32) to (44, 88) in the photo.
        const QPointF centre(layer.width() / 2.0, layer.height() / 2.0);
        auto toPhoto = [&](QPointF p) { return (p - centre) / scale + centre - QPointF(crop.topLeft()); };
        const QRect expected =
            QRectF(toPhoto(screenRect.topLeft()), toPhoto(screenRect.bottomRight())).toRect();
        const QRect dark = test::darkPixelBounds(photo);
        // The slack is wider than the default because a drag's edges need not lie on JPEG block
        // boundaries.
        QVERIFY2(near(dark, expected, 3), qPrintable(describe(dark) + " vs " + describe(expected)));

        QImage covered = picture;
        // Uses the stored fractions times the unturned 320×160 size, so the reference shows the
        // cover that was baked and not the drag it came from.
        QPainter(&covered).fillRect(QRectF(*s->coverLeft * 320, *s->coverTop * 160,
                                           (*s->coverRight - *s->coverLeft) * 320,
                                           (*s->coverBottom - *s->coverTop) * 160),
                                    Qt::black);
        comparePhotoToScreen(photo, renderScreen(covered, *s), *s);
    }

    void hdFrameZoomedAndTurnedIs360By640WithTheCoverWhereDrawn() {
        const QImage picture = test::quadrantImage(1280, 720);
        LiveViewTransform transform;
        transform.rotateClockwise();
        transform.zoomIn();
        transform.zoomIn();
        transform.zoomIn();
        transform.zoomIn();
        QCOMPARE(transform.scale(), 2.0);
        transform.toggleCoverMode();
        // Dragged on the 720×1280 screen from (100, 200) to (300, 500).
        transform.setCoverRect(coverFromScreenDrag(picture.size(), transform.snapshot(),
                                                   QRectF(QPointF(100, 200), QPointF(300, 500))));

        const QByteArray baked =
            test::runTask(bakeLiveViewPhoto(*transform.photoBakeOrNull(), test::encodeJpeg(picture)));
        const QImage photo = test::decodeWithQt(baked);
        QCOMPARE(photo.size(), QSize(360, 640));
        // Half the screen distance from the centre: x 50..150, y 100..250.
        const QRect dark = test::darkPixelBounds(photo);
        // A QRect built from two points includes its bottom-right pixel, so the exclusive ends 150
        // and 250 are written as 149 and 249.
        QVERIFY2(near(dark, QRect(QPoint(50, 100), QPoint(149, 249))), qPrintable(describe(dark)));
        QCOMPARE(firstLumaQuantizer(baked), 5); // quality 85
    }

    void identityReturnsTheVeryBytesWithoutDecoding_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale within 1e-9 of 1") << 1.0000000005;
    }

    void identityReturnsTheVeryBytesWithoutDecoding() {
        QFETCH(double, scale);
        // Not a JPEG at all: any decode would fail.
        const QByteArray notJpeg("these bytes are never decoded");
        LiveViewTransformSnapshot s = snap(0, false, false, scale);
        s.coverLeft = 0.1; // three cover edges are no cover
        s.coverTop = 0.1;
        s.coverRight = 0.5;
        // Guards the premise of the test: if the snapshot were no identity, the bake would try to
        // decode the text below and throw.
        QVERIFY(s.isIdentity());
        const QByteArray sync = bakeLiveViewPhotoSync(notJpeg, s);
        QCOMPARE(sync.constData(), notJpeg.constData());
        const QByteArray async = test::runTask(bakeLiveViewPhoto(s, notJpeg));
        QCOMPARE(async.constData(), notJpeg.constData());
    }

    void nearlyOneScaleWithAMirrorCropsNothing() {
        const QByteArray jpeg = test::encodeJpeg(test::quadrantImage(64, 32));
        // The mirror alone makes a decode and re-encode necessary, and the tiny excess in scale
        // must not cost a row or column on the way.
        const QImage photo =
            test::decodeWithQt(bakeLiveViewPhotoSync(jpeg, snap(0, true, false, 1.0000000005)));
        QCOMPARE(photo.size(), QSize(64, 32));
        QVERIFY(test::colorNear(photo.pixelColor(2, 2), Qt::green)); // mirrored
    }

    void coverOnlyIsReencodedAtQuality85() {
        QImage grey(64, 32, QImage::Format_RGB32);
        grey.fill(QColor(150, 150, 150));
        const QByteArray jpeg = test::encodeJpeg(grey, {.quality = 95});
        // The source's quantiser has to differ from the 5 expected after baking; otherwise bytes
        // passed through unchanged would look like a re-encode.
        QCOMPARE(firstLumaQuantizer(jpeg), 2);
        // Four edges at zero are still a cover, unlike unset edges, and blacken the single pixel
        // (0, 0).
        const auto s = withCover(LiveViewTransformSnapshot{}, QRectF(QPointF(0, 0), QPointF(0, 0)));
        QVERIFY(!s.isIdentity());
        const QByteArray baked = test::runTask(bakeLiveViewPhoto(s, jpeg));
        QCOMPARE(firstLumaQuantizer(baked), 5);
        const QImage photo = test::decodeWithQt(baked);
        QCOMPARE(photo.size(), QSize(64, 32));
        // One black pixel in a grey block is smeared by the encoder, so bounds of up to 2×2 are
        // accepted as long as they include the corner.
        const QRect dark = test::darkPixelBounds(photo, 60);
        QVERIFY2(dark.contains(QPoint(0, 0)) && dark.width() <= 2 && dark.height() <= 2,
                 qPrintable(describe(dark)));
    }

    void undecodableBytesFail_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray jpeg = test::encodeJpeg(test::quadrantImage(64, 32));
        QTest::newRow("garbage") << QByteArray("not a picture");
        QTest::newRow("truncated") << jpeg.left(jpeg.size() / 2);
        QTest::newRow("empty") << QByteArray();
    }

    void undecodableBytesFail() {
        QFETCH(QByteArray, bytes);
        // The quarter turn is essential: with an identity snapshot the bytes would come back
        // undecoded and nothing would fail.
        const auto s = snap(1, false, false, 1.0);
        QVERIFY_THROWS_EXCEPTION(IvroError, bakeLiveViewPhotoSync(bytes, s));
        // The asynchronous path must report the failure too, here as a non-empty error text.
        QVERIFY(!test::runTask(bakeError(s, bytes)).isEmpty());
    }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// after it.
QTEST_MAIN(TestLiveViewPhotoBake)
#include "tst_live_view_photo_bake.moc"
