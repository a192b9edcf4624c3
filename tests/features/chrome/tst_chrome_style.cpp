// ctest-label: ui
#include "features/chrome/chrome_fonts.h"
#include "features/chrome/chrome_glyphs.h"
#include "features/chrome/chrome_paint.h"
#include "features/chrome/chrome_style.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QtTest>

#include <cmath>

using namespace ivro;

// Pins down the numbers behind the chrome's look: how sizes scale with the window, which fonts and
// pictures load, and how the blur treats pixels. Slots ending in _data fill a table, and Qt Test
// then runs the slot of the same name once per row, where QFETCH reads each column by its name and
// type. The slots share no state, since each builds its own widgets or images and asks static
// functions for results. Expected values are written out by hand, so a changed base size or floor
// has to be changed here too.
class TestChromeStyle : public QObject {
    Q_OBJECT
private slots:
    void scaleRules_data();
    void scaleRules();
    void scaleOfFollowsTheWindow();
    void captureBarClearance();
    void capturedPhotoPreviewFrameSize_data();
    void capturedPhotoPreviewFrameSize();
    void liveToolsPanelMaxHeight_data();
    void liveToolsPanelMaxHeight();
    void packagedTypefacesLoad();
    void glyphFontHoldsEveryNamedGlyph();
    void packagedPictures_data();
    void packagedPictures();
    void blurSpreadsLikeAGaussian();
    void blurKeepsFlatBackdropsFlat();
};

// Both scales start from the smaller of width / 360 and height / 760 and differ only in their
// floor, 0.9 against 0.65. At 320 x 480 the ratios are 0.889 and 0.632, so both floors apply; at
// 270 x 2000 the ratio is 0.75, which is raised to 0.9 for the first and kept for the second.
void TestChromeStyle::scaleRules_data() {
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("instructionScale");

    QTest::newRow("design size") << QSizeF(360, 760) << 1.0 << 1.0;
    QTest::newRow("twice as wide and tall") << QSizeF(720, 1520) << 2.0 << 2.0;
    QTest::newRow("landscape full HD: height decides") << QSizeF(1920, 1080) << 1080.0 / 760 << 1080.0 / 760;
    QTest::newRow("small: floors 0.9 and 0.65") << QSizeF(320, 480) << 0.9 << 0.65;
    QTest::newRow("narrow and tall: width decides") << QSizeF(540, 2000) << 1.5 << 1.5;
    QTest::newRow("between the two floors") << QSizeF(270, 2000) << 0.9 << 0.75;
    QTest::newRow("no ceiling") << QSizeF(7200, 15200) << 20.0 << 20.0;
    // A size without a usable width or height means 1.0, not the floor: clamping 0 / 360 would
    // give 0.9, so such sizes have to be sorted out before the clamp.
    QTest::newRow("zero width") << QSizeF(0, 760) << 1.0 << 1.0;
    QTest::newRow("negative height") << QSizeF(360, -1) << 1.0 << 1.0;
}

void TestChromeStyle::scaleRules() {
    QFETCH(QSizeF, size);
    QFETCH(double, scale);
    QFETCH(double, instructionScale);
    // QCOMPARE compares doubles with a relative tolerance, so a quotient such as 1080.0 / 760 need
    // not match to the last bit.
    QCOMPARE(ChromeStyle::scaleForSize(size), scale);
    QCOMPARE(ChromeStyle::connectInstructionScaleForSize(size), instructionScale);
}

// The page is only 50 x 50, so a scale taken from it would end at the 0.9 floor instead of 2.0.
// The window is never shown; resize() alone has to be enough.
void TestChromeStyle::scaleOfFollowsTheWindow() {
    QWidget window;
    window.resize(720, 1520);
    auto* page = new QWidget(&window);
    auto* control = new QWidget(page);
    page->setGeometry(10, 10, 50, 50);
    // The control's own size and its parent's do not matter, only the window's.
    QCOMPARE(ChromeStyle::scaleOf(control), 2.0);
    QCOMPARE(ChromeStyle::connectInstructionFontSizeOf(control), 40.0);
    QCOMPARE(ChromeStyle::galleryFooterClearanceOf(control), 200.0);
    // The same control is asked again after the resize, so a scale remembered from the first call
    // would fail here.
    window.resize(320, 480);
    QCOMPARE(ChromeStyle::scaleOf(control), 0.9);
    // The font size follows the instruction scale: 20 x 0.65 = 13, where the ordinary scale would
    // give 20 x 0.9 = 18.
    QCOMPARE(ChromeStyle::connectInstructionFontSizeOf(control), 13.0);
    // A null widget is a valid argument and gives the design scale.
    QCOMPARE(ChromeStyle::scaleOf(nullptr), 1.0);
}

