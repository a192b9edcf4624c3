#pragma once

#include "core/netcam/network_camera_address.h"
#include "core/netcam/network_camera_history.h"
#include "core/netcam/network_http_video_input.h"
#include "core/platform/secret_store.h"
#include "features/chrome/app_variant.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace ivro {

class ChromeActionButton;
class ChromeTopLeftSlot;

struct NetworkCameraPageOptions {
    AppVariant variant = AppVariant::ivroView;
    std::shared_ptr<NetworkCameraHistory> history;
    std::shared_ptr<SecretStore> secrets;
    // Certificates the user trusted; the page offers to forget an address's.
    std::shared_ptr<CertificatePins> pins;
    // Finds out what a checked address sends before the session starts (an
    // http(s) address may send video); none: taken as it is.
    std::function<QCoro::Task<NetworkCameraChoice>(NetworkCameraChoice)> resolve;
    // The session page for a checked address (its password filled in); pushed
    // on this page's navigator.
    std::function<QWidget*(const NetworkCameraChoice& choice)> openSession;
};

// Where the user names a network camera: its address (recent ones offered), an
// optional user name and password, and Connect. A malformed address is refused
// here with the reason. The password goes to the system's keyring (by the
// address with its user name) and to the session, never into the settings file
// or a log line; a password typed into the address is moved out of it. How
// often a snapshot address is asked and RTSP's transport are kept per address.
class NetworkCameraPage : public QWidget {
    Q_OBJECT
public:
    explicit NetworkCameraPage(NetworkCameraPageOptions options, QWidget* parent = nullptr);

    // What Connect does; tests call it as the button does.
    QCoro::Task<> connectPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _recentChosen(QString remembered);
    void _setProblem(const QString& text);
    // Shows the choices that apply to the typed address.
    void _addressEdited();

    NetworkCameraPageOptions _options;
    QComboBox* _address = nullptr;
    QLineEdit* _user = nullptr;
    QLineEdit* _password = nullptr;
    QSpinBox* _snapshotInterval = nullptr;
    QComboBox* _transport = nullptr;
    QPushButton* _forgetCertificate = nullptr;
    QLabel* _problem = nullptr;
    ChromeActionButton* _connect = nullptr;
    ChromeTopLeftSlot* _backSlot = nullptr;
    bool _connecting = false;
};

} // namespace ivro
