// ctest-label: ui
#include "core/encrypted/wifi_password_rule.h"
#include "core/support/tasks.h"
#include "core/support/waker.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/encrypted/encrypted_wifi_password_setup_panel.h"
#include "features/encrypted/encrypted_wifi_recovery_tips.h"
#include "features/encrypted/encrypted_wifi_rejoin_guide.h"
#include "features/encrypted/encrypted_wifi_widgets.h"
#include "testlib/accessibility_walk.h"
#include "testlib/password_flow_doubles.h"
#include "testlib/test_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QToolButton>

using namespace ivro;
using namespace std::chrono;
using namespace std::chrono_literals;
using test::FakeWifiSettingsOpener;
using test::ManualAppLifecycle;
using test::RecordingClipboard;

// Walks the change of a Wi-Fi password from typing it in the setup panel, through the restart wait
// and the rejoin card, to the hand-back, with recovery tips and clipboard handling on the way.
// Platform supplies the doubles, and Guide and Panel each put one real widget on top of them. Two
// kinds of time are at work: the restart wait follows a clock that the test advances, while the
// ticks, the hand-back and the copy timers run in shortened real time. Order matters: the guide
// reaches its connecting phase only after the wait, a press on the settings button, and leaving
// and returning.
Q_DECLARE_METATYPE(_RejoinPhase)

namespace {

// It must pass the password rule, and its length is repeated as ten asterisks in the masking test,
// so the two change together.
const QString kPassword = QStringLiteral("Mi5Q-kR2wz"); // ten characters

// A clipboard that holds one text, as the system's does, and remembers whether
// it was handed as a secret.
struct HoldingClipboard : RecordingClipboard {
    // What the clipboard holds now, as opposed to the inherited texts, which lists what was ever
    // put there.
    QString held;
    bool secret = false;
    void setText(const QString& text) override {
        RecordingClipboard::setText(text);
        held = text;
        // A plain copy replaces a secret one, so the mark must not outlive the text it belonged
        // to.
        secret = false;
    }
    void setSecretText(const QString& text) override {
        // This has to come first, since setText() resets the mark. It also makes a secret copy
        // appear in texts like a plain one.
        setText(text);
        secret = true;
    }
    void clearIfHolds(const QString& text) override {
        // Text that was copied by someone else in the meantime differs from the argument and
        // stays.
        if (held == text)
            held.clear();
    }
};

// The platform of one flow: a clock that moves when told, short timers, and
// doubles for the foreground signal, the clipboard and the settings program.
struct Platform {
    FakeClock clock;
    std::shared_ptr<ManualAppLifecycle> lifecycle = std::make_shared<ManualAppLifecycle>();
    std::shared_ptr<HoldingClipboard> clipboard = std::make_shared<HoldingClipboard>();
    std::shared_ptr<FakeWifiSettingsOpener> opener = std::make_shared<FakeWifiSettingsOpener>();

    // Calls share the same doubles, so a test can steer the widget and read the results through
    // the Platform it came from. The wait duration is not overridden and stays at its default of
    // one minute.
    EncryptedWifiFlowEnvironment environment() {
        EncryptedWifiFlowEnvironment env;
        env.wifiSettings = opener;
        env.lifecycle = lifecycle;
        env.clipboard = clipboard;
        // A bare pointer, unlike the shared doubles above it: the Platform has to outlive the
        // widget that gets this environment.
        env.clock = &clock;
        env.timings.tick = 10ms;
        env.timings.handBack = 200ms;
        env.timings.copiedFor = 200ms;
        // Chosen to lie between the waits of the clipboard test: still running after 300 ms, over
        // after a further 800 ms.
        env.timings.clipboardFor = 600ms;
        return env;
    }
};

// A guide shown on its own, counting its hand-backs.
struct Guide {
    Platform platform;
    int handBacks = 0;
    // Declared last and so destroyed first, because the widget was given a pointer to the clock
    // and a callback that writes handBacks.
    std::unique_ptr<EncryptedWifiRejoinGuide> guide;

