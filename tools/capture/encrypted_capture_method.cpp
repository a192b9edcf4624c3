#include "capture_method.h"

#include "core/camera/encrypted_camera_source.h"
#include "core/encrypted/encrypted_control_client.h"
#include "core/support/shared_qobject.h"

namespace ivro::capture {

namespace {

// The encrypted scope as the program's own encrypted choice opens it: the Wi-Fi
// password gate first, then the video.
QCoro::Task<PreparedSource> prepare(CaptureContext context) {
    EncryptedCameraSource::Options options;
    options.environment = wifiSourceEnvironment(context);
    auto source = makeShared<EncryptedCameraSource>(std::move(options));
    if (!context.options.host.isEmpty())
        source->configure(context.options.host);
    co_return PreparedSource{source, {}};
}

// After a saved password the scope restarts; once it is back, a new start goes
// through the gate and connects the video. Starting before it went down would
// reach the old scope and lose the capture to the restart.
QCoro::Task<bool> setWifiPassword(std::shared_ptr<CameraSource> source, QString password) {
    auto scope = std::static_pointer_cast<EncryptedCameraSource>(source);
    const EncryptedWifiPasswordApplyResult result = co_await scope->applyWifiPassword(password);
    if (!result.succeeded())
        co_return false;
    co_await scope->stop();
    co_await waitForScopeRestart(scope->host(), EncryptedControlClient::defaultPort);
    co_await scope->start();
    co_return true;
}

} // namespace

CaptureMethod encryptedCaptureMethod() {
    return {QStringLiteral("encrypted"), &prepare, {}, {QStringLiteral("host")}, &setWifiPassword};
}

} // namespace ivro::capture
