#include "capture_method.h"

#include <cstdio>

namespace ivro::capture {

QList<CaptureMethod> captureMethods() {
    // A new source joins here with its own CaptureMethod.
    return {usbCaptureMethod(), moLinkCaptureMethod()};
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
