#pragma once

#include "core/camera/camera_source.h"
#include "core/encrypted/encrypted_wifi_settings.h"
#include "core/platform/wifi_settings_opener.h"
#include "features/chrome/app_variant.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QScrollArea;

namespace ivro {

class ChromeActionButton;
class ChromeSquareButton;
class ChromeTopLeftSlot;

// What the password setup panel is built from (the panel is built elsewhere).
struct PasswordPanelRequest {
    EncryptedWifiSettings settings;
    std::function<QCoro::Task<EncryptedWifiPasswordApplyResult>(QString password)> apply;
    std::function<void()> onRejoined;
};

struct ConnectInstructionsOptions {
    ConnectionMethod method = ConnectionMethod::wifi;
    AppVariant variant = AppVariant::ivroView;
    std::shared_ptr<CameraSource> source;
    std::shared_ptr<WifiSettingsOpener> wifiSettings;
    // Builds the encrypted scope's password setup panel; without it the slot
    // keeps showing the waiting text.
    std::function<QWidget*(const PasswordPanelRequest&)> passwordPanel;
    std::function<void()> onBack;
    std::function<void()> onConnect;
    // The user rejoined the scope's network after a new password was set.
    std::function<void()> onRejoined;
};

// What the session shows until its picture is live: the USB page (camera
// selector and "Connect") or the Wi-Fi page (picture, hint, spinner, "Open Wi-Fi
// settings"; the password setup panel in place of it all while the scope asks for
// a new password). It reads the source; the session screen renders it on every
// change. Object names: instructionsPage, instructionTitle, instructionBody,
// statusLine, cameraCombo, refreshCameras, connectButton, connectSpinner,
// openWifiSettings, passwordScroll, passwordSlot, waitingForWifiSettings.
class ConnectInstructionsPage : public QWidget {
    Q_OBJECT
public:
    explicit ConnectInstructionsPage(ConnectInstructionsOptions options, QWidget* parent = nullptr);

    // `showsBack`: the back control shows; `passwordFlow`: the password setup
    // panel takes the Wi-Fi page's place.
    void render(bool showsBack, bool passwordFlow);
    // Lets the password slot go (the picture went live).
    void endPasswordFlow() { _syncPasswordSlot(false); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildUsb();
    void _buildWifi();
    QWidget* _buildCameraSelector();
    QWidget* _buildPasswordSetupPanel();
    // The settings the password panel is built from: the source's last probe.
    std::optional<EncryptedWifiSettings> _passwordSettings() const;
    // Fills the password slot while the flow shows and empties it after.
    void _syncPasswordSlot(bool passwordFlow);
    void _relayout();
    QCoro::Task<> _openWifiSettingsPressed();

    ConnectInstructionsOptions _options;
    bool _passwordFlow = false;
    ChromeTopLeftSlot* _backSlot = nullptr;
    QLabel* _title = nullptr;
    QWidget* _picture = nullptr;
    QLabel* _body = nullptr;
    QLabel* _statusLine = nullptr;
    QComboBox* _cameraSelector = nullptr;
    ChromeSquareButton* _refreshButton = nullptr;
    ChromeActionButton* _connectButton = nullptr;
    QWidget* _spinner = nullptr;
    ChromeActionButton* _openWifiSettings = nullptr;
    ChromeActionButton* _trustCertificate = nullptr;
    QWidget* _normalContent = nullptr;
    QScrollArea* _passwordScroll = nullptr;
    QWidget* _passwordSlot = nullptr;
    bool _passwordPanelBuilt = false;
    bool _passwordSlotWaiting = false;
};

} // namespace ivro
