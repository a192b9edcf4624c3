/*
 * Builds the capture method named ivroScope: its prepare step makes an IvroScopeCameraSource in
 * the tool's Wi-Fi environment, and --host is the one option of its own.
 */
#include "capture_method.h"

#include "core/camera/ivro_scope_camera_source.h"
#include "core/support/shared_qobject.h"

namespace ivro::capture {

namespace {

QCoro::Task<PreparedSource> prepare(CaptureContext context) {
    IvroScopeCameraSource::Options options;
    options.environment = wifiSourceEnvironment(context);
    // Without --host the endpoints keep the host that Options starts with.
    if (!context.options.host.isEmpty())
        options.endpoints.host = context.options.host;
    co_return PreparedSource{makeShared<IvroScopeCameraSource>(std::move(options)), {}};
}

} // namespace

CaptureMethod ivroScopeCaptureMethod() {
    return CaptureMethod{QStringLiteral("ivroScope"), &prepare, {}, {QStringLiteral("host")}};
}

} // namespace ivro::capture