// Padding and clearance are 24 and 92 at scale 1 and grow with the ordinary scale. The small
// window therefore expects 92 x 0.9 = 82.8, not 92 times the raw ratio of 0.632.
void TestChromeStyle::captureBarClearance() {
    QWidget window;
    window.resize(360, 760);
    QCOMPARE(ChromeStyle::captureBarBottomPaddingOf(&window), 24.0);
    QCOMPARE(ChromeStyle::captureBarClearanceOf(&window), 92.0);
    window.resize(720, 1520);
    QCOMPARE(ChromeStyle::captureBarBottomPaddingOf(&window), 48.0);
    QCOMPARE(ChromeStyle::captureBarClearanceOf(&window), 184.0);
    window.resize(320, 480);
    QCOMPARE(ChromeStyle::captureBarClearanceOf(&window), 92 * 0.9);
}

// The frame keeps the photo's proportions inside a box that is maxWidth wide and three quarters of
// that high. For 400 the box is 400 x 300: a 16:9 photo fills the width and gets 400 x 9 / 16 =
// 225 of height, while a 1:3 photo fills the height and gets 300 / 3 = 100 of width.
void TestChromeStyle::capturedPhotoPreviewFrameSize_data() {
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("maxWidth");
    QTest::addColumn<QSizeF>("frame");

    QTest::newRow("3:1 photo, 1200 window") << 1.0 << 3.0 << 400.0 << QSizeF(400, 400.0 / 3);
    QTest::newRow("1:3 photo, 1200 window") << 3.0 << 1.0 << 400.0 << QSizeF(100, 300);
    QTest::newRow("4:3 photo fills the box") << 3000.0 << 4000.0 << 400.0 << QSizeF(400, 300);
    QTest::newRow("16:9 photo is width-bound") << 1080.0 << 1920.0 << 400.0 << QSizeF(400, 225);
    QTest::newRow("square photo is height-bound") << 500.0 << 500.0 << 400.0 << QSizeF(300, 300);
    // Without two positive dimensions there is no ratio to keep, so the whole box is returned: 240
    // wide gives 240 x 3 / 4 = 180 high.
    QTest::newRow("unknown size gives 4:3") << 0.0 << 0.0 << 400.0 << QSizeF(400, 300);
    QTest::newRow("zero height gives 4:3") << 0.0 << 640.0 << 240.0 << QSizeF(240, 180);
    QTest::newRow("negative width gives 4:3") << 480.0 << -640.0 << 240.0 << QSizeF(240, 180);
}

