#include "capture_method.h"

#include "core/app_services.h"

#include <cstdio>

namespace ivro::capture {

QList<CaptureMethod> captureMethods() {
    // A new source joins here with its own CaptureMethod.
    return {usbCaptureMethod(), moLinkCaptureMethod(), ivroScopeCaptureMethod(), encryptedCaptureMethod(),
            scopeWifiCaptureMethod()};
}

WifiSourceEnvironment wifiSourceEnvironment(const CaptureContext& context) {
    // The program's own wiring, at its default video quality.
    AppServices services;
    services.paths = context.paths;
    services.host = context.host;
    return services.wifiSourceEnvironment();
}

void printLine(const QString& line) {
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

void printError(const QString& line) {
    std::fputs(qPrintable(line + '\n'), stderr);
    std::fflush(stderr);
}

} // namespace ivro::capture