    Guide() {
        // The callback captures this, so a Guide must stay at the address where it was built.
        guide = std::make_unique<EncryptedWifiRejoinGuide>(
            kPassword, [this] { ++handBacks; }, platform.environment());
        guide->resize(480, 900);
        // Needed for the visibility checks: isVisible() is false for a child as long as its window
        // is hidden.
        guide->show();
    }
    // Past the restart wait: the rejoin card shows by the next tick.
    bool reachRejoin() {
        // Advancing the clock changes nothing on screen by itself; the guide notices at its next
        // 10 ms tick, which needs the event loop that qWaitFor runs.
        platform.clock.advance(60s);
        // Failure is returned instead of verified here, because a QVERIFY would leave only this
        // helper and let the test run on. Callers wrap the call in QVERIFY.
        return QTest::qWaitFor([&] { return guide->phase() == _RejoinPhase::rejoin; }, 2000);
    }
    QString snack() const {
        ChromeSnackBar* bar = ChromeSnackBar::of(guide.get(), false);
        // A guide that has shown no message reads as an empty string, which is what the tables use
        // for "no message".
        return bar ? bar->message() : QString();
    }
};

// A panel whose apply operation records each password and waits for the test's answer.
struct Panel {
    Platform platform;
    QStringList applied;
    Waker answered;
    // Written by reply() and read by the apply coroutine once it is woken.
    EncryptedWifiPasswordApplyResult answer;
    // Last member, so the widget goes before the signal, the answer and the clock it may still
    // refer to.
    std::unique_ptr<EncryptedWifiPasswordSetupPanel> panel;

    Panel() {
        EncryptedWifiSettings settings;
        // The "network name" row of the refused passwords repeats this text and must stay equal to
        // it.
        settings.ssid = QStringLiteral("IvroScope-5A01");
        settings.password = QString::fromLatin1(kEncryptedFactoryWifiPassword);
        settings.passwordChange = QStringLiteral("0");
        // The coroutine outlives this constructor and reaches its captured this through the lambda
        // object, not through its own frame. The panel's copy of the lambda therefore has to live
        // until the answer is given. The password is taken by value and so belongs to the frame.
        auto apply = [this](QString password) -> QCoro::Task<EncryptedWifiPasswordApplyResult> {
            // Recorded before the wait, so a test can see what was sent while the panel is still
            // submitting.
            applied << password;
            // Holds the operation open until reply(), which gives the tests time to look at the
            // locked form.
            co_await awaitSignal(&answered, &Waker::woken);
            co_return answer;
        };
        panel = std::make_unique<EncryptedWifiPasswordSetupPanel>(
            settings, apply, [] {}, platform.environment());
        panel->resize(480, 900);
        panel->show();
    }
    // Keys go in at the cursor, so a second call adds to the text instead of replacing it.
    void type(const QString& text) { QTest::keyClicks(panel->passwordField(), text); }
    void submit() {
        panel->saveButton()->click();
        // Lets whatever the click has queued run before the test looks at the result.
        QCoreApplication::processEvents();
    }
    void reply(EncryptedWifiPasswordApplyResult result) {
        // The answer must be in place before the signal, since the waiting coroutine may resume
        // inside the emit. A signal sent with nobody waiting is lost, so submit() has to come
        // before reply().
        answer = std::move(result);
        emit answered.woken();
        QCoreApplication::processEvents();
    }
    static EncryptedWifiPasswordApplyResult saved() { return {true, true, true, std::nullopt}; }
};

} // namespace

class TestEncryptedWifiPasswordFlow : public QObject {
    Q_OBJECT
private slots:
    void timingDefaults() {
        // The other tests run with shortened timers and would not notice a changed default, so
        // these values are checked on their own.
        const EncryptedWifiRejoinTimings timings;
        QCOMPARE(timings.waitDuration, 60s);
        QCOMPARE(timings.tick, 1s);
        QCOMPARE(timings.handBack, 800ms);
        QCOMPARE(timings.copiedFor, 2s);
    }

