// ctest-label: e2e
#include "devsim_test_support.h"
#include "program_test_support.h"
#include "program_window.h"
#include "testlib/password_flow_doubles.h"
#include "testlib/test_support.h"

#include "features/camera/live_preview.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/encrypted/encrypted_wifi_password_setup_panel.h"
#include "features/encrypted/encrypted_wifi_rejoin_guide.h"
#include "features/session/connect_session_screen.h"
#include "features/session/session_screen_parts.h"
#include "features/shell/app_shell.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/ivro_view_app.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/page_stack.h"

#include <QDirIterator>
#include <QHostAddress>
#include <QNetworkInterface>

using namespace ivro;
using namespace ivro::test;
using namespace std::chrono_literals;

namespace {

const QString kScopeAddress = QStringLiteral("192.168.5.1");
const QString kNewPassword = QStringLiteral("Gl4ss-Slide9");

// Every file below `folder` whose bytes contain `text`, and how many files were read.
std::pair<QStringList, int> filesContaining(const QString& folder, const QString& text) {
    QStringList found;
    int read = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++read;
        const QByteArray bytes = file.readAll();
        if (bytes.contains(text.toUtf8()) ||
            bytes.contains(
                QByteArray::fromRawData(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)))
            found << file.fileName();
    }
    return {found, read};
}

qint64 counter(test::Simulator& scope, const char* key) {
    return test::counterValue(scope.control.send("counters"), QString::fromLatin1(key));
}

} // namespace

