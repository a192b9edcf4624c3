#pragma once

#include "capture_options.h"

#include "core/camera/camera_source.h"
#include "core/media_capture_paths.h"
#include "core/platform/host_services.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ivro::capture {

// What a method gets to build its source with.
struct CaptureContext {
    CaptureOptions options;
    // The capture folders every source files into (--output moves their root).
    MediaCapturePaths paths;
    // What the host program would lend the app module. Empty here: sources that
    // record through the host's encoder service need a messenger set up first.
    HostServices host;
};

// A method's source, ready to start, or why there is none.
struct PreparedSource {
    std::shared_ptr<CameraSource> source;
    QString error;
};

// One --method: how to make its camera source with the built-in defaults. The
// runner does the rest (start, wait until live, photos, recording, stop) through
// the CameraSource interface alone.
struct CaptureMethod {
    QString name;
    // Creates the source (not started) and applies the method's own options.
    std::function<QCoro::Task<PreparedSource>(const CaptureContext&)> prepare;
    // --list: prints the method's devices and gives the exit code. Empty when the
    // method has nothing to list.
    std::function<QCoro::Task<int>(const CaptureContext&)> list;
    // Method-specific options it accepts ("camera", "simulated-camera").
    QStringList ownOptions;
};

// Every method the program offers, in --help order.
QList<CaptureMethod> captureMethods();

// USB cameras (usb_capture_method.cpp).
CaptureMethod usbCaptureMethod();
// The MoLink Wi-Fi camera (molink_capture_method.cpp).
CaptureMethod moLinkCaptureMethod();

// One line on standard output or standard error, flushed at once: whoever started
// the program reads the lines as they come.
void printLine(const QString& line);
void printError(const QString& line);

} // namespace ivro::capture
