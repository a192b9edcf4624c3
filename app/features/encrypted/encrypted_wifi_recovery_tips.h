#pragma once

#include "features/encrypted/encrypted_wifi_flow_environment.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;

namespace ivro {

namespace encrypted_wifi {
class RevealButton;
}

// What to try when the computer does not get back onto the scope's network:
// forget and rejoin it, try the new password and then the factory one, or reset
// the scope. The new password shows masked until its eye button is pressed; the
// factory password is printed on every scope and shows as it is.
class EncryptedWifiRecoveryTips : public QWidget {
    Q_OBJECT
public:
    EncryptedWifiRecoveryTips(QString password, EncryptedWifiFlowEnvironment environment,
                              QWidget* parent = nullptr);

    // The lines in order, as plain text the way they show now.
    QStringList lines() const;
    encrypted_wifi::RevealButton* revealButton() const { return _reveal; }
    // What the "Wi-Fi settings" link does.
    QCoro::Task<> _openSettingsFromLink();

private:
    void _renderPasswordLine();

    QString _password;
    EncryptedWifiFlowEnvironment _environment;
    QList<QLabel*> _lines;
    QLabel* _passwordLine = nullptr;
    encrypted_wifi::RevealButton* _reveal = nullptr;
};

} // namespace ivro