    // The remaining time counts down from one minute in whole seconds.
    void remainingLabel_data() {
        // The remaining time is cut down to whole seconds, not rounded: after 0.5 s there are 59.5
        // s left, shown as 59, and after 58.5 s there is 1.5 s left, shown as 1 with the singular
        // word.
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("label");
        QTest::newRow("0 s") << 0 << "1 minute"
                             << "About 1 minute left";
        QTest::newRow("0.5 s") << 500 << "59 seconds"
                               << "About 59 seconds left";
        QTest::newRow("58.5 s") << 58'500 << "1 second"
                                << "About 1 second left";
        // With 0.8 s left the count is already 0, yet the wait is not over. The "Ready" label
        // depends on the elapsed time reaching the full minute, not on the count being 0.
        QTest::newRow("59.2 s") << 59'200 << "0 seconds"
                                << "About 0 seconds left";
        QTest::newRow("60 s") << 60'000 << "0 seconds"
                              << "Ready for the next step";
        // Past the minute the count stays at 0 and does not turn negative.
        QTest::newRow("75 s") << 75'000 << "0 seconds"
                              << "Ready for the next step";
    }
    void remainingLabel() {
        QFETCH(int, elapsedMs);
        QFETCH(QString, remaining);
        QFETCH(QString, label);
        QCOMPARE(EncryptedWifiRejoinGuide::_remainingLabel(milliseconds(elapsedMs)), remaining);
        QCOMPARE(EncryptedWifiRejoinGuide::waitLabel(milliseconds(elapsedMs)), label);
    }

