// ctest-label: ui
#include "core/camera/encrypted_camera_source.h"
#include "core/encrypted/encrypted_wifi_password_gate_store.h"
#include "core/encrypted/encrypted_wifi_password_service.h"
#include "core/encrypted/wifi_password_rule.h"
#include "core/support/shared_qobject.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/encrypted/encrypted_wifi_password_setup_panel.h"
#include "features/encrypted/encrypted_wifi_rejoin_guide.h"
#include "features/encrypted/encrypted_wifi_widgets.h"
#include "features/session/connect_session_screen.h"
#include "features/session/session_screen_parts.h"
#include "features/shell/app_shell.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/page_stack.h"
#include "features/shell/shell_navigation.h"
#include "testlib/password_flow_doubles.h"
#include "testlib/test_support.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace ivro;
using namespace ivro::test;
using namespace std::chrono_literals;

namespace {

const QString kNewPassword = QStringLiteral("Fresh-Pass-2024");

quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// The scope's answers without a scope: the settings it reports, in order (the
// last one repeats), and every password it is asked to apply.
struct ScriptedService : EncryptedWifiPasswordService {
    QList<EncryptedWifiProbeResult> results;
    int probes = 0;
    QStringList applied;

    QCoro::Task<EncryptedWifiProbeResult> probe(QString) override {
        ++probes;
        co_return results.size() > 1 ? results.takeFirst() : results.first();
    }
    QCoro::Task<EncryptedWifiPasswordApplyResult> applyPassword(QString password, QString) override {
        applied << password;
        co_return EncryptedWifiPasswordApplyResult{true, true, true, std::nullopt};
    }
    QCoro::Task<> releaseHeldSession() override { co_return; }
};

// The encrypted method's session on a real encrypted source whose scope is
// scripted (its video port refuses), with the password flow on test doubles.
struct Session {
    QTemporaryDir root;
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    std::shared_ptr<EncryptedCameraSource> source;
    FakeClock clock;
    std::shared_ptr<test::ManualAppLifecycle> lifecycle = std::make_shared<test::ManualAppLifecycle>();
    std::shared_ptr<test::FakeWifiSettingsOpener> opener = std::make_shared<test::FakeWifiSettingsOpener>();
    std::unique_ptr<AppShell> shell;
    QPointer<ConnectSessionScreen> screen;

    Session() {
        const EncryptedWifiSettings factory{QStringLiteral("IvroScope-1A2B"), QStringLiteral("70319046"),
                                            QStringLiteral("0")};
        service->results = {EncryptedWifiProbeResult::ok(factory), changed()};
        EncryptedCameraSource::Options o;
        o.endpoints.host = QStringLiteral("127.0.0.1");
        o.endpoints.streamPort = closedPort();
        o.endpoints.controlPort = closedPort();
        o.endpoints.photoPushPort = o.endpoints.controlPort;
        o.timings.gateRetryWait = 50ms;
        o.passwordService = service;
        const QString documents = root.path() + "/docs";
        o.gateStore = std::make_shared<EncryptedWifiPasswordGateStore>([documents] { return documents; });
        source = makeShared<EncryptedCameraSource>(std::move(o));

        EncryptedWifiFlowEnvironment flow;
        flow.wifiSettings = opener;
        flow.lifecycle = lifecycle;
        flow.clipboard = std::make_shared<test::RecordingClipboard>();
        flow.clock = &clock;
        flow.timings.tick = 10ms;
        flow.timings.handBack = 50ms;
        auto app = std::make_shared<AppContext>();
        app->connectPage = [this, flow](ConnectionMethod method) -> QWidget* {
            ConnectSessionOptions options;
            options.method = method;
            EncryptedCameraSource* raw = source.get();
            options.source = {source, [raw](const QString& address) { raw->configure(address); },
                              QStringLiteral("127.0.0.1"), true};
            options.wifiSettings = opener;
            options.passwordPanel = [flow](const PasswordPanelRequest& request) -> QWidget* {
                EncryptedWifiFlowEnvironment environment = flow;
                environment.scopeAnswers = request.scopeAnswers;
                return new EncryptedWifiPasswordSetupPanel(request.settings, request.apply,
                                                           request.onRejoined, environment);
            };
            return new ConnectSessionScreen(std::move(options));
        };
        shell = std::make_unique<AppShell>(app);
        shell->resize(1280, 720);
        shell->show();
        ShellNavigation::pushConnect(shell->navigator()->top(), ConnectionMethod::encrypted);
        screen = qobject_cast<ConnectSessionScreen*>(shell->navigator()->top());
    }
    ~Session() {
        shell.reset();
        test::spinFor(100ms);
    }
    static EncryptedWifiProbeResult changed() {
        return EncryptedWifiProbeResult::ok(
            EncryptedWifiSettings{QStringLiteral("IvroScope-1A2B"), kNewPassword, QStringLiteral("1")});
    }
    // The password set and the guide up, as the user sees it after "Save".
    EncryptedWifiRejoinGuide* setNewPassword() {
        if (!QTest::qWaitFor([this] { return panel() && panel()->isVisible(); }, 5000))
            return nullptr;
        QTest::keyClicks(panel()->passwordField(), kNewPassword);
        panel()->saveButton()->click();
        if (!QTest::qWaitFor([this] { return panel()->guide() != nullptr; }, 5000))
            return nullptr;
        return panel()->guide();
    }
    EncryptedWifiPasswordSetupPanel* panel() const {
        return part(screen, "passwordSlot")->findChild<EncryptedWifiPasswordSetupPanel*>();
    }
};

} // namespace

