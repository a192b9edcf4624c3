#pragma once

#include "core/platform/host_services.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace ivro {

// The app module's entry point as the host sees it (runIvroViewApp in the program).
using AppEntry =
    std::function<void(QWidget* window, const QStringList& arguments, const HostServices& services)>;

// The command-line arguments after the program path, as the user gave them. Read
// before QApplication, which takes out the options it understands. On Windows they
// come from the UTF-16 command line split by the platform's rules; elsewhere from
// argv as UTF-8. An argument that is not valid text becomes empty.
QStringList commandLineArguments(int argc, char** argv);

// Opens the host window, hands it to the app with `arguments` and the host's
// services, and runs the event loop until the window is closed. Returns the exit
// code: 1 when the window cannot be created, otherwise 0. Needs a QApplication.
//
// `productName` ("Ivro-View", "Ivro-Scope") picks the settings file and the
// single-instance socket: when the product already runs for this user, its
// window comes to the front and this start returns 0 without a window of its own.
int runHost(const QStringList& arguments, const AppEntry& entry, const QString& productName);

} // namespace ivro