    // The wait card follows the clock; from the full minute on the rejoin card shows.
    void waitThenRejoin() {
        Guide g;
        QCOMPARE(g.guide->phase(), _RejoinPhase::wait);
        QCOMPARE(g.guide->title()->text(), QStringLiteral("Ivro-Scope is Restarting..."));
        g.platform.clock.advance(30s);
        // Waiting for the label ensures that a tick has read the new clock before the progress is
        // compared.
        QTRY_COMPARE(g.guide->waitStatus()->text(), QStringLiteral("About 30 seconds left"));
        QCOMPARE(g.guide->waitProgress()->value(), g.guide->waitProgress()->maximum() / 2);
        // The clock now stands at 59.9 s. The 50 ms that follow leave room for several ticks, so a
        // guide that switches too early would be caught.
        g.platform.clock.advance(29'900ms);
        test::spinFor(50ms);
        QCOMPARE(g.guide->phase(), _RejoinPhase::wait);
        QVERIFY(g.reachRejoin());
        QCOMPARE(g.guide->title()->text(), QStringLiteral("Reconnect to Your Ivro-Scope"));
        QVERIFY(g.guide->openSettingsButton()->isVisible());
        // The wait card has to be gone, not merely joined by the rejoin card.
        QVERIFY(!g.guide->waitProgress()->isVisible());
    }

    // Only "Open Wi-Fi Settings" followed by leaving the application and coming
    // back hands back, once, a while after the connecting phase begins.
    void handBack_data() {
        QTest::addColumn<bool>("pressOpen");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("leave");
        // The enum can be a column because it is declared as a metatype at the top.
        QTest::addColumn<_RejoinPhase>("phase");
        QTest::addColumn<QString>("snack");
        QTest::newRow("opened, left and back") << true << true << true << _RejoinPhase::connecting << "";
        // Becoming active counts as a return only if the application was inactive since the press.
        QTest::newRow("opened, back without leaving") << true << true << false << _RejoinPhase::rejoin << "";
        QTest::newRow("settings do not open")
            << true << false << true << _RejoinPhase::rejoin << "Open the Wi-Fi settings of this computer.";
        // Without a press the opener is never asked, so the "opens" value has no effect in this
        // row.
        QTest::newRow("left and back without the button")
            << false << true << true << _RejoinPhase::rejoin << "";
    }
    void handBack() {
        QFETCH(bool, pressOpen);
        QFETCH(bool, opens);
        QFETCH(bool, leave);
        QFETCH(_RejoinPhase, phase);
        QFETCH(QString, snack);
        Guide g;
        QVERIFY(g.reachRejoin());
        // Has to be set before the click, since the answer is taken when the opener is called.
        g.platform.opener->opens = opens;
        if (pressOpen) {
            g.guide->openSettingsButton()->click();
            QCoreApplication::processEvents();
        }
        // Attempts are counted, so a failed opening still gives 1.
        QCOMPARE(g.platform.opener->calls, pressOpen ? 1 : 0);
        if (leave)
            g.platform.lifecycle->setState(Qt::ApplicationInactive);
        // Sent in every row, even when the application never left, which is the case the second
        // row is about.
        g.platform.lifecycle->setState(Qt::ApplicationActive);
        QCOMPARE(g.guide->phase(), phase);
        QCOMPARE(g.snack(), snack);
        // Nothing is handed back at once; a connecting guide hands back after its delay.
        QCOMPARE(g.handBacks, 0);
        // The delay is 200 ms: at 100 ms nothing may have happened, and 300 ms later, at about 400
        // ms, the single call is due.
        test::spinFor(100ms);
        QCOMPARE(g.handBacks, 0);
        const int expected = phase == _RejoinPhase::connecting ? 1 : 0;
        test::spinFor(300ms);
        QCOMPARE(g.handBacks, expected);
        if (phase != _RejoinPhase::connecting)
            return;
        // Leaving and coming back again hands back no more.
        g.platform.lifecycle->leaveAndReturn();
        // Longer than the delay, so a second timer started by this return would have fired by now.
        test::spinFor(300ms);
        QCOMPARE(g.handBacks, 1);
    }

    // A guide removed before its hand-back never calls back.
    void removedGuideDoesNotHandBack() {
        Guide g;
        QVERIFY(g.reachRejoin());
        g.guide->openSettingsButton()->click();
        g.platform.lifecycle->leaveAndReturn();
        // Makes sure a hand-back is really pending; otherwise a count of zero below would prove
        // nothing.
        QCOMPARE(g.guide->phase(), _RejoinPhase::connecting);
        g.guide.reset();
        // Runs past the 200 ms delay. The counter lives in g, not in the widget, and is still
        // there to be read.
        test::spinFor(300ms);
        QCOMPARE(g.handBacks, 0);
    }

    // What assistive technology reads of the password pages: every control has
    // a name and the role and actions of what it is.
    void accessibilityTree_data() {
        // The screen name steers the test: the prefix "setup" builds a panel and anything else a
        // guide, "tips" takes the guide on to the connecting phase, and "tips open" also unfolds
        // the tips.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        // An empty action skips the action check, as for the text field.
        QTest::addColumn<QString>("action");
        const int button = QAccessible::Button;
        // A button that stays on or off reads as a check box.
        const int toggle = QAccessible::CheckBox;
        const QString press = QAccessibleActionInterface::pressAction();
        const QString toggles = QAccessibleActionInterface::toggleAction();
        QTest::newRow("setup: field")
            << "setup"
            << "New password (min 8 characters)" << int(QAccessible::EditableText) << "";
        QTest::newRow("setup: Show password") << "setup"
                                              << "Show password" << toggle << toggles;
        QTest::newRow("setup: Save") << "setup"
                                     << "Save & Restart Ivro-Scope" << button << press;
        QTest::newRow("setup failed: Try again") << "setup failed"
                                                 << "Try again" << button << press;
        QTest::newRow("rejoin: Show password") << "rejoin"
                                               << "Show password" << toggle << toggles;
        QTest::newRow("rejoin: Copy password") << "rejoin"
                                               << "Copy password" << button << press;
        QTest::newRow("rejoin: Open Wi-Fi Settings") << "rejoin"
                                                     << "Open Wi-Fi Settings" << button << press;
        QTest::newRow("tips: toggle") << "tips"
                                      << "Taking longer than usual? Recovery tips" << button << press;
        QTest::newRow("tips: Show password") << "tips open"
                                             << "Show password" << toggle << toggles;
    }

    void accessibilityTree() {
        QFETCH(QString, screen);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, action);
        // Both owners live at slot level, so root stays valid after the branches that fill them.
        std::unique_ptr<Panel> p;
        std::unique_ptr<Guide> g;
        QWidget* root = nullptr;
        if (screen.startsWith(QLatin1String("setup"))) {
            p = std::make_unique<Panel>();
            root = p->panel.get();
            if (screen == QLatin1String("setup failed")) {
                // The failure view appears only after a whole round: a password the rule accepts,
                // a submit and a failed answer.
                p->type(kPassword);
                p->submit();
                p->reply(EncryptedWifiPasswordApplyResult::failed(QStringLiteral("No answer")));
            }
        } else {
            g = std::make_unique<Guide>();
            root = g->guide.get();
            QVERIFY(g->reachRejoin());
            if (screen.startsWith(QLatin1String("tips"))) {
                // The toggle for the tips belongs to the connecting phase, so the settings have to
                // be opened and the application left and re-entered first.
                g->guide->openSettingsButton()->click();
                g->platform.lifecycle->leaveAndReturn();
            }
            if (screen == QLatin1String("tips open")) {
                g->guide->recoveryTipsToggle()->click();
                QTRY_VERIFY(g->guide->recoveryTips() && g->guide->recoveryTips()->isVisible());
                // Narrows the search to the tips, so that a "Show password" elsewhere in the guide
                // cannot satisfy this row.
                root = g->guide->recoveryTips();
            }
        }
        QCoreApplication::processEvents();
        const std::optional<test::AccessibleNode> node =
            test::accessibleNamed(root, name, QAccessible::Role(role));
        // On failure the names that were found are printed, which shows whether a control was
        // renamed or is absent.
        QVERIFY2(node, qPrintable(test::accessibleNames(root).join(", ")));
        if (!action.isEmpty())
            QVERIFY2(node->actions.contains(action), qPrintable(node->actions.join(", ")));
        // Works both ways: toggles must be checkable and plain buttons must not be. The cast is
        // needed because the state is a bit-field and not a bool.
        QCOMPARE(bool(node->state.checkable), role == QAccessible::CheckBox);
        // Covers the whole screen and not just the row's control, so a new button without a name
        // fails every row of its screen.
        QCOMPARE(test::unnamedPressables(root), QStringList{});
    }

