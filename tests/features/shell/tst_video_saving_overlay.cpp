// ctest-label: ui
#include "features/shell/video_saving_overlay.h"
#include "testlib/test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace ivro;

// Checks the overlay shown while a video is being saved: the percentage it prints, the input it
// blocks and the area it covers. Progress is an optional double, where no value means unknown, and
// the macro lets the test table carry that type. The widget tests share a Fixture with a real
// window, put the overlay on top of its shell widget and watch whether events still reach the
// controls behind. The input test tries the same controls before, during and after the overlay, so
// a blocked event can be told from one that would not have worked anyway.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// A shell-like window: a button, a text field and a scroll bar under the overlay.
struct Fixture {
    // Owns the whole widget tree: the raw pointers below are children that go with it. It has to
    // stay the first member, because the shell is constructed with it as parent.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* shell = new QWidget(window.get());
    QPushButton* button = new QPushButton(QStringLiteral("Back"), shell);
    QLineEdit* field = new QLineEdit(shell);
    QScrollBar* scroll = new QScrollBar(Qt::Vertical, shell);
    int pressed = 0;

    Fixture() {
        window->resize(360, 760);
        shell->setGeometry(window->rect());
        button->setGeometry(100, 100, 160, 60);
        field->setGeometry(40, 300, 280, 40);
        scroll->setGeometry(320, 400, 20, 300);
        scroll->setRange(0, 100);
        // The lambda keeps the address of this Fixture, so the object must stay where it was
        // created.
        QObject::connect(button, &QPushButton::clicked, [this] { ++pressed; });
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
    }
    // Clicks the window where `widget` sits, as the user would: the event goes to
    // whatever is on top there.
    void clickOn(QWidget* widget) {
        const QPoint at = widget->mapTo(window.get(), widget->rect().center());
        // Sent to the native window rather than to the widget, so that Qt picks the receiver by
        // position. A click sent straight to the button would bypass the overlay.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    }
};

} // namespace

class TestVideoSavingOverlay : public QObject {
    Q_OBJECT
private slots:
    void percentOf_data();
    void percentOf();
    void showsProgressOrSpins();
    void swallowsEveryInput();
    void coversItsParentAsItResizes();
};

void TestVideoSavingOverlay::percentOf_data() {
    QTest::addColumn<std::optional<double>>("progress");
    QTest::addColumn<int>("percent");
    QTest::newRow("unknown") << std::optional<double>() << 0;
    QTest::newRow("start") << std::optional<double>(0.0) << 0;
    QTest::newRow("just under a half") << std::optional<double>(0.494) << 49;
    // Rounds to the nearest whole percent: 49.5 becomes 50, while 49.4 in the row above becomes
    // 49.
    QTest::newRow("half rounds up") << std::optional<double>(0.495) << 50;
    QTest::newRow("0.994") << std::optional<double>(0.994) << 99;
    QTest::newRow("0.995") << std::optional<double>(0.995) << 100;
    QTest::newRow("done") << std::optional<double>(1.0) << 100;
    QTest::newRow("above one is clamped") << std::optional<double>(1.7) << 100;
    QTest::newRow("below zero is clamped") << std::optional<double>(-0.3) << 0;
    // NaN fails every ordered comparison, so it can slip through a clamp, and converting it to int
    // is undefined. It has to be caught separately and shown as 0.
    QTest::newRow("not a number") << std::optional<double>(std::numeric_limits<double>::quiet_NaN()) << 0;
}

void TestVideoSavingOverlay::percentOf() {
    QFETCH(std::optional<double>, progress);
    QFETCH(int, percent);
    QCOMPARE(VideoSavingOverlay::percentOf(progress), percent);
}

