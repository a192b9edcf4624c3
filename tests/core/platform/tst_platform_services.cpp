// ctest-label: unit
#include "core/platform/platform_services.h"
#include "testlib/test_support.h"

#include <stdexcept>

using namespace ivro;

// Checks that registration runs the named functions in order, reports the names of those that
// threw, and completes for the default set.
class TestPlatformServices : public QObject {
    Q_OBJECT
private slots:
    // A service that fails to install is logged and skipped; the rest still run, in order.
    void failingRegistrationIsLoggedAndSkipped() {
        QStringList ran;
        // Has to be announced before the call that logs it; the test also fails if the warning
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("registering sharing failed: no share target"));
        const QStringList failed = registerPlatformServices({
            {"camera capture", [&] { ran << "camera"; }},
            {"sharing", [&]() { throw std::runtime_error("no share target"); }},
            {"video playback", [&] { ran << "video"; }},
        });
        QCOMPARE(ran, QStringList({"camera", "video"}));
        QCOMPARE(failed, QStringList({"sharing"}));
    }

    void defaultServicesNameTheMaker() {
        // An empty result means that no default service failed; the names are read only after
        // registration has run.
        QVERIFY(registerPlatformServices(defaultPlatformServices()).isEmpty());
        QCOMPARE(QCoreApplication::organizationName(), QString("Vek"));
        QCOMPARE(QCoreApplication::applicationName(), QString("Ivro-View"));
    }
};

QTEST_GUILESS_MAIN(TestPlatformServices)
#include "tst_platform_services.moc"