    // The password shows as one asterisk per character until revealed, on the
    // rejoin card and in the recovery tips; the factory password shows as it is.
    void passwordMaskedUntilRevealed() {
        Guide g;
        QVERIFY(g.reachRejoin());
        // Ten asterisks for the ten characters of kPassword.
        QCOMPARE(g.guide->passwordText()->text(), QStringLiteral("**********"));
        QCOMPARE(g.guide->revealButton()->toolTip(), QStringLiteral("Show password"));
        g.guide->revealButton()->click();
        QCOMPARE(g.guide->passwordText()->text(), kPassword);
        QCOMPARE(g.guide->revealButton()->toolTip(), QStringLiteral("Hide password"));
        g.guide->revealButton()->click();
        QCOMPARE(g.guide->passwordText()->text(), QStringLiteral("**********"));

        // The recovery tips are offered only while connecting, so the guide is taken there first.
        g.guide->openSettingsButton()->click();
        g.platform.lifecycle->leaveAndReturn();
        QCOMPARE(g.guide->recoveryTipsToggle()->text(),
                 QStringLiteral("Taking longer than usual? Recovery tips"));
        g.guide->recoveryTipsToggle()->click();
        QCOMPARE(g.guide->recoveryTipsToggle()->text(), QStringLiteral("Hide recovery tips"));
        // Fetched after the toggle, because the tips exist only while they are unfolded.
        EncryptedWifiRecoveryTips* tips = g.guide->recoveryTips();
        QVERIFY(tips && tips->isVisible());
        const QString masked =
            QStringLiteral("3. When asked for a password, use the new password **********. If "
                           "that fails, try 70319046.");
        // Entry 3 is step 3, so one line comes before the numbered steps. value() gives an empty
        // string beyond the end, which turns a short list into a failed comparison and not an
        // assertion.
        QCOMPARE(tips->lines().value(3), masked);
        // The masked line alone is not enough: the new password must not appear in any other line
        // either.
        QVERIFY(!tips->lines().join('\n').contains(kPassword));
        QCOMPARE(
            tips->lines().value(4),
            QStringLiteral("4. If neither works, hold the button on the Ivro-Scope to factory-reset it (back "
                           "to 70319046), then start password setup again in this app."));
        tips->revealButton()->click();
        // replace() changes the string it is called on, hence the copy.
        QCOMPARE(tips->lines().value(3), QString(masked).replace(QStringLiteral("**********"), kPassword));
        g.guide->recoveryTipsToggle()->click();
        // The tips are removed, not just hidden, so the pointer taken above must not be used from
        // here on.
        QTRY_VERIFY(!g.guide->recoveryTips());
    }

