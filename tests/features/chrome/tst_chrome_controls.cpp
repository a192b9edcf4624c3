// ctest-label: ui
#include "features/chrome/chrome_action_button.h"
#include "features/chrome/chrome_back_button.h"
#include "features/chrome/chrome_bezel.h"
#include "features/chrome/chrome_center_left_slot.h"
#include "features/chrome/chrome_center_right_slot.h"
#include "features/chrome/chrome_chip.h"
#include "features/chrome/chrome_circle_button.h"
#include "features/chrome/chrome_focus_ring.h"
#include "features/chrome/chrome_frosted_panel.h"
#include "features/chrome/chrome_halo_button.h"
#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/chrome_top_left_slot.h"
#include "testlib/test_support.h"

#include <QWidget>
#include <QtTest>

#include <memory>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// A shown window of the given size (scale: see ChromeStyle).
std::unique_ptr<QWidget> makeWindow(QSize size) {
    // The caller owns the window, and with it the controls parented to it. Waiting for exposure
    // matters because the tests go on to click and grab. A timeout merely warns: QVERIFY returns
    // without a value and so does not fit a function that has to return one.
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    return window;
}

// Names a button class in a data row, so that one test body can run over several of them through
// makeButton.
enum class Kind { square, circle, halo, back, action };

// Builds a button of the given kind with fixed text and glyph; the parent owns it. An empty action
// is allowed and gives a disabled button until setAction supplies one.
ChromeButton* makeButton(Kind kind, ChromeAction action, QWidget* parent) {
    switch (kind) {
    case Kind::square:
        return new ChromeSquareButton(ChromeGlyph::gallery, QStringLiteral("Gallery"), std::move(action),
                                      parent);
    case Kind::circle:
        return new ChromeCircleButton(ChromeGlyph::record, QStringLiteral("Record"), std::move(action),
                                      QColor::fromRgba(0xFFFABBCB), parent);
    case Kind::halo:
        // The 72 is the halo's outer side at scale 1, the size that the "halo at 1" row expects.
        return new ChromeHaloButton(ChromeGlyph::expandMore, std::move(action), QStringLiteral("Tools"), 48,
                                    72, 24, 2, parent);
    case Kind::back:
        return new ChromeBackButton(std::move(action), parent);
    case Kind::action:
        return new ChromeActionButton(QStringLiteral("Connect"), std::move(action), false, parent);
    }
    // Reached just for a value outside the enumeration, as each case above returns.
    return nullptr;
}

