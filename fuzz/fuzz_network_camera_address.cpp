// The network camera address check, on arbitrary typed text. Whatever it
// accepts has a host and one of the three schemes, carries no password in its
// URL (the password is moved out of it), and shows no user information at all.

#include "fuzz_support.h"

#include "core/netcam/network_camera_address.h"

using namespace ivro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto parsed = parseNetworkCameraAddress(typed);
    if (const auto* problem = std::get_if<NetworkCameraAddressProblem>(&parsed)) {
        FUZZ_CHECK(!problem->text.isEmpty(), "a refusal without a reason");
        return 0;
    }
    const auto& address = std::get<NetworkCameraAddress>(parsed);
    const QString scheme = address.url.scheme();
    FUZZ_CHECK(scheme == "http" || scheme == "https" || scheme == "rtsp", "a scheme that is not offered");
    FUZZ_CHECK((scheme == "rtsp") == (address.protocol == NetworkCameraProtocol::rtsp),
               "protocol and scheme differ");
    FUZZ_CHECK(!address.url.host().isEmpty(), "accepted without a host");
    FUZZ_CHECK(address.url.userInfo().isEmpty(), "user information is still in the URL");
    FUZZ_CHECK(QUrl(address.displayText()).userInfo().isEmpty(), "user information in the shown address");
    FUZZ_CHECK(QUrl(address.rememberedText()).password().isEmpty(), "a password in the remembered address");
    FUZZ_CHECK(!address.endpointKey().isEmpty(), "no endpoint key");
    // What the check accepted, checked again, is the same address.
    const auto again = parseNetworkCameraAddress(address.rememberedText());
    FUZZ_CHECK(std::holds_alternative<NetworkCameraAddress>(again), "its own text is refused");
    FUZZ_CHECK(std::get<NetworkCameraAddress>(again).rememberedText() == address.rememberedText(),
               "its own text reads differently");
    return 0;
}
