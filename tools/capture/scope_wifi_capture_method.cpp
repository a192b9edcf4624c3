#include "capture_method.h"

#include "core/camera/scope_wifi_camera_source.h"
#include "core/encrypted/encrypted_control_client.h"
#include "core/support/shared_qobject.h"

namespace ivro::capture {

namespace {

QCoro::Task<PreparedSource> prepare(CaptureContext context) {
    ScopeWifiCameraSource::Options options;
    const WifiSourceEnvironment environment = wifiSourceEnvironment(context);
    // Either inner source records through the tool's encoder service.
    options.legacyFactory = [environment] { return ScopeWifiCameraSource::makeLegacyInner(environment); };
    options.encryptedFactory = [environment] {
        return ScopeWifiCameraSource::makeEncryptedInner(environment);
    };
    auto source = makeShared<ScopeWifiCameraSource>(std::move(options));
    if (!context.options.host.isEmpty())
        source->configure(context.options.host);
    co_return PreparedSource{source, {}};
}

// The tool cannot rejoin the Wi-Fi for the user: on the scope's network the
// address stays the same, so once the scope has restarted it carries on as after
// a manual rejoin (the user, too, rejoins only after the restart).
QCoro::Task<bool> setWifiPassword(std::shared_ptr<CameraSource> source, QString password) {
    auto scope = std::static_pointer_cast<ScopeWifiCameraSource>(source);
    const EncryptedWifiPasswordApplyResult result = co_await scope->applyWifiPassword(password);
    if (!result.succeeded())
        co_return false;
    co_await waitForScopeRestart(scope->host(), EncryptedControlClient::defaultPort);
    co_await scope->resumeAfterManualRejoin();
    co_return true;
}

} // namespace

CaptureMethod scopeWifiCaptureMethod() {
    return {QStringLiteral("scopeWifi"), &prepare, {}, {QStringLiteral("host")}, &setWifiPassword};
}

} // namespace ivro::capture
