#include "core/platform/wifi_settings_opener.h"

#include <QDebug>
#include <QProcess>

namespace ivro {

DesktopWifiSettingsOpener::DesktopWifiSettingsOpener()
    : DesktopWifiSettingsOpener(platformCommands(), platformFailedHint()) {}

DesktopWifiSettingsOpener::DesktopWifiSettingsOpener(std::vector<WifiSettingsCommand> commands,
                                                     QString failedHint)
    : _commands(std::move(commands)), _failedHint(std::move(failedHint)) {}

std::vector<WifiSettingsCommand> DesktopWifiSettingsOpener::platformCommands() {
#if defined(Q_OS_WIN)
    // The empty argument is start's window title; without it the URI would be taken for one.
    return {{QStringLiteral("cmd"),
             {QStringLiteral("/c"), QStringLiteral("start"), QString(),
              QStringLiteral("ms-settings:network-wifi")}}};
#else
    return {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("wifi")}},
        {QStringLiteral("kcmshell6"), {QStringLiteral("kcm_networkmanagement")}},
        {QStringLiteral("kcmshell5"), {QStringLiteral("kcm_networkmanagement")}},
        {QStringLiteral("nm-connection-editor"), {}},
    };
#endif
}

QString DesktopWifiSettingsOpener::platformFailedHint() {
#if defined(Q_OS_WIN)
    return QStringLiteral("Open Windows Wi-Fi settings on this device.");
#else
    // No settings program could be started: the desktop's own network menu is what is left.
    return QStringLiteral("No Wi-Fi settings program was found. Join the Wi-Fi network from your desktop's "
                          "network menu (in the top bar or the system tray).");
#endif
}

QCoro::Task<bool> DesktopWifiSettingsOpener::openWifiSettings() {
    // startDetached only reports whether the program could be started, which is
    // all there is to know: the settings window lives on without us.
    for (const WifiSettingsCommand& command : _commands) {
        if (QProcess::startDetached(command.program, command.arguments))
            co_return true;
        qInfo().noquote() << "[WifiSettings] could not start" << command.program;
    }
    co_return false;
}

} // namespace ivro
