#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace ivro {

// Opens the system's Wi-Fi settings so the user can join a device's own network.
// The screens only know this interface; tests hand in a fake.
class WifiSettingsOpener {
public:
    virtual ~WifiSettingsOpener() = default;
    // True when some settings program could be started.
    virtual QCoro::Task<bool> openWifiSettings() = 0;
    // What to tell the user when nothing could be opened.
    virtual QString failedHint() const = 0;
};

// One program to try, with a fixed argument list (never through a shell).
struct WifiSettingsCommand {
    QString program;
    QStringList arguments;
};

// Starts the desktop's own settings program detached: on Windows the settings
// page through cmd's "start"; on Linux the GNOME Wi-Fi panel, then KDE's network
// module, then the NetworkManager connection editor, the first that starts.
class DesktopWifiSettingsOpener : public WifiSettingsOpener {
public:
    DesktopWifiSettingsOpener();
    explicit DesktopWifiSettingsOpener(std::vector<WifiSettingsCommand> commands, QString failedHint);

    QCoro::Task<bool> openWifiSettings() override;
    QString failedHint() const override { return _failedHint; }

    const std::vector<WifiSettingsCommand>& commands() const { return _commands; }

    // This platform's list and hint.
    static std::vector<WifiSettingsCommand> platformCommands();
    static QString platformFailedHint();

private:
    std::vector<WifiSettingsCommand> _commands;
    QString _failedHint;
};

} // namespace ivro
