/*
 * Creates the camera source for a connection method and packs it with what the session needs to
 * handle it, such as a function that changes its address and the address it starts from. The
 * built-in methods are told apart by a switch, while a network camera is built from the choice the
 * user made, as either a stream or a plain HTTP source. Nothing is connected by the calls here;
 * the sources are only constructed with their options.
 */
#include "core/camera/encrypted_camera_source.h"
#include "core/camera/ivro_scope_camera_source.h"
#include "core/camera/molink_wifi_camera_source.h"
#include "core/camera/network_camera_source.h"
#include "core/camera/network_stream_camera_source.h"
#include "core/camera/scope_wifi_camera_source.h"
#include "core/camera/usb_camera_source.h"
#include "core/molink/molink_config.h"
#include "core/support/shared_qobject.h"
#include "features/session/connect_session_screen.h"

namespace ivro {

namespace {
// Every scope method is reached on the scope's own network at the same address.
const QString kScopeAddress = QStringLiteral("192.168.5.1");

// Wraps a source's configure in a plain function, so the caller need not know the concrete type.
template <typename Source>
std::function<void(const QString&)> configureOf(const std::shared_ptr<Source>& source) {
    // The screen owns the source for as long as it can call this.
    Source* raw = source.get();
    // The bare pointer adds no ownership, so this function must not be called once the source has
    // been released.
    return [raw](const QString& address) { raw->configure(address); };
}
} // namespace

SessionSource makeSessionSource(ConnectionMethod method, const AppServices& services) {
    const WifiSourceEnvironment environment = services.wifiSourceEnvironment();
    switch (method) {
    case ConnectionMethod::usb: {
        UsbCameraSource::Options options;
        options.paths = services.paths;
        options.clock = services.clock;
        options.settings = services.settings;
        // A USB camera has no address, so there is neither a function to change one nor a starting
        // value.
        return {makeShared<UsbCameraSource>(std::move(options)), {}, std::nullopt, false};
    }
    case ConnectionMethod::wifi: {
        MoLinkWifiCameraSource::Options options;
        options.environment = environment;
        auto source = makeShared<MoLinkWifiCameraSource>(std::move(options));
        return {source, configureOf(source), QString::fromLatin1(MoLinkConfig::defaultCameraIp), true};
    }
    case ConnectionMethod::ivroScope: {
        IvroScopeCameraSource::Options options;
        options.enableHardwareShutter = true;
        options.environment = environment;
        auto source = makeShared<IvroScopeCameraSource>(std::move(options));
        IvroScopeCameraSource* raw = source.get();
        return {source, [raw](const QString& address) { raw->configure(address); }, kScopeAddress, true};
    }
    case ConnectionMethod::encrypted: {
        EncryptedCameraSource::Options options;
        options.enableHardwareShutter = true;
        options.environment = environment;
        auto source = makeShared<EncryptedCameraSource>(std::move(options));
        EncryptedCameraSource* raw = source.get();
        return {source, [raw](const QString& address) { raw->configure(address); }, kScopeAddress, true};
    }
    case ConnectionMethod::scopeWifi: {
        ScopeWifiCameraSource::Options options;
        // The factories run later than this call, so each captures its own copy of the environment
        // instead of a reference to the local one.
        options.legacyFactory = [environment] { return ScopeWifiCameraSource::makeLegacyInner(environment); };
        options.encryptedFactory = [environment] {
            return ScopeWifiCameraSource::makeEncryptedInner(environment);
        };
        auto source = makeShared<ScopeWifiCameraSource>(std::move(options));
        return {source, configureOf(source), kScopeAddress, true};
    }
    case ConnectionMethod::network:
        break;
    }
    // The network method ends here with an empty result, since the method alone does not say which
    // camera; makeNetworkSessionSource takes the full choice.
    return {};
}

SessionSource makeNetworkSessionSource(const NetworkCameraChoice& choice, const AppServices& services,
                                       std::shared_ptr<CertificatePins> pins) {
    const WifiSourceEnvironment environment = services.wifiSourceEnvironment();
    // Which camera it is, for its calibrations and what its photos and videos
    // name: the address without user information or query (where some cameras
    // take a password).
    const QString camera =
        choice.address.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Anything but plain HTTP, so RTSP and HTTP video alike, goes to the stream source.
    if (choice.address.protocol != NetworkCameraProtocol::http) {
        NetworkStreamCameraSource::Options options;
        options.address = choice.address;
        // The choice says UDP and the option says TCP, hence the negation: a choice left at false
        // streams over TCP.
        options.rtspOverTcp = !choice.rtspOverUdp;
        options.httpInput = choice.httpInput;
        // An input already carried by the choice is used as it is. One is created only for HTTP
        // video without it, and it gets the pins so that certificates the user trusted apply there
        // too.
        if (choice.address.protocol == NetworkCameraProtocol::httpVideo && !options.httpInput)
            options.httpInput = makeShared<NetworkHttpVideoInput>(choice.address, pins);
        options.environment = environment;
        return {makeShared<NetworkStreamCameraSource>(std::move(options)), {}, camera, true};
    }
    NetworkCameraSource::Options options;
    options.address = choice.address;
    options.pins = std::move(pins);
    // Only this kind of source takes the interval; the stream branch above ignores it.
    options.snapshotInterval = choice.snapshotInterval;
    options.environment = environment;
    // The address function stays empty because the address is fixed by the choice; the stripped
    // text identifies the camera, so user:pw@host/live?x=1 counts as host/live with its scheme in
    // front.
    return {makeShared<NetworkCameraSource>(std::move(options)), {}, camera, true};
}

} // namespace ivro
