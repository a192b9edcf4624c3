/*
 * Leads the user from a restart through rejoining a Wi-Fi network to a hand-back callback, as one
 * widget with a page per step. A repeating timer ends the wait by the clock; after that a button
 * starts _openSettings(), and the flags it sets let _onAppStateChanged() tell that the application
 * was left and resumed. Handlers change the phase and flags, then call _render(), which redraws
 * the whole widget from them. The password stays in _password, and two single-shot timers undo the
 * effects of copying it.
 */
#include "features/encrypted/encrypted_wifi_rejoin_guide.h"

#include "core/encrypted/encrypted_wifi_manual_copy.h"
#include "core/support/tasks.h"
#include "features/chrome/chrome_action_button.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/spinning_ring.h"
#include "features/encrypted/encrypted_wifi_recovery_tips.h"
#include "features/encrypted/encrypted_wifi_settings_opener.h"
#include "features/encrypted/encrypted_wifi_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ivro {

using namespace encrypted_wifi;
using namespace std::chrono;

namespace {
// The bar counts in thousandths of the wait instead of in seconds, so it moves evenly: with a 60
// second wait one step is 60 ms.
constexpr int kProgressSteps = 1000;

// Puts the text into markup without escaping it, so it suits fixed wording only, as all its
// callers pass.
QString bold(const QString& text) {
    return QStringLiteral("<b>") + text + QStringLiteral("</b>");
}

// Leaves text and icon empty: _render() sets both for the copy button and the text for the tips
// link, because they change with the state.
QToolButton* textButton(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(18, 18));
    return button;
}
} // namespace

// _environment is declared before _startedAt in the class, so it is already filled in when the
// initialiser reads its clock; swapping the two members would break that. withDefaults() comes
// first because the code below uses the clock, lifecycle and clipboard without a null check. The
// wait counts from construction.
EncryptedWifiRejoinGuide::EncryptedWifiRejoinGuide(QString password, std::function<void()> onRejoined,
                                                   EncryptedWifiFlowEnvironment environment, QWidget* parent)
    : QWidget(parent), _password(std::move(password)), _onRejoined(std::move(onRejoined)),
      _environment(environment.withDefaults()), _startedAt(_environment.clock->now()) {
    setObjectName(QStringLiteral("rejoinGuide"));
    // The lifecycle connection ends with this widget.
    connect(_environment.lifecycle.get(), &AppLifecycle::stateChanged, this,
            &EncryptedWifiRejoinGuide::_onAppStateChanged);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _title = textLabel(QString(), Qt::white, this);
    _title->setObjectName(QStringLiteral("rejoinTitle"));
    _title->setAlignment(Qt::AlignCenter);
    // Has to exist before the _build methods run, since they register their labels and buttons
    // with it.
    _text = new ScaledText(this);
    _text->add(_title, 26, 600);
    column->addWidget(_title);
    _buildWait();
    _buildRejoin();
    _buildConnecting();
    // All three pages share the column. A hidden widget takes no room in a layout, so _render()
    // can switch pages by visibility alone.
    column->addWidget(_waitPage);
    column->addWidget(_rejoinPage);
    column->addWidget(_connectingPage);

    // Puts back only the button's wording; the clipboard has a timer and a duration of its own.
    _copiedReset = new QTimer(this);
    _copiedReset->setSingleShot(true);
    connect(_copiedReset, &QTimer::timeout, this, [this] {
        _copied = false;
        _render();
    });
    _clipboardClear = new QTimer(this);
    _clipboardClear->setSingleShot(true);
    connect(_clipboardClear, &QTimer::timeout, this, [this] {
        _environment.clipboard->clearIfHolds(_password);
        // Keeps the destructor from clearing a second time.
        _onClipboard = false;
    });
    _ticker = new QTimer(this);
    _ticker->setInterval(_environment.timings.tick);
    connect(_ticker, &QTimer::timeout, this, &EncryptedWifiRejoinGuide::_tick);
    _ticker->start();
    // Comes last because _render() writes to widgets on all three pages, whichever one is showing.
    _render();
}

