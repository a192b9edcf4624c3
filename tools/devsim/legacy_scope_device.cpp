/*
 * Simulates a scope as two TCP services, a motion-JPEG stream and a shutter-button socket.
 * Construction only creates the two listeners; start() makes the frame source, binds both ports
 * and then puts a server on each listener. Until that has succeeded the stream pointer stays null,
 * which handle() and counters() take as the sign that the device is not running. Text commands
 * come in through handle(), which passes each fault on to the stream server, the shutter server or
 * the listeners.
 */
#include "legacy_scope_device.h"

#include "command_args.h"
#include "measure_pattern.h"

namespace ivro::devsim {

// A frames folder wins over the pattern name, and a name other than "measure" gets FramePattern.
// Only the folder branch is handed `error`, since the two patterns are built in memory.
std::unique_ptr<FrameSource> makeFrameSource(const DevSimOptions& options, QString* error) {
    if (!options.framesFolder.isEmpty())
        return FolderFrames::load(options.framesFolder, error);
    if (options.pattern == QStringLiteral("measure"))
        return std::make_unique<MeasurePattern>(options.frameSize, options.tickSpacing, options.quality);
    return std::make_unique<FramePattern>(options.frameSize, options.quality);
}

// Both listeners are children of the device, so Qt deletes them with it. No port is opened here.
LegacyScopeDevice::LegacyScopeDevice(DevSimOptions options, QObject* parent)
    : SimDevice(parent), _options(std::move(options)),
      _httpListener(new TcpListener(QString::fromLatin1(httpService), this)),
      _shutterListener(new TcpListener(QString::fromLatin1(shutterService), this)) {}

bool LegacyScopeDevice::start(QString* error) {
    // Made before any port is opened, so a folder that cannot be loaded ends the start early.
    _frames = makeFrameSource(_options, error);
    if (!_frames)
        return false;
    const quint16 httpPort = _options.portFor(httpService, defaultHttpPort);
    const quint16 shutterPort = _options.portFor(shutterService, defaultShutterPort);
    // If the HTTP port fails, the shutter port is not tried, so `error` still tells of the first
    // failure.
    if (!_httpListener->listen(_options.bindAddress, httpPort, error) ||
        !_shutterListener->listen(_options.bindAddress, shutterPort, error))
        return false;
    // The server only borrows the frame source, which `_frames` goes on owning. The default Route
    // serves "/" with the query item "action=stream".
    _stream = new MjpegHttpServer(_httpListener, _frames.get(), _options.fps, MjpegHttpServer::Route{}, this);
    _shutter = new ShutterButtonServer(_shutterListener, this);
    return true;
}

QList<ListeningService> LegacyScopeDevice::services() const {
    return {{_httpListener->name(), _httpListener->address(), _httpListener->port()},
            {_shutterListener->name(), _shutterListener->address(), _shutterListener->port()}};
}

std::optional<CommandReply> LegacyScopeDevice::handle(const QString& verb, const QStringList& args) {
    // This one check covers `_shutter` too, because start() creates both servers together.
    if (!_stream)
        return CommandReply::failure("legacy scope is not running");
    const CommandCall call{verb, args};

    if (verb == "press")
        return call.noArguments([&] { _shutter->press(); });
    if (verb == "drop")
        return call.noArguments([&] { _stream->dropAll(); });
    if (verb == "bigframe")
        return call.noArguments([&] { _stream->sendBigFrame(); });
    if (verb == "stall")
        return call.withSeconds([&](auto d) { _stream->stallNextFrame(d); });
    if (verb == "silent")
        return call.withSeconds([&](auto d) { _stream->silenceNextStream(d); });
    // One command blocks both services, so a client sees the whole device turn new connections
    // away.
    if (verb == "refuse")
        return call.withSeconds([&](auto d) {
            _httpListener->refuseFor(d);
            _shutterListener->refuseFor(d);
        });
    if (verb == "garbage") {
        // The upper bound is the 16777216 of the failure text, so change the two together.
        const auto bytes = countArgument(args, 1, 16 * 1024 * 1024);
        if (!bytes)
            return CommandReply::failure("garbage needs a number of bytes (1 to 16777216)");
        _stream->garbageBeforeNextFrame(*bytes);
        return CommandReply::success();
    }
    if (verb == "http404") {
        // Zero is accepted here, unlike for garbage. The cap of a million keeps the cast to int
        // below in range.
        const auto count = countArgument(args, 0, 1'000'000);
        if (!count)
            return CommandReply::failure("http404 needs a number of requests (0 or more)");
        _stream->answerNotFound(int(*count));
        return CommandReply::success();
    }
    if (verb == "rate")
        return rateCommand(args, [&](double fps) { _stream->setRate(fps); });
    // No reply at all means the verb is not one of this device's, which a caller can tell from a
    // failure reply.
    return std::nullopt;
}

Counters LegacyScopeDevice::counters() const {
    // Before start() there is nothing to count, so the list is empty rather than full of zeros.
    if (!_stream)
        return {};
    const auto& c = _stream->counters();
    return {
        {"frames", c.frames},
        {"frames_sent", c.framesSent},
        {"frames_skipped", c.framesSkipped},
        {"connections", quint64(c.connections)},
        {"requests", c.requests},
        {"not_found", c.notFound},
        {"big_frames", c.bigFramesSent},
        {"garbage_bytes", c.garbageBytesSent},
        {"shutter_clients", quint64(_shutter->clientCount())},
        {"presses", _shutter->presses()},
    };
}

QStringList LegacyScopeDevice::commandHelp() const {
    return {
        "press            one shutter-button press to every shutter client",
        "drop             close all stream connections",
        "stall N          stop in the middle of the next frame for N seconds",
        "garbage N        N random bytes (no 0xFF) before the next frame",
        "http404 N        answer the next N stream requests with 404",
        "refuse N         refuse new connections for N seconds",
        "silent N         next stream request: headers, then nothing for N seconds",
        "bigframe         the next frame padded beyond 5 MiB",
        "rate FPS         frames per second",
    };
}

} // namespace ivro::devsim
