/*
 * Gathers what a photo or video says about its origin from the session's options. The device's
 * identity comes from sessionMeasureDevice, so photos, videos and calibrations name the same
 * device.
 */
#include "features/session/session_photo_facts.h"

#include "features/session/session_measure_device.h"

#ifndef IVRO_VERSION_TEXT
// Used only when the build defines no version text.
#define IVRO_VERSION_TEXT "0.0.0"
#endif

namespace ivro {

QString photoSourceMethodName(ConnectionMethod method) {
    switch (method) {
    case ConnectionMethod::usb:
        return QStringLiteral("USB camera");
    case ConnectionMethod::wifi:
        return QStringLiteral("Wi-Fi camera");
    case ConnectionMethod::ivroScope:
        return QStringLiteral("Wi-Fi scope (HTTP)");
    case ConnectionMethod::encrypted:
        return QStringLiteral("Wi-Fi scope (encrypted)");
    case ConnectionMethod::scopeWifi:
        return QStringLiteral("Wi-Fi scope");
    case ConnectionMethod::network:
        return QStringLiteral("Network camera");
    }
    return {};
}

// Trimming removes the joining space when the identity is empty, leaving just "USB camera".
QString sessionRecordingDevice(const ConnectSessionOptions& options) {
    return (photoSourceMethodName(options.method) + QLatin1Char(' ') +
            sessionMeasureDevice(options.method, options.source).identity)
        .trimmed();
}

PhotoFacts sessionPhotoFacts(const ConnectSessionOptions& options,
                             const std::optional<LiveViewTransformSnapshot>& bakedWith) {
    PhotoFacts facts;
    // The options may carry a clock of their own; otherwise the system's is used.
    const Clock* clock = options.clock ? options.clock : &Clock::system();
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
    // Passed through whole milliseconds, so finer fractions of the clock are dropped.
    facts.captured = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    facts.program = AppVariantConfig::productName(options.variant);
    facts.version = QStringLiteral(IVRO_VERSION_TEXT);
    facts.sourceMethod = photoSourceMethodName(options.method);
    facts.deviceName = sessionMeasureDevice(options.method, options.source).identity;
    // An unchanged view is left out, so a transform in the facts means the picture was really
    // altered.
    if (bakedWith && !bakedWith->isIdentity())
        facts.transform = bakedWith;
    return facts;
}

} // namespace ivro