void TestChromeStyle::capturedPhotoPreviewFrameSize() {
    QFETCH(double, height);
    QFETCH(double, width);
    QFETCH(double, maxWidth);
    QFETCH(QSizeF, frame);
    // Height comes before width in this call, unlike in QSizeF; swapping them would turn the 3:1
    // row into the 1:3 one.
    const QSizeF got = ChromeStyle::capturedPhotoPreviewFrameSize(height, width, maxWidth);
    QVERIFY2(std::abs(got.width() - frame.width()) < 1e-9 && std::abs(got.height() - frame.height()) < 1e-9,
             qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
}

void TestChromeStyle::liveToolsPanelMaxHeight_data() {
    QTest::addColumn<bool>("showsBack");
    QTest::addColumn<double>("topInset");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("windowHeight");
    QTest::addColumn<double>("bottomOffset");
    QTest::addColumn<double>("maxHeight");

    // 760 - 24 - 72 - 8 - 24 = 632; the back control takes another 80.
    QTest::newRow("no back, scale 1") << false << 0.0 << 1.0 << 760.0 << 24.0 << 632.0;
    QTest::newRow("with back, scale 1") << true << 0.0 << 1.0 << 760.0 << 24.0 << 552.0;
    QTest::newRow("top inset counts") << true << 30.0 << 1.0 << 760.0 << 24.0 << 522.0;
    // The bottom offset arrives already scaled and must not be multiplied again: 1520 - 48 - 2 x
    // (72 + 8 + 24) - 2 x 80 = 1104.
    QTest::newRow("scale 2") << true << 0.0 << 2.0 << 1520.0 << 48.0 << 1104.0;
    // The sum would be 150 - 24 - 72 - 8 - 24 - 80 = -58, and a negative height is of no use as a
    // widget's maximum.
    QTest::newRow("too small: zero, not negative") << true << 0.0 << 1.0 << 150.0 << 24.0 << 0.0;
}

void TestChromeStyle::liveToolsPanelMaxHeight() {
    QFETCH(bool, showsBack);
    QFETCH(double, topInset);
    QFETCH(double, scale);
    QFETCH(double, windowHeight);
    QFETCH(double, bottomOffset);
    QFETCH(double, maxHeight);
    QCOMPARE(ChromeStyle::liveToolsPanelMaxHeight(showsBack, topInset, scale, windowHeight, bottomOffset),
             maxHeight);
}

void TestChromeStyle::packagedTypefacesLoad() {
    QVERIFY(loadChromeFonts());
    QVERIFY(loadChromeFonts()); // a second call is harmless
    // QFontInfo tells which font was really matched, while QFont would only repeat the requested
    // family. A typeface that failed to load shows up here as a substitute's name.
    QCOMPARE(QFontInfo(ChromeStyle::text(14)).family(), QStringLiteral("Varela Round"));
    QCOMPARE(QFontInfo(ChromeGlyphs::font(24)).family(), chromeGlyphFamily());
    QVERIFY(QFontDatabase::families().contains(chromeGlyphFamily()));
    QCOMPARE(ChromeStyle::text(15, 600).pixelSize(), 15);
}

void TestChromeStyle::glyphFontHoldsEveryNamedGlyph() {
    const QFontMetrics metrics(ChromeGlyphs::font(24));
    // The list is kept by hand, so a new glyph is checked only once it is added here.
    const ChromeGlyph glyphs[] = {
        ChromeGlyph::gallery,    ChromeGlyph::camera,        ChromeGlyph::videoCamera,
        ChromeGlyph::record,     ChromeGlyph::pause,         ChromeGlyph::stop,
        ChromeGlyph::play,       ChromeGlyph::back,          ChromeGlyph::brokenImage,
        ChromeGlyph::usb,        ChromeGlyph::wifi,          ChromeGlyph::legacyDevice,
        ChromeGlyph::lock,       ChromeGlyph::rotateRight,   ChromeGlyph::rotateLeft,
        ChromeGlyph::flip,       ChromeGlyph::zoomIn,        ChromeGlyph::zoomOut,
        ChromeGlyph::cover,      ChromeGlyph::snowflake,     ChromeGlyph::reset,
        ChromeGlyph::refresh,    ChromeGlyph::expandMore,    ChromeGlyph::expandLess,
        ChromeGlyph::close,      ChromeGlyph::check,         ChromeGlyph::deleteItem,
        ChromeGlyph::folderOpen, ChromeGlyph::photo,         ChromeGlyph::videoLibrary,
        ChromeGlyph::visibility, ChromeGlyph::visibilityOff, ChromeGlyph::contentCopy,
        ChromeGlyph::openInNew,  ChromeGlyph::settings,      ChromeGlyph::wifiPassword,
        ChromeGlyph::info,       ChromeGlyph::warning,       ChromeGlyph::help,
    };
    for (ChromeGlyph glyph : glyphs) {
        // The enumerator's value is itself the code point. The Ucs4 query takes it whole, also
        // when it does not fit in one 16-bit QChar.
        const auto codePoint = static_cast<uint>(glyph);
        QVERIFY2(metrics.inFontUcs4(codePoint), qPrintable(QString::number(codePoint, 16)));
    }

    // A glyph really inks its box: drawn 48 pixels big, it covers a good part of it.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A QImage created from a size holds undefined pixels, which would be counted as ink below.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        ChromeGlyphs::paint(painter, ChromeGlyph::gallery, QRectF(8, 8, 48, 48), 48, Qt::black);
    }
    int inked = 0;
    int outside = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Counting only pixels that are more than half opaque leaves out the faint antialiased
            // rim.
            if (qAlpha(image.pixel(x, y)) > 128) {
                ++inked;
                // The box covers pixels 8 to 55 both ways; 7 and 56 are tolerated, so a glyph may
                // spill over by one pixel on each side.
                if (x < 7 || x > 56 || y < 7 || y > 56)
                    ++outside;
            }
        }
    }
    // The box has 48 x 48 = 2304 pixels, so 300 asks for roughly an eighth of it.
    QVERIFY2(inked > 300, qPrintable(QString::number(inked)));
    QCOMPARE(outside, 0);
}