EncryptedWifiRejoinGuide::~EncryptedWifiRejoinGuide() {
    // A pending _clipboardClear timer is a child of the guide and dies with it without firing, so
    // the clearing is done here. _environment and _password are still alive while this body runs.
    if (_onClipboard)
        _environment.clipboard->clearIfHolds(_password);
}

// Sets up only what stays fixed; the bar's value and the status text come from _render(), which
// the constructor calls and each tick repeats.
void EncryptedWifiRejoinGuide::_buildWait() {
    _waitPage = new QWidget(this);
    _waitPage->setObjectName(QStringLiteral("rejoinWaitPage"));
    ScaledText* text = _text;
    auto* column = new QVBoxLayout(_waitPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* subtitle = textLabel(EncryptedWifiManualCopy::waitStepSubtitle(), Qt::white, _waitPage);
    subtitle->setAlignment(Qt::AlignCenter);
    text->add(subtitle, 16, 600);
    column->addWidget(subtitle);

    auto* card = new Card(_waitPage);
    _waitProgress = new QProgressBar(card);
    _waitProgress->setObjectName(QStringLiteral("rejoinWaitProgress"));
    _waitProgress->setRange(0, kProgressSteps);
    _waitProgress->setTextVisible(false);
    _waitProgress->setFixedHeight(8);
    _waitProgress->setStyleSheet(
        QStringLiteral("QProgressBar { background: #e3e3e8; border: none; border-radius: "
                       "4px; } QProgressBar::chunk { background: %1; border-radius: 4px; }")
            .arg(ChromeStyle::accent().name()));
    card->column()->addWidget(_waitProgress);
    _waitStatus = textLabel(QString(), cardTextColor(), card);
    _waitStatus->setObjectName(QStringLiteral("rejoinWaitStatus"));
    _waitStatus->setAlignment(Qt::AlignCenter);
    text->add(_waitStatus, 15, 600);
    card->column()->addWidget(_waitStatus);
    column->addWidget(card);

    auto* poweredOn =
        textLabel(QStringLiteral("Please leave the Ivro-Scope powered on."), Qt::white, _waitPage);
    poweredOn->setAlignment(Qt::AlignCenter);
    text->add(poweredOn, 14);
    column->addWidget(poweredOn);
}

void EncryptedWifiRejoinGuide::_buildRejoin() {
    _rejoinPage = new QWidget(this);
    _rejoinPage->setObjectName(QStringLiteral("rejoinRejoinPage"));
    ScaledText* text = _text;
    auto* column = new QVBoxLayout(_rejoinPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* intro =
        textLabel(QStringLiteral("Your Ivro-Scope has restarted. Update your device's Wi-Fi connection "
                                 "to finish setup."),
                  Qt::white, _rejoinPage);
    intro->setAlignment(Qt::AlignCenter);
    text->add(intro, 16, 600);
    column->addWidget(intro);

    auto* passwordCard = new Card(_rejoinPage);
    auto* caption = textLabel(QStringLiteral("Your New Password"), QColor(0x5f, 0x5f, 0x66), passwordCard);
    text->add(caption, 13, 600);
    passwordCard->column()->addWidget(caption);
    auto* passwordRow = new QHBoxLayout;
    _passwordText = textLabel(QString(), cardTextColor(), passwordCard);
    _passwordText->setObjectName(QStringLiteral("rejoinPasswordText"));
    text->add(_passwordText, 20, 600);
    // The stretch gives the label the spare width, which keeps the eye button at the right edge
    // whether the password shows plain or masked.
    passwordRow->addWidget(_passwordText, 1);
    _reveal = new RevealButton(passwordCard);
    _reveal->setObjectName(QStringLiteral("rejoinPasswordReveal"));
    // Only records the choice; _renderPassword(), reached through _render(), picks the text to
    // show.
    connect(_reveal, &QToolButton::toggled, this, [this](bool revealed) {
        _passwordVisible = revealed;
        _render();
    });
    passwordRow->addWidget(_reveal);
    passwordCard->column()->addLayout(passwordRow);
    _copy = textButton(QStringLiteral("rejoinCopyPassword"), passwordCard);
    _copy->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }")
                             .arg(linkColor().name()));
    text->add(_copy, 14, 600);
    connect(_copy, &QToolButton::clicked, this, [this] { _copyPassword(); });
    passwordCard->column()->addWidget(_copy, 0, Qt::AlignLeft);
    column->addWidget(passwordCard);

    auto* steps = new Card(_rejoinPage);
    auto* step1 = textLabel(QStringLiteral("1. Tap ") + bold(QStringLiteral("Open Wi-Fi Settings")) +
                                QStringLiteral(" below to open Wi-Fi settings."),
                            cardTextColor(), steps, true);
    auto* step2 =
        textLabel(QStringLiteral("2. Select your ") + bold(QStringLiteral("Ivro-Scope Wi-Fi network")) +
                      QStringLiteral(", tap ") + bold(QStringLiteral("Forget This Network")) +
                      QStringLiteral(", and select it again."),
                  cardTextColor(), steps, true);
    auto* note =
        textLabel(QStringLiteral("(This removes the old saved password)"), QColor(0x5f, 0x5f, 0x66), steps);
    note->setContentsMargins(18, 0, 0, 0);
    auto* step3 = textLabel(QStringLiteral("3. Enter or paste your ") + bold(QStringLiteral("new password")) +
                                QStringLiteral(" and return to this app."),
                            cardTextColor(), steps, true);
    for (QLabel* step : {step1, step2, step3})
        text->add(step, 15);
    text->add(note, 12);
    steps->column()->addWidget(step1);
    steps->column()->addWidget(step2);
    steps->column()->addWidget(note);
    steps->column()->addWidget(step3);
    column->addWidget(steps);

    // The button's action holds a QPointer instead of `this`, so a call that arrives after the
    // guide is gone does nothing.
    QPointer<EncryptedWifiRejoinGuide> self(this);
    _openSettingsButton = new ChromeActionButton(QStringLiteral("Open Wi-Fi Settings"), [self] {
        if (self)
            spawn(self->_openSettings(), "open Wi-Fi settings");
    });
    _openSettingsButton->setParent(_rejoinPage);
    _openSettingsButton->setObjectName(QStringLiteral("rejoinOpenSettings"));
    column->addWidget(_openSettingsButton, 0, Qt::AlignHCenter);
}

