// ctest-label: ui
#include "features/chrome/app_variant.h"
#include "features/shell/app_shell.h"
#include "features/shell/page_stack.h"
#include "features/shell/shell_navigation.h"
#include "features/shell/source_choice_screen.h"
#include "testlib/test_support.h"

using namespace ivro;

// Tests the page where the user picks a video source. Text is turned into an AppVariant, which
// decides the product name and the Wi-Fi method; layoutFor is checked as a plain calculation from
// window size to button size; and a real AppShell is clicked through to see which ConnectionMethod
// reaches the connectPage callback. The last test pops the stack after each click, since the
// buttons belong to the page at the bottom.
Q_DECLARE_METATYPE(ConnectionMethod)

class TestSourceChoice : public QObject {
    Q_OBJECT
private slots:
    void variantText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("scope");
        QTest::newRow("Scope") << "Scope" << true;
        QTest::newRow("IVROSCOPE") << "IVROSCOPE" << true;
        // Case and the hyphen do not matter, but the whole text must fit: "microscope" below ends
        // in "scope" and is still not the scope variant.
        QTest::newRow("ivro-scope") << "ivro-scope" << true;
        QTest::newRow("ivroview") << "ivroview" << false;
        // Empty or unknown text falls back to the viewer instead of failing.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("other") << "microscope" << false;
    }
    void variantText() {
        QFETCH(QString, text);
        QFETCH(bool, scope);
        const AppVariant variant = AppVariantConfig::fromText(text);
        QCOMPARE(variant == AppVariant::ivroScope, scope);
        QCOMPARE(AppVariantConfig::productName(variant),
                 scope ? QString("Ivro-Scope") : QString("Ivro-View"));
        QCOMPARE(SourceChoiceScreen::_wifiMethod(variant),
                 scope ? ConnectionMethod::scopeWifi : ConnectionMethod::wifi);
    }

    // Button side from the window: 224·s when there is room, shrinking with the
    // height left but never below 80, capped at 120·s in compact windows.
    void buttonSide_data() {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<double>("side");
        QTest::newRow("tall phone-like") << QSizeF(360, 760) << false << 224.0;
        // s is height / 760 here, about 0.947, which gives a side of about 212.2.
        QTest::newRow("1280x720") << QSizeF(1280, 720) << false << 224.0 * 720 / 760;
        // 120 · 0.9: the compact cap with s = 0.9.
        QTest::newRow("compact 900x480") << QSizeF(900, 480) << true << 108.0;
        // s = 0.9 and only 104.8 left for the group: 104.8 - 28.8 is below the floor.
        QTest::newRow("floor of 80") << QSizeF(300, 310) << false << 80.0;
        // s = 0.9 leaves 400 - 21.6 - 104.4 - 79.2 = 194.8 for the group, and 194.8 - 28.8 = 166.
        // That is less than 224 · 0.9 = 201.6, so the height decides.
        QTest::newRow("shrunk to the height") << QSizeF(400, 400) << false << 166.0;
    }
    void buttonSide() {
        QFETCH(QSizeF, window);
        QFETCH(bool, compact);
        QFETCH(double, side);
        const auto l = SourceChoiceScreen::layoutFor(window, 4.0);
        QCOMPARE(l.compact, compact);
        // The sides come from fractions such as 720 / 760, so they are compared with a tolerance,
        // and a failure prints the computed side.
        QVERIFY2(qAbs(l.buttonSide - side) < 1e-6, qPrintable(QString::number(l.buttonSide)));
    }

    void shrinksToTheHeightLeft() {
        // 360 x 400: s = 0.9; content height = 400 - 21.6 - 104.4; area = that - 14.4 - 50.4 - 14.4.
        const auto l = SourceChoiceScreen::layoutFor(QSizeF(360, 400), 4.0);
        const double s = 0.9;
        QVERIFY(!l.compact);
        QCOMPARE(l.scale, s);
        // With room to spare the side would be 201.6; here it must be the area's height less 32 ·
        // 0.9 = 28.8.
        QVERIFY(l.buttonSide < 224 * s);
        QVERIFY(qAbs(l.buttonSide - (l.buttonArea.height() - 32 * s)) < 1e-6);
    }

    void buttonsPushTheirMethodAndBackIsRefused() {
        // Declared before the shell, so the list outlives the callback that writes to it by
        // reference.
        QList<ConnectionMethod> pushed;
        auto app = std::make_shared<AppContext>();
        app->variant = AppVariant::ivroScope;
        app->connectPage = [&](ConnectionMethod m) {
            pushed << m;
            return new QWidget;
        };
        AppShell shell(app);
        shell.resize(1280, 720);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        PageStack& stack = *shell.navigator();
        auto* screen = qobject_cast<SourceChoiceScreen*>(stack.top());
        QVERIFY(screen);
        // USB, Wi-Fi and any camera by its network address, in both variants.
        QCOMPARE(SourceChoiceScreen::choices(app->variant).size(), size_t(3));
        QCOMPARE(SourceChoiceScreen::choices(AppVariant::ivroView).back().method, ConnectionMethod::network);
        auto* wifi = screen->findChild<SourceMethodButton*>("sourceButton_Wi-Fi");
        auto* usb = screen->findChild<SourceMethodButton*>("sourceButton_USB");
        auto* network = screen->findChild<SourceMethodButton*>("sourceButton_Network");
        QVERIFY(wifi && usb && network);
        // Same size as the 1280x720 row above, so the widget must use layoutFor's result: 212.2,
        // rounded to 212.
        QCOMPARE(wifi->width(), qRound(224 * 720.0 / 760));
        QTest::mouseClick(wifi, Qt::LeftButton);
        // scopeWifi, not wifi, because the variant was set to ivroScope before the shell was
        // built.
        QCOMPARE(pushed, QList<ConnectionMethod>({ConnectionMethod::scopeWifi}));
        QCOMPARE(stack.depth(), 2);
        // Back to the choice page, so that the next button is on top again when it is clicked.
        stack.pop();
        QTest::mouseClick(usb, Qt::LeftButton);
        QCOMPARE(pushed.last(), ConnectionMethod::usb);
        stack.pop();
        QTest::mouseClick(network, Qt::LeftButton);
        QCOMPARE(pushed.last(), ConnectionMethod::network);
        stack.pop();
        // The choice page is the last one on the stack, so going back is refused and the page
        // stays.
        QVERIFY(!stack.maybePop());
        QCOMPARE(stack.top(), screen);
    }
};

QTEST_MAIN(TestSourceChoice)
#include "tst_source_choice.moc"
