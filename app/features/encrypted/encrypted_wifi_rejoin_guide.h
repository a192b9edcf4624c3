#pragma once

#include "features/encrypted/encrypted_wifi_flow_environment.h"
#include "features/encrypted/encrypted_wifi_recovery_tips.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;

namespace ivro {

class ChromeActionButton;

namespace encrypted_wifi {
class RevealButton;
class ScaledText;
} // namespace encrypted_wifi

enum class _RejoinPhase { wait, rejoin, connecting };

// Walks the user through the scope's restart after a password change: wait about
// a minute, rejoin the scope's network with the new password (the guide opens
// the Wi-Fi settings and notices when the user comes back), then hand back to
// the session, which reconnects. The guide holds the new password while it
// exists; it shows masked unless revealed and reaches the clipboard only when the
// user presses "Copy password".
//
// The hand-back runs once: only after "Open Wi-Fi Settings" opened the settings,
// the application lost the foreground and got it back.
class EncryptedWifiRejoinGuide : public QWidget {
    Q_OBJECT
public:
    EncryptedWifiRejoinGuide(QString password, std::function<void()> onRejoined,
                             EncryptedWifiFlowEnvironment environment, QWidget* parent = nullptr);
    // A password it put on the clipboard goes with it (the flow is over).
    ~EncryptedWifiRejoinGuide() override;

    _RejoinPhase phase() const { return _phase; }
    // The remaining part of the wait label ("1 minute", "59 seconds", …) after
    // `elapsed` of a `wait` long restart.
    static QString _remainingLabel(std::chrono::milliseconds elapsed,
                                   std::chrono::milliseconds wait = std::chrono::seconds(60));
    // The wait card's label for `elapsed`.
    static QString waitLabel(std::chrono::milliseconds elapsed,
                             std::chrono::milliseconds wait = std::chrono::seconds(60));

    bool passwordVisible() const { return _passwordVisible; }
    bool copied() const { return _copied; }
    bool recoveryTipsShown() const { return _recoveryTipsShown; }

    // The widgets, for tests and the session.
    QLabel* title() const { return _title; }
    QLabel* waitStatus() const { return _waitStatus; }
    QProgressBar* waitProgress() const { return _waitProgress; }
    QLabel* passwordText() const { return _passwordText; }
    encrypted_wifi::RevealButton* revealButton() const { return _reveal; }
    QToolButton* copyButton() const { return _copy; }
    ChromeActionButton* openSettingsButton() const { return _openSettingsButton; }
    QToolButton* recoveryTipsToggle() const { return _tipsToggle; }
    EncryptedWifiRecoveryTips* recoveryTips() const { return _tips; }

    // The guide's steps, by their names in the flow.
    void _tick();
    void _maybeConnectAfterSettingsReturn();
    void _enterConnectingAndConnect();
    QCoro::Task<> _openSettings();
    void _copyPassword();

private:
    void _onAppStateChanged(Qt::ApplicationState state);
    std::chrono::milliseconds _elapsed() const;
    void _buildWait();
    void _buildRejoin();
    void _buildConnecting();
    void _render();
    void _renderPassword();

    QString _password;
    std::function<void()> _onRejoined;
    EncryptedWifiFlowEnvironment _environment;

    _RejoinPhase _phase = _RejoinPhase::wait;
    WallTime _startedAt;
    bool _passwordVisible = false;
    bool _copied = false;
    bool _recoveryTipsShown = false;
    bool _settingsOpened = false;
    bool _awaitingReturn = false;
    bool _leftApp = false;
    bool _connectStarted = false;
    QTimer* _ticker = nullptr;
    QTimer* _copiedReset = nullptr;
    QTimer* _clipboardClear = nullptr;
    bool _onClipboard = false;
    encrypted_wifi::ScaledText* _text = nullptr;

    QLabel* _title = nullptr;
    QWidget* _waitPage = nullptr;
    QWidget* _rejoinPage = nullptr;
    QWidget* _connectingPage = nullptr;
    QLabel* _waitStatus = nullptr;
    QProgressBar* _waitProgress = nullptr;
    QLabel* _passwordText = nullptr;
    encrypted_wifi::RevealButton* _reveal = nullptr;
    QToolButton* _copy = nullptr;
    ChromeActionButton* _openSettingsButton = nullptr;
    QToolButton* _tipsToggle = nullptr;
    QPointer<EncryptedWifiRecoveryTips> _tips;
};

} // namespace ivro
