// ctest-label: ui
#include "features/shell/page_stack.h"
#include "testlib/test_support.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

using namespace ivro;

namespace {
// A page of `count` buttons, each counting its presses.
QWidget* buttonsPage(const QString& name, int count, int* presses) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(name + QString::number(i), page);
        button->setObjectName(name + QString::number(i));
        QObject::connect(button, &QPushButton::clicked, page, [presses] { ++*presses; });
        column->addWidget(button);
    }
    return page;
}
} // namespace

class TestPageStack : public QObject {
    Q_OBJECT
private slots:
    void seeThroughPagesKeepThePageBelowVisible() {
        PageStack stack;
        stack.resize(400, 300);
        stack.show();
        auto* first = new QWidget;
        auto* glass = new QWidget;
        auto* solid = new QWidget;
        stack.push(first);
        stack.push(glass, {.name = "/glass", .opaque = false});
        QVERIFY(first->isVisible());
        QVERIFY(glass->isVisible());
        QCOMPARE(glass->geometry(), stack.rect());
        QCOMPARE(stack.topName(), QString("/glass"));
        stack.push(solid);
        QVERIFY(!first->isVisible());
        QVERIFY(!glass->isVisible());
        QVERIFY(stack.pop());
        QVERIFY(first->isVisible());
        QVERIFY(glass->isVisible());
    }

    // A see-through page takes the keyboard as it takes the mouse: Tab and
    // Backtab cycle through the top page and the controls outside the stack,
    // never into the page below, and Space presses nothing there. The page
    // below gets its focus back when it is on top again.
    void theKeyboardNeverReachesACoveredPage_data() {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab") << false;
        QTest::newRow("Backtab") << true;
    }
    void theKeyboardNeverReachesACoveredPage() {
        QFETCH(bool, backwards);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* outside = new QPushButton(QStringLiteral("outside"), &window);
        auto* stack = new PageStack(&window);
        column->addWidget(stack, 1);
        column->addWidget(outside);
        int below = 0, above = 0;
        QWidget* first = buttonsPage(QStringLiteral("below"), 4, &below);
        stack->push(first);
        window.resize(400, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* kept = first->findChild<QPushButton*>(QStringLiteral("below2"));
        kept->setFocus(Qt::TabFocusReason);

        QWidget* glass = buttonsPage(QStringLiteral("above"), 2, &above);
        stack->push(glass, {.name = "/glass", .opaque = false});
        QVERIFY(first->isVisible());
        QVERIFY(glass->isAncestorOf(QApplication::focusWidget()));
        QSet<QWidget*> reached;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(!first->isAncestorOf(focus), qPrintable(focus->objectName()));
            reached << focus;
            QTest::keyClick(focus, Qt::Key_Space);
        }
        QCOMPARE(reached.size(), 3); // two buttons on top and the one outside
        QCOMPARE(below, 0);
        QVERIFY(above > 0);

        // Focus clicked or set into the covered page by code is sent back up too.
        first->findChild<QPushButton*>(QStringLiteral("below0"))->setFocus(Qt::MouseFocusReason);
        QVERIFY(!first->isAncestorOf(QApplication::focusWidget()));

        glass->findChild<QPushButton*>(QStringLiteral("above1"))->setFocus();
        QVERIFY(stack->pop());
        QCOMPARE(QApplication::focusWidget(), kept);
    }

    void removalIsReportedOnceWhateverRemovesThePage() {
        int popped = 0, replaced = 0, destroyed = 0;
        {
            PageStack stack;
            stack.push(new QWidget);
            stack.push(new QWidget, {.onRemoved = [&] { ++popped; }});
            stack.push(new QWidget, {.onRemoved = [&] { ++replaced; }});
            stack.replace(new QWidget, {.onRemoved = [&] { ++destroyed; }});
            QCOMPARE(replaced, 1);
            QCOMPARE(stack.depth(), 3);
            QVERIFY(stack.pop()); // the replacement
            QCOMPARE(destroyed, 1);
            QVERIFY(stack.pop());
            QCOMPARE(popped, 1);
            QVERIFY(!stack.pop()); // the first page stays
            stack.push(new QWidget, {.onRemoved = [&] { ++destroyed; }});
        }
        QCOMPARE(popped, 1);
        QCOMPARE(replaced, 1);
        QCOMPARE(destroyed, 2);
    }

    void removedPagesAreDeleted() {
        PageStack stack;
        stack.push(new QWidget);
        QPointer<QWidget> page = new QWidget;
        stack.push(page, {.fade = true});
        QVERIFY(stack.pop());
        QVERIFY(!stack.contains(page));
        QTRY_VERIFY(!page);
    }

    void backRequestsRespectTheRootAndRefusingPages() {
        PageStack stack;
        stack.push(new QWidget);
        QVERIFY(!stack.maybePop());
        auto* refusing = new QWidget;
        refusing->setProperty(PageNavigator::refusesBackProperty, true);
        stack.push(refusing);
        QVERIFY(!stack.maybePop());
        stack.push(new QWidget);
        QVERIFY(stack.maybePop());
        QCOMPARE(stack.top(), refusing);
    }

    void enclosingStacks() {
        PageStack root;
        auto* shell = new QWidget;
        root.push(shell);
        auto* nested = new PageStack(shell);
        auto* page = new QWidget;
        nested->push(page);
        auto* button = new QWidget(page);
        QCOMPARE(PageStack::of(button), nested);
        QCOMPARE(PageStack::rootOf(button), &root);
        QCOMPARE(PageStack::of(shell), &root);
        QCOMPARE(PageStack::of(&root), nullptr);
    }
};

QTEST_MAIN(TestPageStack)
#include "tst_page_stack.moc"