// A point well inside the button's shape.
void clickCentre(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

// Lets test data columns hold a Kind. It stands at global scope and before the first addColumn or
// QFETCH that uses the type.
Q_DECLARE_METATYPE(Kind)

class TestChromeControls : public QObject {
    Q_OBJECT
private slots:
    // The keyboard's place shows as a ring around the control, drawn above it,
    // that follows it and goes with the focus; a click shows no ring.
    void focusRingFollowsTheKeyboard() {
        // The ring is one for the whole application and is reached through current(), which is
        // null while no ring shows. Installing comes first, so that the focus changes below are
        // seen.
        ChromeFocusRing::install();
        QWidget window;
        auto* first = new ChromeSquareButton(ChromeGlyph::close, QStringLiteral("Close"), [] {});
        first->setParent(&window);
        auto* second = new ChromeCircleButton(
            ChromeGlyph::camera, QStringLiteral("Photo"), [] {}, ChromeStyle::accent(), &window);
        first->move(20, 20);
        second->move(120, 20);
        window.resize(300, 200);
        window.show();
        // A widget gets keyboard focus only in an active window, so being exposed is not enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The window's activation focused a control: no ring until the keyboard moves.
        QVERIFY(!ChromeFocusRing::current());
        // The activation may have focused this very button, and setting focus on the focused
        // widget is no change. Clearing it first makes the next line a real focus change with the
        // Tab reason.
        first->clearFocus();
        first->setFocus(Qt::TabFocusReason);
        QVERIFY(ChromeFocusRing::current());
        QCOMPARE(ChromeFocusRing::current()->target(), first);
        QVERIFY(ChromeFocusRing::current()->isVisible());
        QVERIFY(ChromeFocusRing::current()->geometry().contains(first->geometry()));
        // Together with the line above: the ring contains the button but is not the same
        // rectangle, so it reaches beyond it.
        QVERIFY(ChromeFocusRing::current()->geometry() != first->geometry());
        // The ring is the button's sibling, not its child. A child would be clipped to the button,
        // and the two geometries could not be compared directly.
        QCOMPARE(ChromeFocusRing::current()->parentWidget(), &window);
        // Drawn: its edge has the accent colour, its middle shows the control.
        const QImage ring = ChromeFocusRing::current()->grab().toImage();
        // Half the width along, in the second row of pixels: on the top stroke and clear of the
        // corners.
        QCOMPARE(QColor(ring.pixel(ring.width() / 2, 1)).rgb(), ChromeStyle::accent().rgb());

        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        QTRY_COMPARE(ChromeFocusRing::current()->target(), second);
        // The focus does not change here, and the next line does not wait: the ring must follow
        // its target's move at once.
        second->move(150, 60);
        QVERIFY(ChromeFocusRing::current()->geometry().contains(second->geometry()));

        // The reason decides, not the widget: the same button had a ring when it was reached by
        // Tab.
        first->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(!ChromeFocusRing::current());
    }

    // Qt Test pairs slots by name: the one ending in _data fills the table, then the slot without
    // the ending runs once for each row. Both must be declared as private slots to be found.
    void buttonSizeFollowsTheWindow_data();
    void buttonSizeFollowsTheWindow();
    void buttonRunsItsActionOnlyWhenItHasOne_data();
    void buttonRunsItsActionOnlyWhenItHasOne();
    void actionMayReplaceItselfWhileRunning();
    void roundButtonsIgnorePressesOutsideTheirDisc();
    void actionButtonIsDisabledAndShowsASpinnerWhileBusy();
    void backButtonIsAHaloWithBackTooltip();
    void buttonFollowsItsWindowWhenReparented();
    void slotsPlaceTheirChild_data();
    void slotsPlaceTheirChild();
    void chipAndBezelWrapTheirChild();
    void bezelShadowFollowsTheBezel();
    void frostedPanelBlursOnlyWhatIsBehindIt();
    void frostedPanelRefreshesItsBackdropAtABoundedRate();
};

// The scale is the smaller of width / 360 and height / 760, with a floor of 0.9, and a side is its
// size at scale 1 times that. For 540 x 1140 both ratios are 1.5, so the back button is 72 x 1.5 =
// 108.
void TestChromeControls::buttonSizeFollowsTheWindow_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("side");

    QTest::newRow("square at 1") << Kind::square << QSize(360, 760) << 56;
    QTest::newRow("square at 2") << Kind::square << QSize(720, 1520) << 112;
    // The height is the tighter side: 1080 / 760 is about 1.42 against 1920 / 360 = 5.33, so the
    // side is 79.6, rounded to 80.
    QTest::newRow("square at 1080/760") << Kind::square << QSize(1920, 1080) << qRound(56 * 1080.0 / 760);
    // 480 / 760 is about 0.63, below the floor, so 0.9 applies: 50.4, rounded to 50.
    QTest::newRow("square at the floor") << Kind::square << QSize(320, 480) << qRound(56 * 0.9);
    QTest::newRow("circle at 1") << Kind::circle << QSize(360, 760) << 48;
    QTest::newRow("circle at 2") << Kind::circle << QSize(720, 1520) << 96;
    QTest::newRow("halo at 1") << Kind::halo << QSize(360, 760) << 72;
    QTest::newRow("halo at 2") << Kind::halo << QSize(720, 1520) << 144;
    QTest::newRow("back at 1.5") << Kind::back << QSize(540, 1140) << 108;
}

void TestChromeControls::buttonSizeFollowsTheWindow() {
    QFETCH(Kind, kind);
    QFETCH(QSize, window);
    QFETCH(int, side);
    // Start elsewhere, then resize: the button must follow the window's size.
    auto host = makeWindow(QSize(360, 760));
    ChromeButton* button = makeButton(
        kind, [] {}, host.get());
    button->show();
    host->resize(window);
    QTRY_COMPARE(button->size(), QSize(side, side));
    // The hint has to agree with the actual size, or a layout would give the button a different
    // one.
    QCOMPARE(button->sizeHint(), QSize(side, side));
}

