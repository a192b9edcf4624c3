#pragma once

// The program's window put together as the host does it: the shell on a page
// stack that fills the window.

#include "host_window.h"

#include "features/session/connect_session_screen.h"
#include "features/shell/app_shell.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/ivro_view_app.h"
#include "features/shell/page_stack.h"

#include <QVBoxLayout>
#include <QtTest>

namespace ivro::test {

// Creates and shows `window` at 1280×720 with a shell built from the context
// `makeContext` gives for the window's services; null when the window cannot
// be created or shown.
template <typename MakeContext> AppShell* showProgramWindow(HostWindow& window, MakeContext makeContext) {
    if (!window.createWindow())
        return nullptr;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new PageStack(&window);
    layout->addWidget(stack);
    auto* shell = new AppShell(makeContext(window.services()));
    stack->push(shell);
    window.resize(1280, 720);
    window.show();
    return QTest::qWaitForWindowExposed(&window) ? shell : nullptr;
}

// Clicks the source choice's "Wi-Fi" and gives the session screen it opened;
// null when there is no such choice or no session screen came up.
inline ConnectSessionScreen* chooseWifi(AppShell& shell) {
    auto* wifi = shell.findChild<QWidget*>("sourceButton_Wi-Fi");
    if (!wifi)
        return nullptr;
    QTest::mouseClick(wifi, Qt::LeftButton, {}, wifi->rect().center());
    return qobject_cast<ConnectSessionScreen*>(shell.navigator()->top());
}

// Waits until the capture bar offers the button, then clicks it once. The wait
// never clicks: the capture buttons toggle, and a retried click undoes the one before.
inline bool pressCaptureButton(AppShell& shell, const char* name, int timeoutMs = 5000) {
    const auto pressable = [&]() -> QWidget* {
        auto* button = shell.captureBar()->findChild<QWidget*>(name);
        return button && button->isVisible() && button->isEnabled() ? button : nullptr;
    };
    if (!QTest::qWaitFor([&] { return pressable() != nullptr; }, timeoutMs))
        return false;
    QTest::mouseClick(pressable(), Qt::LeftButton, {}, pressable()->rect().center());
    return true;
}

} // namespace ivro::test
