/*
 * Fits an HTTP camera server into the simulator's device interface. The simulator's options become
 * server settings at construction, start() opens the port, and handle() checks text commands and
 * turns them into calls on the server. Stream state and counts live in the server, so the device
 * only passes them on.
 */
#include "network_camera_device.h"

namespace ivro::devsim {

namespace {
// Only the picture size and rate are taken over; the other server options keep their defaults.
NetworkCameraServer::Options serverOptions(const DevSimOptions& options) {
    NetworkCameraServer::Options o;
    o.width = options.frameSize.width();
    o.height = options.frameSize.height();
    // The rate is cut to a whole number, so 12.9 becomes 12, and 0.5 would become 0 but is raised
    // to 1.
    o.fps = std::max(1, int(options.fps));
    return o;
}
} // namespace

// `_options` is declared before `_server` and so is filled first. The server settings must be read
// from it, because the parameter has been moved from by then.
NetworkCameraDevice::NetworkCameraDevice(DevSimOptions options, QObject* parent)
    : SimDevice(parent), _options(std::move(options)),
      _server(new NetworkCameraServer(serverOptions(_options), this)) {}

bool NetworkCameraDevice::start(QString* error) {
    if (_server->listen(_options.portFor(httpService, defaultHttpPort), _options.bindAddress))
        return true;
    // `error` may be null here; the message is then dropped and only the return value tells of the
    // failure.
    if (error)
        *error = QStringLiteral("%1: %2").arg(QLatin1String(httpService), _server->errorString());
    return false;
}

QList<ListeningService> NetworkCameraDevice::services() const {
    // The port is asked of the server, so when port 0 was requested this shows the one the system
    // picked.
    return {{QString::fromLatin1(httpService), _options.bindAddress, _server->port()}};
}

std::optional<CommandReply> NetworkCameraDevice::handle(const QString& verb, const QStringList& args) {
    using Style = NetworkCameraServer::StreamStyle;
    using Auth = NetworkCameraServer::Auth;
    // Empty when there are no arguments, so each branch can look at it before or while checking
    // the count.
    const QString arg = args.value(0);
    if (verb == "style") {
        static const QHash<QString, Style> styles{{"length", Style::multipartWithLength},
                                                  {"quoted", Style::multipartQuotedNoLength},
                                                  {"undeclared", Style::multipartUndeclared},
                                                  {"bare", Style::bareJpegs}};
        // The name is checked first because value() answers an unknown key with a default value,
        // not an error.
        if (args.size() != 1 || !styles.contains(arg))
            return CommandReply::failure("style needs one of: length, quoted, undeclared, bare");
        _server->setStreamStyle(styles.value(arg));
        return CommandReply::success();
    }
    if (verb == "auth") {
        static const QHash<QString, Auth> kinds{
            {"none", Auth::none}, {"basic", Auth::basic}, {"digest", Auth::digest}};
        if (args.size() != 1 || !kinds.contains(arg))
            return CommandReply::failure("auth needs one of: none, basic, digest");
        _server->setAuth(kinds.value(arg));
        return CommandReply::success();
    }
    if (verb == "stall") {
        // Only the exact lower-case words are accepted, so "ON" or "1" fails instead of counting
        // as off.
        if (args.size() != 1 || (arg != "on" && arg != "off"))
            return CommandReply::failure("stall needs on or off");
        _server->setStalled(arg == "on");
        return CommandReply::success();
    }
    if (verb == "drop") {
        if (!args.isEmpty())
            return CommandReply::failure("drop takes no arguments");
        _server->dropConnections();
        return CommandReply::success();
    }
    if (verb == "size") {
        const QStringList parts = arg.split('x');
        // Missing or non-numeric parts give 0, which the minimum of 16 rejects: "640" and
        // "640xabc" both fail that way. "640x480x2" has two good numbers and is caught by the part
        // count.
        const int width = parts.value(0).toInt(), height = parts.value(1).toInt();
        if (args.size() != 1 || parts.size() != 2 || width < 16 || height < 16 || width > 4096 ||
            height > 4096)
            return CommandReply::failure("size needs WIDTHxHEIGHT (16 to 4096 each)");
        // Streams that are already open change size with their next picture.
        _server->setPictureSize(width, height);
        return CommandReply::success();
    }
    // Tells the caller that the verb is unknown here, as opposed to known but wrongly used.
    return std::nullopt;
}

Counters NetworkCameraDevice::counters() const {
    return {{QStringLiteral("requests"), quint64(_server->requests())},
            {QStringLiteral("authorized"), quint64(_server->authorizedRequests())}};
}

QStringList NetworkCameraDevice::commandHelp() const {
    return {QStringLiteral("style length|quoted|undeclared|bare  how new streams frame their pictures"),
            QStringLiteral("auth none|basic|digest  the password new requests must give"),
            QStringLiteral("stall on|off  streams stop sending pictures (connections stay open)"),
            QStringLiteral("drop  closes every open stream"),
            QStringLiteral("size WxH  the size of the pictures from now on")};
}

} // namespace ivro::devsim