    // The tips' link opens the settings; when that fails the user is told.
    void tipsLinkOpensSettings() {
        Platform platform;
        platform.opener->opens = false;
        // Declared after platform and so destroyed before it, as the clock pointer in the
        // environment requires.
        EncryptedWifiRecoveryTips tips(kPassword, platform.environment());
        tips.show();
        auto* line = tips.findChild<QLabel*>("recoveryTipsSettingsLine");
        QVERIFY(line);
        QCOMPARE(tips.lines().value(2),
                 QStringLiteral("2. Go to Wi-Fi settings. Select the Ivro-Scope network. "
                                "Choose Forget This Network, then join it again."));
        // The signal is sent directly, which spares the test from finding the link's position
        // inside the wrapped text.
        emit line->linkActivated(QStringLiteral("wifi-settings"));
        QTRY_COMPARE(platform.opener->calls, 1);
        QCOMPARE(ChromeSnackBar::of(&tips, false)->message(),
                 QStringLiteral("Open the Wi-Fi settings of this computer."));
    }

    // The clipboard gets the password only on the press; "Copied" goes again.
    void copyPassword() {
        Guide g;
        QVERIFY(g.reachRejoin());
        QVERIFY(g.platform.clipboard->texts.isEmpty());
        QCOMPARE(g.guide->copyButton()->text(), QStringLiteral("Copy password"));
        g.guide->copyButton()->click();
        // Comparing the whole list also shows that one press copies exactly once.
        QCOMPARE(g.platform.clipboard->texts, QStringList{kPassword});
        QCOMPARE(g.guide->copyButton()->text(), QStringLiteral("Copied"));
        // Half of the 200 ms for which the label stays; afterwards it has to change back without
        // another press.
        test::spinFor(100ms);
        QCOMPARE(g.guide->copyButton()->text(), QStringLiteral("Copied"));
        QTRY_COMPARE(g.guide->copyButton()->text(), QStringLiteral("Copy password"));
    }

    // The copied password is a secret to clipboard managers and leaves the
    // clipboard after its time or when the flow ends, whichever comes first;
    // something the user copied meanwhile stays.
    void copiedPasswordLeavesTheClipboard_data() {
        // What was copied since decides the outcome: the password goes in both ways of ending, the
        // user's own text stays in both.
        QTest::addColumn<bool>("flowEnds");
        QTest::addColumn<bool>("userCopiedSince");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("its time is up") << false << false << true;
        QTest::newRow("the flow ends first") << true << false << true;
        QTest::newRow("the user copied something else") << false << true << false;
        QTest::newRow("the flow ends after the user copied") << true << true << false;
    }
    void copiedPasswordLeavesTheClipboard() {
        QFETCH(bool, flowEnds);
        QFETCH(bool, userCopiedSince);
        QFETCH(bool, cleared);
        Guide g;
        QVERIFY(g.reachRejoin());
        const auto clipboard = g.platform.clipboard;
        g.guide->copyButton()->click();
        QCOMPARE(clipboard->held, kPassword);
        QVERIFY(clipboard->secret);
        if (userCopiedSince)
            clipboard->setText("a note of the user's");
        if (flowEnds) {
            // Destroying the guide stands for the end of the flow and comes well before the 600 ms
            // are up.
            g.guide.reset();
        } else {
            // Well within the minute nothing happens.
            test::spinFor(300ms);
            QCOMPARE(clipboard->held.isEmpty(), false);
        }
        // Rows that expect the text to stay need a real wait, because QTRY_COMPARE would be
        // content at once, before the timer had any chance to clear it. Even without the earlier
        // 300 ms, 800 ms is past the 600 ms limit.
        if (!cleared)
            test::spinFor(800ms); // past the password's time
        QTRY_COMPARE(clipboard->held.isEmpty(), cleared);
        QCOMPARE(clipboard->held, cleared ? QString() : QString("a note of the user's"));
    }