void TestChromeControls::buttonRunsItsActionOnlyWhenItHasOne_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("square") << Kind::square;
    QTest::newRow("circle") << Kind::circle;
    QTest::newRow("halo") << Kind::halo;
    QTest::newRow("back") << Kind::back;
    QTest::newRow("action") << Kind::action;
}

// Having an action is what enables a button. The test goes from none to one and back to none, and
// counts the runs at each stage.
void TestChromeControls::buttonRunsItsActionOnlyWhenItHasOne() {
    QFETCH(Kind, kind);
    auto host = makeWindow(QSize(360, 760));
    int runs = 0;
    ChromeButton* button = makeButton(kind, {}, host.get());
    button->show();
    // The tooltip does not depend on the action: a disabled button still tells what it is for.
    QVERIFY(!button->toolTip().isEmpty());

    QVERIFY(!button->isEnabled());
    clickCentre(button);
    QCOMPARE(runs, 0);

    button->setAction([&runs] { ++runs; });
    QVERIFY(button->isEnabled());
    clickCentre(button);
    QCOMPARE(runs, 1);
    // A press that is released outside the button is no press.
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width() + 20, button->height() + 20));
    QCOMPARE(runs, 1);

    button->setAction({});
    QVERIFY(!button->isEnabled());
    clickCentre(button);
    // A click made in code has to be stopped as well, not just one from the mouse.
    button->click();
    QCOMPARE(runs, 1);
}

// The first click adds 1, swaps the action and adds 1 again, so first ends at 2; the second click
// runs the replacement once. The second increment still reads the lambda's captures, so the button
// must keep the running action alive until it returns.
void TestChromeControls::actionMayReplaceItselfWhileRunning() {
    auto host = makeWindow(QSize(360, 760));
    auto* button = new ChromeSquareButton(ChromeGlyph::camera, QStringLiteral("Photo"), {}, host.get());
    button->show();
    int first = 0;
    int second = 0;
    // The counters are captured by reference and the button pointer by value.
    button->setAction([&, button] {
        ++first;
        // Replacing the running action must not destroy it under our feet.
        button->setAction([&] { ++second; });
        ++first;
    });
    clickCentre(button);
    clickCentre(button);
    QCOMPARE(first, 2);
    QCOMPARE(second, 1);
}

void TestChromeControls::roundButtonsIgnorePressesOutsideTheirDisc() {
    auto host = makeWindow(QSize(360, 760));
    int runs = 0;
    auto* circle = new ChromeCircleButton(
        ChromeGlyph::stop, QStringLiteral("Stop"), [&] { ++runs; }, Qt::green, host.get());
    circle->show();
    // The button is 48 pixels wide at this scale, so its disc has a radius of 24 around (24, 24).
    // The point (1, 1) is in the widget's rectangle but about 32.5 from the centre, so the press
    // must miss.
    QTest::mouseClick(circle, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(runs, 0);
    QTest::mouseClick(circle, Qt::LeftButton, {}, circle->rect().center());
    QCOMPARE(runs, 1);
}

void TestChromeControls::actionButtonIsDisabledAndShowsASpinnerWhileBusy() {
    auto host = makeWindow(QSize(360, 760));
    int runs = 0;
    auto* button = new ChromeActionButton(
        QStringLiteral("Connect to the scope"), [&] { ++runs; }, false, host.get());
    button->show();
    QCOMPARE(button->toolTip(), QStringLiteral("Connect to the scope"));
    // Kept for later: leaving the busy state has to bring back exactly this size.
    const QSize idle = button->size();
    // chip margins 2 x 6, bezel ring 2 x 4, padding 2 x 7 around a 15-pixel line.
    QVERIFY2(idle.height() >= 34 + 15 && idle.height() <= 34 + 24,
             qPrintable(QString::number(idle.height())));
    // Padding of 2 x 18 and chip and ring of 2 x (6 + 4) make the 56 around the label; the text
    // itself is taken to need more than 100.
    QVERIFY(idle.width() > 36 + 20 + 100);

    button->setBusy(true);
    // Being busy disables the button although its action is still set; once it ends, the same
    // action runs again without a new setAction.
    QVERIFY(!button->isEnabled());
    clickCentre(button);
    QCOMPARE(runs, 0);
    // The 22-pixel spinner replaces the label.
    QCOMPARE(button->size(), QSize(22 + 2 * (18 + 4 + 6), 22 + 2 * (7 + 4 + 6)));

    button->setBusy(false);
    QCOMPARE(button->size(), idle);
    clickCentre(button);
    QCOMPARE(runs, 1);
}

void TestChromeControls::backButtonIsAHaloWithBackTooltip() {
    auto host = makeWindow(QSize(360, 760));
    int runs = 0;
    auto* back = new ChromeBackButton([&] { ++runs; }, host.get());
    back->show();
    QCOMPARE(back->toolTip(), QStringLiteral("Back"));
    QCOMPARE(back->glyph(), ChromeGlyph::back);
    QCOMPARE(back->innerSize(), 48.0);
    QCOMPARE(back->outerSize(), 72.0);
    // The halo is part of the button.
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(36, 4));
    QCOMPARE(runs, 1);
}

