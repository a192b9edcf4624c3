// ctest-label: ui
#include "host_window.h"
#include "testlib/test_support.h"

#include <QPointer>

using namespace ivro;

namespace {

// Stands in for an app widget that still talks to the host while it is destroyed.
class MessengerUser : public QWidget {
public:
    MessengerUser(QWidget* parent, BinaryMessenger* messenger, bool* messengerAliveAtDeath)
        : QWidget(parent), _messenger(messenger), _alive(messengerAliveAtDeath) {}
    ~MessengerUser() override { *_alive = !_messenger.isNull(); }

private:
    QPointer<BinaryMessenger> _messenger;
    bool* _alive;
};

} // namespace

class TestHostWindow : public QObject {
    Q_OBJECT
private slots:
    void opensHiddenAtItsPlaceWithItsServices() {
        HostWindow window;
        QVERIFY(window.createWindow());
        QVERIFY(window.windowHandle());
        QVERIFY(!window.isVisible());
        QCOMPARE(window.windowTitle(), QString("ivro_view"));
        QCOMPARE(window.pos(), QPoint(10, 10));
        QCOMPARE(window.size(), QSize(1280, 720));
        QVERIFY(window.services().messenger);
        QCOMPARE(window.services().messenger, window.messenger());
    }

    void appWidgetsGoBeforeTheMessenger() {
        bool messengerAlive = false;
        {
            HostWindow window;
            QVERIFY(window.createWindow());
            new MessengerUser(&window, window.messenger(), &messengerAlive);
        }
        QVERIFY(messengerAlive);
    }
};

QTEST_MAIN(TestHostWindow)
#include "tst_host_window.moc"
