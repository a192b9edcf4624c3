#pragma once

#include <QByteArray>

class QWidget;

namespace ivro {

// Small pieces of Windows integration. Every function does nothing on other
// platforms, so callers need no platform checks.

// Sends console output to the console of the program that started us, or to a
// new console when there is none and a debugger is attached. Call before any output.
void attachConsole();

// Gives the window a dark title bar when the user's apps run in dark mode
// ("AppsUseLightTheme" is 0); leaves it alone when the setting cannot be read.
void applyTitleBarTheme(QWidget* window);

// True for the native messages after which the title bar theme must be applied again.
bool isThemeChangeMessage(const QByteArray& eventType, void* message);

} // namespace ivro