void TestChromeControls::buttonFollowsItsWindowWhenReparented() {
    auto small = makeWindow(QSize(360, 760));
    auto large = makeWindow(QSize(720, 1520));
    // The button sits in a page, so its own parent stays the same throughout. It has to notice
    // that an ancestor has moved to a window of scale 2, where 56 becomes 112.
    auto* page = new QWidget(small.get());
    auto* button = new ChromeSquareButton(
        ChromeGlyph::camera, QStringLiteral("Photo"), [] {}, page);
    page->show();
    QTRY_COMPARE(button->width(), 56);
    // The page (not the button) moves to the other window.
    page->setParent(large.get());
    // Qt hides a widget when its parent is changed, so the page must be shown again.
    page->show();
    QTRY_COMPARE(button->width(), 112);
}

void TestChromeControls::slotsPlaceTheirChild_data() {
    // 0 is top left, 1 is centre left and 2 is centre right, as the test body picks them.
    QTest::addColumn<int>("placement");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("geometry");

    // The 72-pixel back control is centred in an 84-pixel column 20 from the edge.
    QTest::newRow("top left at 1") << 0 << QSize(360, 760) << QRect(26, 24, 72, 72);
    QTest::newRow("top left at 2") << 0 << QSize(720, 1520) << QRect(52, 48, 144, 144);
    // Centred vertically: (760 - 72) / 2 = 344.
    QTest::newRow("centre left at 1") << 1 << QSize(360, 760) << QRect(26, 344, 72, 72);
    // x is 262, so the control ends at 334 and leaves 26 at the right, the mirror image of the
    // left slot.
    QTest::newRow("centre right at 1") << 2 << QSize(360, 760) << QRect(360 - 20 - 84 + 6, 344, 72, 72);
    // The height keeps the scale at 1, so the extra width shifts the control without enlarging it.
    QTest::newRow("centre right, wide window")
        << 2 << QSize(1520, 760) << QRect(1520 - 20 - 84 + 6, 344, 72, 72);
}

void TestChromeControls::slotsPlaceTheirChild() {
    QFETCH(int, placement);
    QFETCH(QSize, window);
    QFETCH(QRect, geometry);
    auto host = makeWindow(QSize(400, 400));
    // Made without a parent: the slot takes it in, which is why its geometry is checked in the
    // slot's own coordinates below.
    auto* back = new ChromeBackButton([] {});
    ChromeSideSlot* slot = nullptr;
    if (placement == 0)
        slot = new ChromeTopLeftSlot(back, host.get());
    else if (placement == 1)
        slot = new ChromeCenterLeftSlot(back, host.get());
    else
        slot = new ChromeCenterRightSlot(back, host.get());
    slot->show();
    // The slot was built in a window of another size, so its place has to be worked out anew on
    // the resize.
    host->resize(window);
    QTRY_COMPARE(slot->geometry(), geometry);
    // The slot is just as large as its control; the wider column shows in its position, not in its
    // size.
    QCOMPARE(back->geometry(), QRect(QPoint(0, 0), geometry.size()));
}

