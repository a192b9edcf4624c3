#pragma once

#include "capture_options.h"

#include "core/camera/camera_source.h"
#include "core/camera/wifi_jpeg_camera_source.h"
#include "core/media_capture_paths.h"
#include "core/platform/host_services.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace ivro::capture {

// What a method gets to build its source with.
struct CaptureContext {
    CaptureOptions options;
    // The capture folders every source files into (--output moves their root).
    MediaCapturePaths paths;
    // What the host program would lend the app module: the tool runs the H.264
    // encoder service itself, so Wi-Fi sources record as they do in the program.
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
    // Method-specific options it accepts ("camera", "simulated-camera", "host").
    QStringList ownOptions;
    // Sets the scope's new Wi-Fi password when its gate asks for one, and has the
    // source carry on once the scope has restarted with it. Returns whether the
    // password was set; the source's status says why not. Empty for sources
    // without a password gate.
    std::function<QCoro::Task<bool>(std::shared_ptr<CameraSource> source, QString password)> setWifiPassword;
};

// Every method the program offers, in --help order.
QList<CaptureMethod> captureMethods();

// USB cameras (usb_capture_method.cpp).
CaptureMethod usbCaptureMethod();
// The legacy scope's HTTP stream and shutter button (ivro_scope_capture_method.cpp).
CaptureMethod ivroScopeCaptureMethod();
// The MoLink Wi-Fi camera (molink_capture_method.cpp).
CaptureMethod moLinkCaptureMethod();
// The encrypted scope, its Wi-Fi password gate included (encrypted_capture_method.cpp).
CaptureMethod encryptedCaptureMethod();
// Whichever scope answers on the scope's address (scope_wifi_capture_method.cpp).
CaptureMethod scopeWifiCaptureMethod();

// What every Wi-Fi source is built with here: the capture folders and a recorder
// on the tool's own encoder service.
WifiSourceEnvironment wifiSourceEnvironment(const CaptureContext& context);

// How long a scope may take to restart after a new Wi-Fi password.
struct ScopeRestartLimits {
    // From the restart request until its control port stops answering.
    std::chrono::milliseconds goesDownWithin{20000};
    // From then until it answers again (the scope says about a minute).
    std::chrono::milliseconds comesBackWithin{120000};
    std::chrono::milliseconds poll{250};
};

// After a saved Wi-Fi password the scope restarts, but it may still answer for
// a while (with its new settings already) before it goes down. Capturing from it
// then would be cut short by the restart, so this waits until the scope's port
// has refused a connection and then accepts one again. A scope not seen going
// down in time is taken as restarted already. False when it does not come back.
QCoro::Task<bool> waitForScopeRestart(QString host, quint16 port, ScopeRestartLimits limits = {});

// One line on standard output or standard error, flushed at once: whoever started
// the program reads the lines as they come.
void printLine(const QString& line);
void printError(const QString& line);

} // namespace ivro::capture