    // The system clipboard: the secret hint goes with the text, and only the
    // text put there is cleared.
    void systemClipboardMarksAndClearsItsSecret() {
        SystemClipboard clipboard;
        clipboard.setSecretText(kPassword);
        // The mime data belongs to the clipboard and may go when the content changes, so it is
        // read before anything is cleared.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), kPassword);
        QCOMPARE(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
        // The refused case comes first, while the password is still there to be kept.
        clipboard.clearIfHolds("something else");
        QCOMPARE(QGuiApplication::clipboard()->text(), kPassword);
        clipboard.clearIfHolds(kPassword);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    // A password the rule refuses shows its message and is never sent; editing
    // the text takes the message away.
    void refusedPasswords_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // One character below the minimum of 8.
        QTest::newRow("7 characters") << "abc1234"
                                      << "Your password is too short - please use at least 8 characters.";
        // Eight characters long, so the length check lets it through and the factory check has to
        // stop it.
        QTest::newRow("factory")
            << "70319046"
            << "That is the password the microscope came with, so it cannot be used as the "
               "new one.";
        // The message is taken from the rule itself, so its wording can change without touching
        // this row.
        QTest::newRow("network name")
            << "IvroScope-5A01" << WifiPasswordRule::message(WifiPasswordProblem::sameAsNetworkName);
    }
    void refusedPasswords() {
        QFETCH(QString, password);
        QFETCH(QString, message);
        Panel p;
        QVERIFY(!p.panel->errorLabel()->isVisible());
        p.type(password);
        p.submit();
        QCOMPARE(p.panel->errorLabel()->text(), message);
        QVERIFY(p.panel->errorLabel()->isVisible());
        QVERIFY(p.applied.isEmpty());
        QVERIFY(!p.panel->isSubmitting());
        // The added letter makes the 7-character row long enough, yet nothing may be sent before
        // the next submit.
        p.type(QStringLiteral("x"));
        QVERIFY(!p.panel->errorLabel()->isVisible());
        QVERIFY(p.applied.isEmpty());
    }

    // The field hides the password behind dots until the eye is pressed.
    void fieldObscured() {
        Panel p;
        QCOMPARE(p.panel->passwordField()->echoMode(), QLineEdit::Password);
        p.panel->revealAction()->trigger();
        QCOMPARE(p.panel->passwordField()->echoMode(), QLineEdit::Normal);
        p.panel->revealAction()->trigger();
        QCOMPARE(p.panel->passwordField()->echoMode(), QLineEdit::Password);
    }

    // While the password is applied the form is locked; a failure offers "Try
    // again" with the password still typed; a success leaves only the guide.
    void applyFailsThenSucceeds() {
        Panel p;
        p.type(kPassword);
        p.submit();
        // The operation is now suspended and stays so until reply(), so the locked form can be
        // examined at leisure.
        QCOMPARE(p.applied, QStringList{kPassword});
        QVERIFY(p.panel->isSubmitting());
        QVERIFY(!p.panel->passwordField()->isEnabled());
        QVERIFY(p.panel->saveButton()->isBusy());
        QVERIFY(!p.panel->saveButton()->isEnabled());

        p.reply(EncryptedWifiPasswordApplyResult::failed(
            QStringLiteral("netcfg_set failed: {\"result\":\"error\"}")));
        QVERIFY(!p.panel->isSubmitting());
        QVERIFY(p.panel->failureView()->isVisible());
        QVERIFY(!p.panel->passwordField()->isVisible());
        // The text of the failed result is shown as it came, quotes and braces included.
        QCOMPARE(p.panel->failureText()->text(), QStringLiteral("netcfg_set failed: {\"result\":\"error\"}"));
        p.panel->retryButton()->click();
        QVERIFY(!p.panel->failureView()->isVisible());
        QVERIFY(p.panel->passwordField()->isVisible());
        QVERIFY(p.panel->passwordField()->isEnabled());
        QCOMPARE(p.panel->passwordField()->text(), kPassword);

        // Submits without typing again, which works only if the retry kept the text. That is why
        // the password is expected twice in applied.
        p.submit();
        p.reply(Panel::saved());
        QVERIFY(p.panel->guide());
        QVERIFY(p.panel->guide()->isVisible());
        QCOMPARE(p.applied, (QStringList{kPassword, kPassword}));
        QVERIFY(!p.panel->failureView()->isVisible());
        // After a success the form is really deleted, not hidden, and this may take a turn of the
        // event loop. The accessor then returns null.
        QTRY_VERIFY(!p.panel->passwordField());
        // The guide carries the password on.
        p.panel->guide()->revealButton()->click();
        QCOMPARE(p.panel->guide()->passwordText()->text(), kPassword);
    }
};

QTEST_MAIN(TestEncryptedWifiPasswordFlow)
#include "tst_encrypted_wifi_password_flow.moc"