void TestChromeControls::chipAndBezelWrapTheirChild() {
    auto host = makeWindow(QSize(720, 1520));
    auto* inner = new QWidget;
    // A fixed size is not scaled; just the wrapper's own margins are, so the two can be told apart
    // in the sums below.
    inner->setFixedSize(100, 40);
    auto* chip = new ChromeChip(inner, host.get());
    chip->show();
    // 6 all round, times scale 2.
    QCOMPARE(chip->sizeHint(), QSize(124, 64));
    // The window has no layout, so the wrapper has to be given its size by hand before the child's
    // place can be checked.
    chip->resize(chip->sizeHint());
    QCOMPARE(inner->geometry(), QRect(12, 12, 100, 40));
    chip->setMargins(QMarginsF(16, 16, 16, 16));
    // New margins count at scale 1 too: 100 + 2 x 32 = 164 and 40 + 2 x 32 = 104.
    QCOMPARE(chip->sizeHint(), QSize(164, 104));

    auto* face = new QWidget;
    face->setFixedSize(80, 80);
    ChromeBezel::Look look;
    look.depth = 4;
    auto* bezel = new ChromeBezel(face, look, host.get());
    bezel->show();
    // A depth of 4 becomes 8 at scale 2, on both sides: 80 + 16 = 96.
    QCOMPARE(bezel->sizeHint(), QSize(96, 96));
    bezel->resize(bezel->sizeHint());
    QCOMPARE(face->geometry(), QRect(8, 8, 80, 80));
}

void TestChromeControls::bezelShadowFollowsTheBezel() {
    // The shadow reaches below the control; it is painted by a sibling stacked
    // just under the button. Render the window and look under the button.
    auto host = makeWindow(QSize(360, 760));
    // A plain white ground, so that a grey value below 250 can come from the shadow alone and pure
    // white means there is none.
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, Qt::white);
    host->setPalette(palette);
    auto* button = new ChromeSquareButton(
        ChromeGlyph::camera, QStringLiteral("Photo"), [] {}, host.get());
    button->move(100, 100);
    button->show();
    QTRY_COMPARE(button->size(), QSize(56, 56));
    const QImage before = host->grab().toImage();
    // Two pixels below the button's bottom edge lies its shadow.
    QVERIFY(qGray(before.pixel(128, 158)) < 250);
    // 44 pixels below the button the shadow must have faded out completely.
    QCOMPARE(before.pixel(128, 200), QColor(Qt::white).rgb());

    button->move(200, 300);
    // The same spot relative to the new place: 200 + 28 and 300 + 58. The window is grabbed anew
    // on each try, as the shadow may follow a little later.
    QTRY_VERIFY(qGray(host->grab().toImage().pixel(228, 358)) < 250);
    const QImage after = host->grab().toImage();
    // The shadow has to move, not be left behind or drawn twice.
    QCOMPARE(after.pixel(128, 158), QColor(Qt::white).rgb());

    button->hide();
    // As a sibling, the shadow is not hidden along with the button by Qt; it has to go by itself.
    QCOMPARE(host->grab().toImage().pixel(228, 358), QColor(Qt::white).rgb());
}

