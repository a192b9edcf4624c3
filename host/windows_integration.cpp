#include "windows_integration.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QWidget>

#include <cstdio>
#include <iostream>

// windows.h first: the other Windows headers need its definitions.
#include <windows.h>

#include <dwmapi.h>
#include <io.h>
#endif

namespace ivro {

#ifdef Q_OS_WIN

namespace {
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDKs do not name it.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

void reopenOnConsole(FILE* stream) {
    // A GUI program has no valid standard streams unless the parent redirected
    // them; redirected streams are left alone.
    if (_fileno(stream) >= 0)
        return;
    FILE* reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stream);
}
} // namespace

void attachConsole() {
    bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS);
    if (!attached && ::IsDebuggerPresent())
        attached = ::AllocConsole();
    if (!attached)
        return;
    reopenOnConsole(stdout);
    reopenOnConsole(stderr);
    std::ios::sync_with_stdio();
}

void applyTitleBarTheme(QWidget* window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), kImmersiveDarkModeAttribute, &dark,
                            sizeof(dark));
}

bool isThemeChangeMessage(const QByteArray& eventType, void* message) {
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    // Switching the apps' light/dark mode is announced as this setting change.
    return msg->message == WM_SETTINGCHANGE && msg->lParam &&
           ::lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0;
}

#else

void attachConsole() {}
void applyTitleBarTheme(QWidget*) {}
bool isThemeChangeMessage(const QByteArray&, void*) {
    return false;
}

#endif

} // namespace ivro
