#pragma once

// Stand-ins for what the password setup flow uses of the desktop: the foreground
// signal, the clipboard and the Wi-Fi settings program.

#include "core/platform/app_lifecycle.h"
#include "core/platform/clipboard.h"
#include "core/platform/wifi_settings_opener.h"

#include <QStringList>

namespace ivro::test {

// The application's foreground state as the test sets it.
class ManualAppLifecycle : public AppLifecycle {
public:
    Qt::ApplicationState state() const override { return _state; }
    void setState(Qt::ApplicationState state) {
        _state = state;
        emit stateChanged(state);
    }
    // The user switches to another program and back.
    void leaveAndReturn() {
        setState(Qt::ApplicationInactive);
        setState(Qt::ApplicationActive);
    }

private:
    Qt::ApplicationState _state = Qt::ApplicationActive;
};

// Keeps every text it is given, in this process only.
struct RecordingClipboard : Clipboard {
    QStringList texts;
    void setText(const QString& text) override { texts << text; }
};

// Answers `opens` without starting anything.
struct FakeWifiSettingsOpener : WifiSettingsOpener {
    bool opens = true;
    int calls = 0;
    QCoro::Task<bool> openWifiSettings() override {
        ++calls;
        co_return opens;
    }
    QString failedHint() const override {
        return QStringLiteral("Open the Wi-Fi settings of this computer.");
    }
};

} // namespace ivro::test
