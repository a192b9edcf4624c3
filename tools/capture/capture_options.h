#pragma once

#include "core/media/live_view_transform_snapshot.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace ivro::capture {

// What one run of ivro_capture does. Defaults: one photo, no recording, 15 s to go
// live, captures filed in the application's own capture folders.
struct CaptureOptions {
    QString method;
    // Print the method's devices instead of capturing.
    bool list = false;

    int photos = 0;
    // Applied to every photo as the live view would.
    LiveViewTransformSnapshot transform;
    // Seconds of video; 0 records nothing.
    double recordSeconds = 0;
    // Seconds to pause half-way through the recording; 0 records straight through.
    double pauseSeconds = 0;
    std::chrono::milliseconds liveTimeout{15000};
    // Folder the capture root goes under instead of the per-user data folder.
    QString outputBase;

    // Method-specific: a device name (USB: the name or the displayed name).
    QString camera;
    // USB: a simulated camera of this name instead of the system's cameras.
    QString simulatedCamera;
    // Wi-Fi: the device's address instead of the built-in one.
    QString host;
    // Print every change of the source's status line as it happens.
    bool trace = false;
};

struct ParsedCaptureArguments {
    CaptureOptions options;
    QString error; // empty when the arguments are fine
    bool help = false;
    QString helpText;
};

// Reads the program's command line (program name first). `methods` are the names
// --method accepts.
ParsedCaptureArguments parseCaptureArguments(const QStringList& arguments, const QStringList& methods);

} // namespace ivro::capture