void TestChromeStyle::packagedPictures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("minAspect");
    QTest::addColumn<double>("maxAspect");

    QTest::newRow("logo") << ChromeAssets::logo() << 2.0 << 4.0;
    for (AppVariant variant : {AppVariant::ivroView, AppVariant::ivroScope}) {
        // Row names carry the variant because both variants add rows with the same endings, and a
        // failure must tell them apart.
        const QByteArray name = variant == AppVariant::ivroView ? "view " : "scope ";
        QTest::newRow(name + "product name") << ChromeAssets::productName(variant) << 3.5 << 4.5;
        QTest::newRow(name + "usb") << ChromeAssets::usbNoConnection(variant) << 1.0 << 2.0;
        QTest::newRow(name + "wifi") << ChromeAssets::wifiNoConnection(variant) << 1.0 << 2.0;
    }
}

void TestChromeStyle::packagedPictures() {
    QFETCH(QString, path);
    QFETCH(double, minAspect);
    QFETCH(double, maxAspect);
    const QImage image(path);
    // This has to come before the division: a null image has height 0, and the macro leaves the
    // slot on failure.
    QVERIFY2(!image.isNull(), qPrintable(path));
    const double aspect = double(image.width()) / image.height();
    QVERIFY2(aspect >= minAspect && aspect <= maxAspect, qPrintable(QString::number(aspect)));
    QVERIFY(image.width() >= 1000);
    // Drawn on the variant background: the corners are see-through.
    QVERIFY(image.hasAlphaChannel());
    // An image can have an alpha channel and still be opaque everywhere, so two opposite corners
    // are looked at as well.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    QVERIFY(QFileInfo(path).size() < 300 * 1024);
}

void TestChromeStyle::blurSpreadsLikeAGaussian() {
    // An opaque vertical line blurred with sigma 4 spreads sideways with (about)
    // that deviation and keeps its weight. A line, not a dot, so the values stay
    // large enough for 8-bit rounding not to dominate.
    constexpr int n = 61;
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < n; ++y)
        image.setPixel(n / 2, y, qRgba(255, 255, 255, 255));
    ChromePaint::blur(image, 4.0, false);
    // The spread is measured as a weighted standard deviation: the sum of alpha times squared
    // distance from the line, divided by the sum of alpha, then the square root.
    double total = 0;
    double moment = 0;
    // The middle row is 30 pixels, or 7.5 sigma, from the top and bottom edges, so the fading at
    // the line's ends does not reach it.
    const int row = n / 2;
    for (int x = 0; x < n; ++x) {
        const int a = qAlpha(image.pixel(x, row));
        total += a;
        moment += a * double((x - n / 2) * (x - n / 2));
    }
    // Blurring moves weight but adds none, so the row should still sum to about the line's 255.
    // The slack of 20 takes in the rounding of each column to 8 bits.
    QVERIFY2(std::abs(total - 255) < 20, qPrintable(QString::number(total)));
    const double sigma = std::sqrt(moment / total);
    QVERIFY2(std::abs(sigma - 4.0) < 0.5, qPrintable(QString::number(sigma)));
    // Symmetric about the line, highest on it, nothing far away.
    QCOMPARE(qAlpha(image.pixel(n / 2 - 3, row)), qAlpha(image.pixel(n / 2 + 3, row)));
    QVERIFY(qAlpha(image.pixel(n / 2, row)) > qAlpha(image.pixel(n / 2 + 2, row)));
    QCOMPARE(qAlpha(image.pixel(0, row)), 0);
}

void TestChromeStyle::blurKeepsFlatBackdropsFlat() {
    // With edges extended a uniform picture stays uniform up to its borders;
    // without, its borders fade (as a shadow's must).
    QImage flat(40, 30, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(200, 40, 10));
    // The blur works in place, so each case gets its own copy and flat stays as the reference.
    QImage extended = flat;
    ChromePaint::blur(extended, 6.0, true);
    QCOMPARE(extended.pixel(0, 0), flat.pixel(0, 0));
    QCOMPARE(extended.pixel(39, 29), flat.pixel(39, 29));
    QImage faded = flat;
    ChromePaint::blur(faded, 6.0, false);
    // At a corner only about a quarter of the kernel lies on the picture, which leaves an alpha
    // near 255 / 4 = 64. The centre, 15 pixels or 2.5 sigma from the nearest edge, loses almost
    // nothing.
    QVERIFY(qAlpha(faded.pixel(0, 0)) < 128);
    QVERIFY(qAlpha(faded.pixel(20, 15)) > 240);
}

QTEST_MAIN(TestChromeStyle)
#include "tst_chrome_style.moc"
