#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace ivro {

// How a network camera's pictures are read, from its address's scheme.
enum class NetworkCameraProtocol {
    // http / https: motion-JPEG or single pictures, read by our own HTTP clients.
    http,
    // rtsp: H.264, H.265 or MJPEG over RTP, read through FFmpeg.
    rtsp,
    // http / https whose answer turned out to be a video container (MPEG-TS …):
    // read through FFmpeg. Never what parsing gives; set once the answer is known.
    httpVideo,
};

// A camera address the user typed, checked. The URL carries no user
// information: a user name and password written into it (user:password@host)
// are moved to `userName` and `password`, so the URL may be shown and logged as
// it is.
struct NetworkCameraAddress {
    QUrl url;
    NetworkCameraProtocol protocol = NetworkCameraProtocol::http;
    QString userName;
    QString password;

    // The URL without any user information: what status lines show.
    QString displayText() const;
    // The URL with the user name but not the password, fully encoded (it reads
    // back as the same address): what is remembered.
    QString rememberedText() const;
    // The URL with the user name and password in it, encoded: only for a library
    // that takes credentials no other way (FFmpeg's RTSP). Never shown or logged.
    QByteArray urlWithCredentials() const;
    // host:port, the port filled in from the scheme: the key a trusted
    // certificate is pinned under.
    QString endpointKey() const;
};

struct NetworkCameraAddressProblem {
    QString text;
};

// Reads a typed address. A missing scheme means http. Refused (with a short
// text for the address field): no host, a scheme other than http, https and
// rtsp, spaces or control characters, a port out of range, anything QUrl itself
// finds malformed, and text longer than 2048 characters.
std::variant<NetworkCameraAddress, NetworkCameraAddressProblem>
parseNetworkCameraAddress(const QString& typed);

} // namespace ivro