void EncryptedWifiRejoinGuide::_buildConnecting() {
    _connectingPage = new QWidget(this);
    _connectingPage->setObjectName(QStringLiteral("rejoinConnectingPage"));
    ScaledText* text = _text;
    auto* column = new QVBoxLayout(_connectingPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Two spaces after the comma, as the product has always shown it.
    auto* intro = textLabel(QStringLiteral("Once your device connects to the Ivro-Scope Wi-Fi,  your camera "
                                           "stream will open automatically."),
                            Qt::white, _connectingPage);
    intro->setAlignment(Qt::AlignCenter);
    text->add(intro, 16, 600);
    column->addWidget(intro);

    auto* card = new Card(_connectingPage);
    auto* row = new QHBoxLayout;
    // The equal stretches on both sides keep the ring and its text centred together.
    row->addStretch(1);
    row->addWidget(new SpinningRing(22, 3, ChromeStyle::accent(), true, card));
    auto* waiting =
        textLabel(QStringLiteral("Waiting for Ivro-Scope Wi-Fi connection..."), cardTextColor(), card);
    waiting->setWordWrap(false);
    text->add(waiting, 15, 600);
    row->addWidget(waiting);
    row->addStretch(1);
    card->column()->addLayout(row);
    column->addWidget(card);

    _tipsToggle = textButton(QStringLiteral("rejoinRecoveryTipsToggle"), _connectingPage);
    _tipsToggle->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: none; background: transparent; text-decoration: "
                       "underline; }"));
    text->add(_tipsToggle, 14, 600);
    // Flips the flag only. _render() creates or deletes the tips to match it, so flag and widget
    // cannot drift apart.
    connect(_tipsToggle, &QToolButton::clicked, this, [this] {
        _recoveryTipsShown = !_recoveryTipsShown;
        _render();
    });
    column->addWidget(_tipsToggle, 0, Qt::AlignHCenter);
}

// --- the steps ---------------------------------------------------------------------

