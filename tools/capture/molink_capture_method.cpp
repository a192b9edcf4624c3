#include "capture_method.h"

#include "core/camera/molink_wifi_camera_source.h"
#include "core/support/shared_qobject.h"

namespace ivro::capture {

namespace {

// The MoLink camera as the program's Wi-Fi choice opens it: discovery first (UDP
// broadcasts on every local network), then the camera's fixed address, or
// --host, when nothing answers.
QCoro::Task<PreparedSource> prepare(CaptureContext context) {
    MoLinkWifiCameraSource::Options options;
    options.environment = wifiSourceEnvironment(context);
    auto source = makeShared<MoLinkWifiCameraSource>(std::move(options));
    source->configure(context.options.host.isEmpty() ? QString::fromLatin1(MoLinkConfig::defaultCameraIp)
                                                     : context.options.host);
    co_return PreparedSource{source, {}};
}

} // namespace

CaptureMethod moLinkCaptureMethod() {
    return CaptureMethod{QStringLiteral("wifi"), &prepare, {}, {QStringLiteral("host")}};
}

} // namespace ivro::capture