void TestVideoSavingOverlay::showsProgressOrSpins() {
    Fixture f;
    auto* overlay = new VideoSavingOverlay(std::nullopt, f.shell);
    overlay->show();
    auto* percent = overlay->findChild<QLabel*>("savingPercent");
    auto* title = overlay->findChild<QLabel*>("savingTitle");
    auto* hint = overlay->findChild<QLabel*>("savingHint");
    QVERIFY(percent && title && hint);
    QCOMPARE(title->text(), QStringLiteral("Saving video…"));
    QCOMPARE(hint->text(), QStringLiteral("Please wait — this can take a few seconds"));
    // Unknown progress shows no number at all, not "0%".
    QVERIFY(!percent->isVisible());

    overlay->setProgress(0.994);
    QVERIFY(percent->isVisible());
    QCOMPARE(percent->text(), QStringLiteral("99%"));
    overlay->setProgress(0.995);
    QCOMPARE(percent->text(), QStringLiteral("100%"));
    // Progress may become unknown again after a value was shown, and the label must then
    // disappear.
    overlay->setProgress(std::nullopt);
    QVERIFY(!percent->isVisible());

    // The card stays centred and no wider than 320.
    auto* card = overlay->findChild<QWidget*>("savingCard");
    QVERIFY(card->width() <= 320);
    // The shell is 360 x 760, so its centre is at 180, 380. One pixel of slack allows for the
    // integer rounding of QRect::center.
    QVERIFY(qAbs(card->geometry().center().x() - 180) <= 1);
    QVERIFY(qAbs(card->geometry().center().y() - 380) <= 1);
    // Everything on the card is on it, not cut off.
    QVERIFY(card->rect().contains(hint->geometry()));
}

void TestVideoSavingOverlay::swallowsEveryInput() {
    Fixture f;
    f.clickOn(f.button);
    // Proves that the click lands on the button while nothing covers it; otherwise the unchanged
    // count later would mean nothing.
    QCOMPARE(f.pressed, 1);
    f.field->setFocus();
    QTest::keyClicks(f.field, QStringLiteral("ab"));
    QCOMPARE(f.field->text(), QStringLiteral("ab"));

    auto* overlay = new VideoSavingOverlay(0.5, f.shell);
    overlay->show();

    f.clickOn(f.button);
    // Still the one press from before the overlay appeared.
    QCOMPARE(f.pressed, 0 + 1);
    // Keys meant for the field that had the focus go nowhere.
    QTest::keyClicks(f.field, QStringLiteral("cd"));
    // The keys were addressed to the field itself, so covering it on screen is not enough; they
    // have to be stopped before it handles them.
    QCOMPARE(f.field->text(), QStringLiteral("ab"));
    // The wheel does not scroll what lies behind.
    const QPoint at = f.scroll->mapTo(f.window.get(), f.scroll->rect().center());
    // An angle delta of -120 is one notch downwards, which would raise the value from 0.
    QWheelEvent wheel(at, f.window->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    // Goes directly to the scroll bar, not by position, so the overlay has to intercept events
    // meant for other widgets too.
    QApplication::sendEvent(f.scroll, &wheel);
    QCOMPARE(f.scroll->value(), 0);

    // Once the overlay goes, input reaches the page again.
    delete overlay;
    f.clickOn(f.button);
    QCOMPARE(f.pressed, 2);
    QTest::keyClicks(f.field, QStringLiteral("e"));
    QCOMPARE(f.field->text(), QStringLiteral("abe"));
    // The same event now scrolls, which shows that the value of 0 earlier was the overlay's doing
    // and not a wheel event without effect.
    QApplication::sendEvent(f.scroll, &wheel);
    QVERIFY(f.scroll->value() > 0);
}

void TestVideoSavingOverlay::coversItsParentAsItResizes() {
    Fixture f;
    auto* overlay = new VideoSavingOverlay(f.shell);
    overlay->show();
    QCOMPARE(overlay->geometry(), f.shell->rect());
    f.shell->resize(300, 500);
    // Checked right after the resize without running the event loop, so the overlay must follow
    // its parent immediately. The card's centre then moves to half the new height, 500 / 2 = 250.
    QCOMPARE(overlay->geometry(), QRect(0, 0, 300, 500));
    // Its card follows too.
    QVERIFY(qAbs(overlay->findChild<QWidget*>("savingCard")->geometry().center().y() - 250) <= 1);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestVideoSavingOverlay)
#include "tst_video_saving_overlay.moc"
