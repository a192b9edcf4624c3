// ctest-label: ui
#include "features/shell/page_stack.h"
#include "testlib/test_support.h"

#include <QWidget>

using namespace ivro;

// Pages are handed over as bare pointers: the stack deletes them when they are removed or when it
// is destroyed itself.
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
        // Pages are opaque unless told otherwise, so the plain push of `solid` below hides both
        // pages under it.
        stack.push(glass, {.name = "/glass", .opaque = false});
        QVERIFY(first->isVisible());
        QVERIFY(glass->isVisible());
        // A see-through page still fills the whole stack, not just the part it paints.
        QCOMPARE(glass->geometry(), stack.rect());
        QCOMPARE(stack.topName(), QString("/glass"));
        stack.push(solid);
        QVERIFY(!first->isVisible());
        QVERIFY(!glass->isVisible());
        QVERIFY(stack.pop());
        // One pop brings back two pages: `glass` is on top again, and `first` shows because
        // `glass` is not opaque.
        QVERIFY(first->isVisible());
        QVERIFY(glass->isVisible());
    }

    void removalIsReportedOnceWhateverRemovesThePage() {
        // Declared outside the inner block, because the stack's destructor still runs the last
        // callback and the counts are checked after it.
        int popped = 0, replaced = 0, destroyed = 0;
        {
            PageStack stack;
            stack.push(new QWidget);
            stack.push(new QWidget, {.onRemoved = [&] { ++popped; }});
            stack.push(new QWidget, {.onRemoved = [&] { ++replaced; }});
            stack.replace(new QWidget, {.onRemoved = [&] { ++destroyed; }});
            // Replacing reports the old page at once and keeps the depth at 3, as one page leaves
            // and one arrives.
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
        // One from the popped replacement, one from the page still on the stack when it was
        // destroyed.
        QCOMPARE(destroyed, 2);
    }

    void removedPagesAreDeleted() {
        PageStack stack;
        stack.push(new QWidget);
        // A `QPointer` becomes null when its widget is deleted, which is what the last line waits
        // for.
        QPointer<QWidget> page = new QWidget;
        stack.push(page, {.fade = true});
        QVERIFY(stack.pop());
        // The page leaves the stack's list at once, though with a fade its deletion may come
        // later.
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
        // Only the top page is asked, so the refusing page underneath does not stop this one from
        // being popped.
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
        // `of` gives the nearest stack above a widget and `rootOf` the outermost. The search
        // starts at the parent, so a stack is not its own enclosing stack.
        QCOMPARE(PageStack::of(button), nested);
        QCOMPARE(PageStack::rootOf(button), &root);
        QCOMPARE(PageStack::of(shell), &root);
        QCOMPARE(PageStack::of(&root), nullptr);
    }
};

QTEST_MAIN(TestPageStack)
#include "tst_page_stack.moc"