// The microscope program in its window against a simulated encrypted scope that
// still has its factory password: the password panel, a refused password, the
// change, the restart wait, rejoining the network and the live picture after it.
class TestPasswordProgramE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (const QString why = test::whyNotInPrivateNamespace({kScopeAddress}); !why.isEmpty())
            QSKIP(qPrintable("needs the private network namespace of scripts/test: " + why));
        QVERIFY2(QFile::exists(test::builtProgram("tools/devsim/ivro_devsim")),
                 qPrintable(test::builtProgram("tools/devsim/ivro_devsim")));
    }

    void factoryScopeToLive() {
        QTemporaryDir data;
        QTemporaryDir certificates;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        test::LogCapture log;

        test::Simulator scope(kScopeAddress, {"--devices", "encrypted", "--fps", "15", "--size", "640x480",
                                              "--cert-dir", certificates.path()});
        QVERIFY2(scope.start(), qPrintable(scope.program.describe()));
        QVERIFY(scope.control.send("restarttime 1").startsWith("ok"));

        auto lifecycle = std::make_shared<test::ManualAppLifecycle>();
        auto opener = std::make_shared<test::FakeWifiSettingsOpener>();
        EncryptedWifiFlowEnvironment flow;
        flow.lifecycle = lifecycle;
        flow.wifiSettings = opener;
        flow.clipboard = std::make_shared<test::RecordingClipboard>();
        flow.timings.waitDuration = 2s;
        flow.timings.tick = 100ms;

        HostWindow window;
        AppShell* shell = test::showProgramWindow(window, [&](const HostServices& services) {
            return makeAppContext({}, services, AppVariant::ivroScope, flow);
        });
        QVERIFY(shell);
        QVERIFY(shell->captureBar()->isVisible());

        // "Wi-Fi": the scope asks for a new password; the capture bar goes meanwhile.
        QPointer<ConnectSessionScreen> screen = test::chooseWifi(*shell);
        QVERIFY(screen);
        QPointer<EncryptedWifiPasswordSetupPanel> panel;
        QVERIFY(QTest::qWaitFor(
            [&] {
                panel = part(screen, "passwordSlot")->findChild<EncryptedWifiPasswordSetupPanel*>();
                return panel && panel->isVisible();
            },
            30000));
        QVERIFY(!shell->captureBar()->isVisible());
        QVERIFY(shell->controller()->setupFlowChromeHidden());

        // Seven characters: the message, and not one command reaches the scope.
        const qint64 commandsBefore = counter(scope, "commands");
        QVERIFY(commandsBefore > 0);
        QTest::keyClicks(panel->passwordField(), kNewPassword.left(7));
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton, {}, panel->saveButton()->rect().center());
        QCOMPARE(panel->errorLabel()->text(),
                 QStringLiteral("Your password is too short - please use at least 8 characters."));
        test::spinFor(300ms);
        QCOMPARE(counter(scope, "commands"), commandsBefore);
        QCOMPARE(counter(scope, "password_sets"), 0);

        // The whole password: saved, the scope restarts, the guide waits.
        QTest::keyClicks(panel->passwordField(), kNewPassword.mid(7));
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton, {}, panel->saveButton()->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(panel->guide() != nullptr, 20000);
        EncryptedWifiRejoinGuide* guide = panel->guide();
        QCOMPARE(guide->phase(), _RejoinPhase::wait);
        QCOMPARE(counter(scope, "password_sets"), 1);
        QCOMPARE(counter(scope, "saves"), 1);
        QTRY_VERIFY(counter(scope, "restarts") >= 1);

        // The rejoin card; the user opens the settings, switches over and comes back.
        QTRY_COMPARE_WITH_TIMEOUT(guide->phase(), _RejoinPhase::rejoin, 5000);
        QVERIFY(!shell->captureBar()->isVisible());
        QTest::mouseClick(guide->openSettingsButton(), Qt::LeftButton, {},
                          guide->openSettingsButton()->rect().center());
        QTRY_COMPARE(opener->calls, 1);
        lifecycle->leaveAndReturn();
        QCOMPARE(guide->phase(), _RejoinPhase::connecting);

        // The session reconnects on its own: the live picture and the capture bar return.
        QTRY_VERIFY_WITH_TIMEOUT(screen->source()->isLive(), 40000);
        QTRY_VERIFY_WITH_TIMEOUT(part<LiveViewTransformLayer>(screen)->preview()->hasPicture(), 10000);
        QTRY_VERIFY(shell->captureBar()->isVisible());
        QVERIFY(!shell->controller()->setupFlowChromeHidden());
        QTRY_VERIFY(!part(screen, "passwordSlot")->findChild<EncryptedWifiPasswordSetupPanel*>());
        QCOMPARE(counter(scope, "password_changed"), 1);
        // The scope's button is listened to again.
        QTRY_VERIFY_WITH_TIMEOUT(counter(scope, "push_clients") >= 1, 10000);

        // The password went to the scope and nowhere else: no log line, no file.
        QVERIFY2(!log.mentions(kNewPassword), qPrintable(log.lines.filter(kNewPassword).join('\n')));
        QVERIFY(!scope.program.out.contains(kNewPassword.toUtf8()));
        QVERIFY(!scope.program.err.contains(kNewPassword.toUtf8()));
        const auto [withPassword, read] = filesContaining(data.path(), kNewPassword);
        QVERIFY2(withPassword.isEmpty(), qPrintable(withPassword.join('\n')));
        // The gate file at least was written there.
        QVERIFY(read >= 1);
        QVERIFY(filesContaining(certificates.path(), kNewPassword).first.isEmpty());

        // Back to the source choice: the session closes its connections.
        pressBack(screen);
        QTRY_VERIFY(!screen);
        QTRY_COMPARE_WITH_TIMEOUT(counter(scope, "control_clients") + counter(scope, "push_clients"), 0,
                                  10000);
        // The scope source's delayed button-client starts (one per notification
        // while it was waiting, 600 ms each) end on their own; a process that
        // exits before them leaves their frames behind.
        test::spinFor(1500ms);
        qunsetenv("XDG_DATA_HOME");
    }
};

QTEST_MAIN(TestPasswordProgramE2e)
#include "tst_password_program_e2e.moc"
