/*
 * Starts the program: attaches a console, copies the arguments while argv is still whole, then
 * builds the QApplication that runHost needs.
 */
#include "features/chrome/app_variant.h"
#include "features/shell/ivro_view_app.h"
#include "host_main.h"
#include "windows_integration.h"

#include <QApplication>

int main(int argc, char** argv) {
    ivro::attachConsole();
    const QStringList arguments = ivro::commandLineArguments(argc, argv);
    QApplication app(argc, argv);
    return ivro::runHost(arguments, &ivro::runIvroViewApp, ivro::AppVariantConfig::productName());
}
