// ctest-label: ui
#include "desktop_identity.h"
#include "host_window.h"
#include "testlib/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QWindow>

using namespace ivro;

// Tests how a product name becomes the identity the desktop sees. The table checks forProduct
// alone, which keeps the name and picks the desktop id. The second test applies an identity to the
// running application and then reads it back from Qt's global state, the accessibility interface
// and a shown HostWindow, whose title must stay as it was.
class TestDesktopIdentity : public QObject {
    Q_OBJECT
private slots:
    void eachProductHasItsDesktopId_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("desktopId");
        QTest::newRow("viewer") << "Ivro-View"
                                << "com.vek.IvroView";
        QTest::newRow("microscope") << "Ivro-Scope"
                                    << "com.vek.IvroScope";
    }
    void eachProductHasItsDesktopId() {
        QFETCH(QString, product);
        QFETCH(QString, desktopId);
        const DesktopIdentity identity = DesktopIdentity::forProduct(product);
        QCOMPARE(identity.displayName, product);
        QCOMPARE(identity.desktopId, desktopId);
    }

    // The desktop and assistive technology hear the product's name; the window's
    // own title does not change, not even in what the platform window is given.
    void theProductNameReachesTheDesktopButNotTheTitle() {
        // Changes application-wide state, so it comes before the window is created and shown.
        applyDesktopIdentity(DesktopIdentity::forProduct("Ivro-Scope"));
        QCOMPARE(QGuiApplication::desktopFileName(), QString("com.vek.IvroScope"));
        QVERIFY(!QGuiApplication::windowIcon().isNull());
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        QVERIFY(application);
        QCOMPARE(application->role(), QAccessible::Application);
        QCOMPARE(application->text(QAccessible::Name), QString("Ivro-Scope"));

        HostWindow window;
        QVERIFY(window.createWindow());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Read from the platform window, not the widget, because that is the title handed to the
        // desktop.
        QCOMPARE(window.windowHandle()->title(), QString("ivro_view"));
        // Qt returns the application name when no display name is set. On some platforms it adds a
        // display name to window titles, so the product name must not be set there.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }
};

QTEST_MAIN(TestDesktopIdentity)
#include "tst_desktop_identity.moc"
