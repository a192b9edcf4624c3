#include "core/netcam/network_camera_address.h"

namespace ivro {

namespace {

constexpr qsizetype kMaxAddressLength = 2048;

int defaultPort(const QString& scheme) {
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("rtsp"))
        return 554;
    return 80;
}

NetworkCameraAddressProblem problem(const char* text) {
    return {QString::fromUtf8(text)};
}

bool hasSpaceOrControl(const QString& text) {
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

QString NetworkCameraAddress::displayText() const {
    return url.toString(QUrl::RemoveUserInfo);
}

QString NetworkCameraAddress::rememberedText() const {
    QUrl remembered = url;
    remembered.setUserName(userName);
    return remembered.toString(QUrl::RemovePassword | QUrl::FullyEncoded);
}

QByteArray NetworkCameraAddress::urlWithCredentials() const {
    QUrl full = url;
    full.setUserName(userName);
    full.setPassword(password);
    return full.toEncoded();
}

QString NetworkCameraAddress::endpointKey() const {
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port(defaultPort(url.scheme())));
}

std::variant<NetworkCameraAddress, NetworkCameraAddressProblem>
parseNetworkCameraAddress(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return problem("Enter the camera's address.");
    if (text.size() > kMaxAddressLength)
        return problem("That address is too long.");
    if (hasSpaceOrControl(text))
        return problem("An address cannot contain spaces.");

    // "192.168.1.20:8080/stream" reads as a scheme "192.168.1.20" to QUrl; only
    // a real "scheme://" counts as one.
    const QString withScheme = text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text;
    QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid())
        return problem("That is not a valid address.");

    NetworkCameraAddress address;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        address.protocol = NetworkCameraProtocol::http;
    else if (scheme == QLatin1String("rtsp"))
        address.protocol = NetworkCameraProtocol::rtsp;
    else
        return problem("Use an address that starts with http://, https:// or rtsp://.");
    if (url.host().isEmpty())
        return problem("The address has no host.");
    // QUrl leaves a port it could not read at -1 and flags the URL invalid; a
    // port of 0 reads as a number but no server listens there.
    if (url.port() == 0)
        return problem("The address has an invalid port.");

    address.userName = url.userName(QUrl::FullyDecoded);
    address.password = url.password(QUrl::FullyDecoded);
    url.setUserInfo(QString());
    // A fragment never reaches a server; kept, it would only make two spellings
    // of one address differ.
    url.setFragment(QString());
    url.setScheme(scheme);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    address.url = url;
    // Encoding can make a short typed text long; the limit holds for what is kept.
    if (address.rememberedText().size() > kMaxAddressLength)
        return problem("That address is too long.");
    return address;
}

} // namespace ivro
