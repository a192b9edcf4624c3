#pragma once

#include "capture_method.h"

namespace ivro::capture {

// Exit codes.
constexpr int kExitOk = 0;
// The device never went live, or there is none.
constexpr int kExitNotLive = 1;
constexpr int kExitUsage = 2;
// Live, but a photo or the recording was not saved.
constexpr int kExitCaptureFailed = 3;

// Prepares the method's source, starts it, waits until it is live (at most the
// options' time-out), takes the photos, records, prints each saved path and the
// last status line, then stops and disposes the source. Gives the exit code.
QCoro::Task<int> runCapture(CaptureContext context, CaptureMethod method);

} // namespace ivro::capture
