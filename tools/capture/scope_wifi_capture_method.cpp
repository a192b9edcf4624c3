#include "capture_method.h"

#include "core/camera/scope_wifi_camera_source.h"
#include "core/support/shared_qobject.h"

namespace ivro::capture {

namespace {

QCoro::Task<PreparedSource> prepare(CaptureContext context) {
    ScopeWifiCameraSource::Options options;
    const WifiSourceEnvironment environment = wifiSourceEnvironment(context);
    // Either inner source records through the tool's encoder service.
    options.legacyFactory = [environment] { return ScopeWifiCameraSource::makeLegacyInner(environment); };
    options.encryptedFactory = [environment] { return ScopeWifiCameraSource::makeEncryptedInner(environment); };
    auto source = makeShared<ScopeWifiCameraSource>(std::move(options));
    if (!context.options.host.isEmpty())
        source->configure(context.options.host);
    co_return PreparedSource{source, {}};
}

} // namespace

CaptureMethod scopeWifiCaptureMethod() {
    return CaptureMethod{QStringLiteral("scopeWifi"), &prepare, {}, {QStringLiteral("host")}};
}

} // namespace ivro::capture