// The session hosts the password flow of an encrypted scope in its Wi-Fi page:
// the panel from the scope's settings, the password applied through the source,
// and after the rejoin the source started afresh while the flow stays up.
class TestConnectSessionPassword : public QObject {
    Q_OBJECT
private slots:
    void passwordFlowInTheSession() {
        Session s;
        QVERIFY(s.screen);
        QTRY_VERIFY(s.panel() && s.panel()->isVisible());
        QVERIFY(part(s.screen, "passwordScroll")->isVisible());
        QVERIFY(!part(s.screen, "passwordSlot")->findChild<QLabel*>("waitingForWifiSettings"));
        QVERIFY(s.shell->controller()->setupFlowChromeHidden());
        QVERIFY(!s.shell->captureBar()->isVisible());
        QVERIFY(s.screen->findChild<QScrollArea*>("passwordScroll")->isVisible());
        QVERIFY(!part<ChromeActionButton>(s.screen, "openWifiSettings")->isVisible());
        QCOMPARE(s.service->probes, 1);

        // The panel checks the password against the scope's own network name.
        QPointer<EncryptedWifiPasswordSetupPanel> panel = s.panel();
        QTest::keyClicks(panel->passwordField(), QStringLiteral("IvroScope-1A2B"));
        panel->saveButton()->click();
        QCOMPARE(panel->errorLabel()->text(),
                 WifiPasswordRule::message(WifiPasswordProblem::sameAsNetworkName));
        panel->passwordField()->clear();
        QTest::keyClicks(panel->passwordField(), kNewPassword);
        panel->saveButton()->click();
        QTRY_VERIFY(panel->guide());
        QCOMPARE(s.service->applied, QStringList{kNewPassword});
        QVERIFY(s.source->needsPasswordSetup());
        // The scope restarts and is out of reach while the user is in the settings.
        s.service->results = {EncryptedWifiProbeResult::unreachable(QStringLiteral("restarting"))};

        // Rejoined: the source stops and connects again, and the flow stays
        // (with the same panel) until the picture is live.
        EncryptedWifiRejoinGuide* guide = panel->guide();
        s.clock.advance(60s);
        QTRY_COMPARE(guide->phase(), _RejoinPhase::rejoin);
        // The eye's tooltip shows its words over the transparent password page.
        QVERIFY(!isOneFlatColour(shownTooltip(guide->revealButton())));
        guide->openSettingsButton()->click();
        s.service->results = {s.changed()};
        const int probesBefore = s.service->probes;
        s.lifecycle->leaveAndReturn();
        QCOMPARE(guide->phase(), _RejoinPhase::connecting);
        QTRY_VERIFY(s.service->probes > probesBefore);
        QTRY_VERIFY(!s.source->needsPasswordSetup());
        QVERIFY(s.source->isRunning());
        QVERIFY(part(s.screen, "passwordScroll")->isVisible());
        QVERIFY(s.shell->controller()->setupFlowChromeHidden());
        QCOMPARE(s.panel(), panel.data());
        QCOMPARE(guide->phase(), _RejoinPhase::connecting);
    }

    // No settings program on this computer: the guide says to use the desktop's
    // network menu, and once the scope, back from its restart, answers with the
    // new password the session reconnects without a return from any settings.
    void rejoinWithoutASettingsProgram() {
        Session s;
        s.opener->opens = false;
        QPointer<EncryptedWifiRejoinGuide> guide = s.setNewPassword();
        QVERIFY(guide);
        s.service->results = {EncryptedWifiProbeResult::unreachable(QStringLiteral("restarting"))};
        s.clock.advance(60s);
        QTRY_COMPARE(guide->phase(), _RejoinPhase::rejoin);
        guide->openSettingsButton()->click();
        QTRY_COMPARE(ChromeSnackBar::of(s.screen, false)->message(),
                     s.opener->failedHint() + QStringLiteral(" This page goes on by itself once connected."));
        QCOMPARE(guide->phase(), _RejoinPhase::rejoin);

        // The user joins from the desktop's own network menu; the scope answers.
        s.service->results = {s.changed()};
        s.clock.advance(2s);
        QTRY_COMPARE(guide->phase(), _RejoinPhase::connecting);
        QTRY_VERIFY(!s.source->needsPasswordSetup());
        QVERIFY(s.source->isRunning());
    }

    // Just after "Save" the scope may still answer, with the new password, before
    // it restarts: that answer is not taken for the rejoin.
    void anAnswerBeforeTheRestartIsNotTheRejoin() {
        Session s;
        QPointer<EncryptedWifiRejoinGuide> guide = s.setNewPassword();
        QVERIFY(guide);
        const int probesBefore = s.service->probes;
        s.clock.advance(2s);
        QTRY_VERIFY(s.service->probes > probesBefore);
        test::spinFor(100ms);
        QCOMPARE(guide->phase(), _RejoinPhase::wait);
        QVERIFY(s.source->needsPasswordSetup());
    }
};

QTEST_MAIN(TestConnectSessionPassword)
#include "tst_connect_session_password.moc"