void TestChromeControls::frostedPanelBlursOnlyWhatIsBehindIt() {
    auto host = makeWindow(QSize(400, 400));
    // A plain child widget does not paint its palette's background unless it is told to fill it,
    // so both settings are needed. The page below has neither and lets the red through.
    auto solid = [](QColor color, QWidget* parent) {
        auto* widget = new QWidget(parent);
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
        return widget;
    };
    // Below: a red page; above it a transparent page (like a gallery over a live
    // page) holding the panel; above everything a blue bar.
    QWidget* red = solid(Qt::red, host.get());
    red->setGeometry(0, 0, 400, 400);
    auto* page = new QWidget(host.get());
    page->setGeometry(0, 0, 400, 400);
    QWidget* green = solid(Qt::green, page);
    green->setGeometry(0, 0, 400, 20);
    auto* panel = new ChromeFrostedPanel(nullptr, page);
    panel->setGeometry(50, 10, 300, 300);
    // Siblings stack in the order they are created, so this bar lies above the page and the panel
    // in it.
    QWidget* blue = solid(Qt::blue, host.get());
    blue->setGeometry(0, 150, 400, 40);
    // The window is already visible, and children added to a visible window stay hidden until they
    // are shown. Showing them does not alter the stacking.
    for (QWidget* w : {red, page, green, static_cast<QWidget*>(panel), blue})
        w->show();

    // Points in this image are relative to the panel at (50, 10), so (150, 5) is (200, 15) in the
    // window, within the green strip, and (150, 160) is (200, 170), where the blue bar lies. The
    // exact colours show that the image is not blurred yet.
    const QImage behind = panel->renderBehind();
    QCOMPARE(behind.size(), QSize(300, 300));
    // Under the panel: red, and the green strip of its own page at the top.
    QCOMPARE(behind.pixelColor(150, 200), QColor(Qt::red));
    QCOMPARE(behind.pixelColor(150, 5), QColor(Qt::green));
    // The blue bar is above the panel and not behind it.
    QCOMPARE(behind.pixelColor(150, 160), QColor(Qt::red));

    // On screen: a pale wash of red (white at 72 % over the blurred red).
    const QImage shown = host->grab().toImage();
    const QColor middle = shown.pixelColor(200, 250);
    // Over pure red the wash leaves red at 255 and lifts green to 0.72 x 255, about 184; the
    // bounds leave room for the blur and for rounding. The point is 60 pixels below the blue bar.
    QVERIFY2(middle.red() > 240 && middle.green() > 170 && middle.green() < 200, qPrintable(middle.name()));
    QVERIFY(!panel->backdrop().isNull());
}

void TestChromeControls::frostedPanelRefreshesItsBackdropAtABoundedRate() {
    auto host = makeWindow(QSize(200, 200));
    auto* below = new QWidget(host.get());
    below->setAutoFillBackground(true);
    auto paintBelow = [below](QColor color) {
        QPalette palette = below->palette();
        palette.setColor(QPalette::Window, color);
        below->setPalette(palette);
    };
    paintBelow(Qt::red);
    below->setGeometry(0, 0, 200, 200);
    auto* panel = new ChromeFrostedPanel(nullptr, host.get());
    panel->setGeometry(20, 20, 160, 160);
    below->show();
    panel->show();
    // Far longer than the test can take, so no second refresh falls due. The grab that follows
    // still fills the backdrop, as there is none yet.
    panel->setRefreshInterval(std::chrono::hours(1));
    host->grab();
    auto middle = [panel] {
        // The middle is taken from the image's own size, so the check does not depend on the
        // backdrop having the panel's resolution.
        const QImage backdrop = panel->backdrop();
        return backdrop.pixelColor(backdrop.width() / 2, backdrop.height() / 2);
    };
    QCOMPARE(middle(), QColor(Qt::red));
    // Repainted with every change below (as over a live picture), the panel
    // keeps its backdrop until the interval has passed...
    paintBelow(Qt::blue);
    host->grab();
    QCOMPARE(middle(), QColor(Qt::red));
    const QRgb kept = host->grab().toImage().pixel(100, 100);
    // The wash makes the colours pale, so red and blue are compared with each other and not with
    // fixed values.
    QVERIFY2(qRed(kept) > qBlue(kept), qPrintable(QColor(kept).name()));
    // ...and then shows what is behind it now, without another change below.
    panel->setRefreshInterval(std::chrono::milliseconds(0));
    // Nothing here grabs or repaints the window: the panel must refresh itself once the shorter
    // interval allows it.
    QTRY_COMPARE(middle(), QColor(Qt::blue));
    const QRgb shown = host->grab().toImage().pixel(100, 100);
    QVERIFY2(qBlue(shown) > qRed(shown), qPrintable(QColor(shown).name()));
}

QTEST_MAIN(TestChromeControls)
#include "tst_chrome_controls.moc"