milliseconds EncryptedWifiRejoinGuide::_elapsed() const {
    // Taken from the clock, not from a count of ticks, so late or skipped ticks do not lengthen
    // the wait. A clock that goes back would make this negative, which _render() clamps for the
    // bar.
    return duration_cast<milliseconds>(_environment.clock->now() - _startedAt);
}

// Time alone moves the guide only from wait to rejoin; connecting is reached through
// _enterConnectingAndConnect(). The ticker keeps running after the wait, so each tick also checks
// for a return from the settings, besides the check made on a state change.
void EncryptedWifiRejoinGuide::_tick() {
    if (_phase == _RejoinPhase::wait && _elapsed() >= _environment.timings.waitDuration)
        _phase = _RejoinPhase::rejoin;
    _render();
    _maybeConnectAfterSettingsReturn();
}

// Losing the foreground counts only once _openSettings() has set its flags. Switching windows
// during the wait, for instance, leaves _leftApp false and cannot start the connecting step later.
void EncryptedWifiRejoinGuide::_onAppStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        _maybeConnectAfterSettingsReturn();
        return;
    }
    // Inactive, hidden or suspended: the settings (or anything else) took the foreground.
    if (_settingsOpened || _awaitingReturn)
        _leftApp = true;
}

void EncryptedWifiRejoinGuide::_maybeConnectAfterSettingsReturn() {
    // All conditions are needed. Right after the button press _settingsOpened is true and the
    // application may still be in front, so _leftApp must show that it went away; while the
    // settings are in front _leftApp is true, so isResumed() holds back the ticks that arrive
    // meanwhile.
    if (_connectStarted || !_settingsOpened || !_leftApp || !_environment.lifecycle->isResumed())
        return;
    _awaitingReturn = false;
    _enterConnectingAndConnect();
}

void EncryptedWifiRejoinGuide::_enterConnectingAndConnect() {
    // A tick and a state change can both report the same return; the flag lets only the first one
    // start the hand-back timer.
    if (_connectStarted)
        return;
    _connectStarted = true;
    _phase = _RejoinPhase::connecting;
    _render();
    // The timer belongs to this guide: once it is removed, nothing is handed back.
    QTimer::singleShot(_environment.timings.handBack, this, [this] {
        // Runs from a local copy because the callback may remove this guide, which would destroy
        // _onRejoined in the middle of its own call. For the same reason nothing here touches a
        // member afterwards.
        const std::function<void()> rejoined = _onRejoined;
        if (rejoined)
            rejoined();
    });
}

QCoro::Task<> EncryptedWifiRejoinGuide::_openSettings() {
    QPointer<EncryptedWifiRejoinGuide> self(this);
    // The flags are set before the await, because the application can lose the foreground while
    // the opener is still working. Resetting _leftApp and _connectStarted makes each press ask for
    // a fresh leave and return.
    _settingsOpened = true;
    _awaitingReturn = true;
    _leftApp = false;
    _connectStarted = false;
    EncryptedWifiSettingsOpener opener(_environment.wifiSettings);
    const QString hint = opener.failedHint();
    const bool opened = co_await opener.openWifiSettings();
    // The guide may have been destroyed during the await, so from here on members are reached only
    // through `self`. On success the flags stay set for _onAppStateChanged() to use.
    if (opened || !self)
        co_return;
    // Nothing was opened, so there is nothing to come back from: a later switch
    // of windows is not the user returning from the settings.
    self->_awaitingReturn = false;
    self->_settingsOpened = false;
    showChromeSnackBar(self, hint);
}

void EncryptedWifiRejoinGuide::_copyPassword() {
    _environment.clipboard->setSecretText(_password);
    // The password leaves the clipboard a minute later, or with the guide.
    _onClipboard = true;
    // Starting a running timer restarts it, so copying again gives the password its full time on
    // the clipboard once more.
    _clipboardClear->start(_environment.timings.clipboardFor);
    _copied = true;
    _copiedReset->start(_environment.timings.copiedFor);
    _render();
}

// --- drawing -----------------------------------------------------------------------

QString EncryptedWifiRejoinGuide::_remainingLabel(milliseconds elapsed, milliseconds wait) {
    const milliseconds remaining = wait - elapsed;
    // The cast drops fractions: 59,500 ms left gives 59 seconds, and 500 ms gives 0.
    const qint64 wholeSeconds = duration_cast<seconds>(remaining).count();
    if (remaining < milliseconds::zero() || wholeSeconds == 0)
        return QStringLiteral("0 seconds");
    if (wholeSeconds > 59) {
        // Whole minutes, rounded down: 60 seconds left reads "1 minute", 119 still does, and 120
        // reads "2 minutes".
        const qint64 minutes = wholeSeconds / 60;
        return minutes == 1 ? QStringLiteral("1 minute")
                            : QString::number(minutes) + QStringLiteral(" minutes");
    }
    return QString::number(wholeSeconds) +
           (wholeSeconds == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

QString EncryptedWifiRejoinGuide::waitLabel(milliseconds elapsed, milliseconds wait) {
    // Uses the same limit as _tick(), so the label says ready exactly when the phase may move on.
    // With a 60 second wait, 0 elapsed gives "About 1 minute left" and 1 second gives "About 59
    // seconds left".
    if (elapsed >= wait)
        return QStringLiteral("Ready for the next step");
    return QStringLiteral("About ") + _remainingLabel(elapsed, wait) + QStringLiteral(" left");
}

// Safe to repeat at any time after construction: it changes no phase or flag, and only brings the
// widgets in line with them.
void EncryptedWifiRejoinGuide::_render() {
    switch (_phase) {
    case _RejoinPhase::wait:
        _title->setText(QStringLiteral("Ivro-Scope is Restarting..."));
        break;
    case _RejoinPhase::rejoin:
        _title->setText(QStringLiteral("Reconnect to Your Ivro-Scope"));
        break;
    case _RejoinPhase::connecting:
        _title->setText(QStringLiteral("Connecting to Your Ivro-Scope..."));
        break;
    }
    _waitPage->setVisible(_phase == _RejoinPhase::wait);
    _rejoinPage->setVisible(_phase == _RejoinPhase::rejoin);
    _connectingPage->setVisible(_phase == _RejoinPhase::connecting);

    const milliseconds elapsed = _elapsed();
    const milliseconds wait = _environment.timings.waitDuration;
    // A wait of zero counts as finished, which avoids dividing by zero. Otherwise 15 of 60 seconds
    // gives 0.25 and a bar value of 250, and the clamp keeps the bar full after the wait has
    // passed.
    const double progress =
        wait.count() > 0 ? std::clamp(double(elapsed.count()) / double(wait.count()), 0.0, 1.0) : 1.0;
    _waitProgress->setValue(qRound(progress * kProgressSteps));
    _waitStatus->setText(waitLabel(elapsed, wait));

    _renderPassword();
    _copy->setText(_copied ? QStringLiteral("Copied") : QStringLiteral("Copy password"));
    _copy->setIcon(glyphIcon(_copied ? ChromeGlyph::check : ChromeGlyph::contentCopy, linkColor(), 18));

    _tipsToggle->setText(_recoveryTipsShown ? QStringLiteral("Hide recovery tips")
                                            : QStringLiteral("Taking longer than usual? Recovery tips"));
    // Since this runs on every tick, the tips are built only if there are none yet. _tips is a
    // QPointer and turns null on delete, so showing them again builds a new widget.
    if (_recoveryTipsShown && !_tips) {
        _tips = new EncryptedWifiRecoveryTips(_password, _environment, _connectingPage);
        _connectingPage->layout()->addWidget(_tips);
        _tips->show();
    } else if (!_recoveryTipsShown && _tips) {
        // Hidden tips keep no copy of the password.
        delete _tips;
    }
}

// The text can be selected only while revealed; hiding it again takes the selection ability away
// too.
void EncryptedWifiRejoinGuide::_renderPassword() {
    if (_passwordVisible) {
        _passwordText->setText(_password);
        _passwordText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    } else {
        _passwordText->setText(masked(_password));
        _passwordText->setTextInteractionFlags(Qt::NoTextInteraction);
    }
}

} // namespace ivro
