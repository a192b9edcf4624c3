/*
 * Turns the command line into DevSimOptions and settles which port a service listens on. Parsing
 * goes option by option and stops at the first problem, which fills the error text and leaves the
 * later options at their defaults, so a caller has to look at error and help before using the
 * options. Syntax and number ranges are checked here; whether a device or service name exists is
 * decided in DevSim::start().
 */
#include "devsim_options.h"

#include "frame_ticker.h"
#include "measure_pattern.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace ivro::devsim {

// Looks for the entry itself, not for a nonzero value, because 0 is a valid explicit choice. With
// --free-ports and legacy-http=8080, that service gets 8080 and the others get 0.
quint16 DevSimOptions::portFor(const QString& service, quint16 devicePort) const {
    if (ports.contains(service))
        return ports.value(service);
    return freePorts ? 0 : devicePort;
}

namespace {

// Parsed as a wider type so that the range test comes before the narrowing: 70000 is refused here,
// while a direct cast would turn it into 4464. 0 passes and stands for a free port.
std::optional<quint16> parsePort(const QString& text) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

ParsedArguments parseDevSimArguments(const QStringList& arguments) {
    ParsedArguments out;
    DevSimOptions& o = out.options;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated Wi-Fi devices for trying and testing Ivro-View without hardware.\n"
        "Prints one line per listening service (\"<service> <address>:<port>\"), then \"ready\".");
    parser.addHelpOption();
    const QCommandLineOption bind("bind", "Address the device ports listen on (default 127.0.0.1).",
                                  "address", "127.0.0.1");
    const QCommandLineOption devices(
        "devices", "Comma-separated devices to run: legacy, molink, encrypted, netcam (default legacy).",
        "list", "legacy");
    const QCommandLineOption port(
        "port",
        "Port of one service, e.g. legacy-http=8080 or legacy-shutter=0 (0 = a free "
        "port). Repeatable.",
        "service=port");
    const QCommandLineOption freePorts("free-ports", "Let the system pick every device port.");
    const QCommandLineOption control("control-port", "Control port on 127.0.0.1 (default 0 = a free port).",
                                     "port", "0");
    const QCommandLineOption frames(
        "frames", "Loop the JPEG files of this folder instead of the test pattern.", "folder");
    const QCommandLineOption size("size", "Test pattern size (default 1280x720).", "WxH", "1280x720");
    const QCommandLineOption pattern(
        "pattern",
        "Generated picture: bars (colour bars, default) or measure (a scale and shapes of known sizes).",
        "name", "bars");
    const QCommandLineOption tickSpacing(
        "tick-spacing", "Pixels per 10 µm division of the measure pattern's scale, 2-200 (default 10).", "px",
        "10");
    const QCommandLineOption fps("fps", "Frames per second (default 30).", "rate", "30");
    const QCommandLineOption quality("quality", "JPEG quality of the test pattern, 1-100 (default 85).", "q",
                                     "85");
    const QCommandLineOption verbose("verbose", "Log connections and commands to stderr.");
    const QCommandLineOption certDir(
        "cert-dir",
        "Folder for the self-signed TLS certificate made at first start (default: the user's "
        "application-data folder, ivro_devsim).",
        "folder");
    parser.addOptions({bind, devices, port, freePorts, control, frames, size, pattern, tickSpacing, fps,
                       quality, verbose, certDir});

    // parse() hands errors back, where process() would print them and end the program; the caller
    // decides what to do with them.
    if (!parser.parse(arguments)) {
        out.error = parser.errorText();
        return out;
    }
    out.helpText = parser.helpText();
    // Help is settled before any value is checked, so "--help --fps abc" still shows the help. The
    // help text is filled in for every line that parses, not only for this case.
    if (parser.isSet("help")) {
        out.help = true;
        return out;
    }
    if (!parser.positionalArguments().isEmpty()) {
        out.error = "unexpected argument: " + parser.positionalArguments().first();
        return out;
    }

    // Takes numeric addresses only; a host name such as "localhost" is refused.
    if (!o.bindAddress.setAddress(parser.value(bind))) {
        out.error = "--bind: not an IP address: " + parser.value(bind);
        return out;
    }
    // Empty parts vanish and spaces around a name are dropped: "legacy,, molink" gives two
    // devices.
    o.devices = parser.value(devices).split(',', Qt::SkipEmptyParts);
    for (auto& device : o.devices)
        device = device.trimmed();
    // Each --port occurrence is one entry, and a later one for the same service replaces the
    // earlier. An entry needs exactly one "=", so "legacy-http" and "a=b=80" both fail.
    for (const QString& entry : parser.values(port)) {
        const auto parts = entry.split('=');
        const auto number = parts.size() == 2 ? parsePort(parts[1]) : std::nullopt;
        if (!number || parts[0].isEmpty()) {
            out.error = "--port: expected service=port, got " + entry;
            return out;
        }
        o.ports.insert(parts[0], *number);
    }
    o.freePorts = parser.isSet(freePorts);
    const auto controlPort = parsePort(parser.value(control));
    if (!controlPort) {
        out.error = "--control-port: not a port: " + parser.value(control);
        return out;
    }
    o.controlPort = *controlPort;
    o.framesFolder = parser.value(frames);

    // Text that does not match, and digits too large for an int, both end up as 0 and are caught
    // by the range test below, so one message covers every bad size.
    const auto match = QRegularExpression("^(\\d+)x(\\d+)$").match(parser.value(size));
    const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (width < 16 || height < 16 || width > 8192 || height > 8192) {
        out.error = "--size: expected WxH between 16x16 and 8192x8192, got " + parser.value(size);
        return out;
    }
    o.frameSize = QSize(width, height);

    // Lower-cased before the comparison, so "Measure" is accepted and stored as "measure"; the
    // error repeats the text as typed.
    o.pattern = parser.value(pattern).toLower();
    if (o.pattern != QStringLiteral("bars") && o.pattern != QStringLiteral("measure")) {
        out.error = "--pattern: expected bars or measure, got " + parser.value(pattern);
        return out;
    }
    // One flag serves the three number conversions below. Each conversion sets it anew, so it has
    // to be tested before the next one runs.
    bool ok = false;
    o.tickSpacing = parser.value(tickSpacing).toInt(&ok);
    if (!ok || o.tickSpacing < MeasurePatternGeometry::minTickSpacing ||
        o.tickSpacing > MeasurePatternGeometry::maxTickSpacing) {
        out.error = QStringLiteral("--tick-spacing: expected %1-%2 pixels")
                        .arg(MeasurePatternGeometry::minTickSpacing)
                        .arg(MeasurePatternGeometry::maxTickSpacing);
        return out;
    }
    o.fps = parser.value(fps).toDouble(&ok);
    if (!ok || o.fps <= 0 || o.fps > FrameTicker::maxRate) {
        out.error = QStringLiteral("--fps: expected a rate above 0 and at most %1").arg(FrameTicker::maxRate);
        return out;
    }
    // Whole numbers only: "85.5" fails the conversion and gives the same error as 0 or 101.
    o.quality = parser.value(quality).toInt(&ok);
    if (!ok || o.quality < 1 || o.quality > 100) {
        out.error = "--quality: expected 1-100";
        return out;
    }
    o.verbose = parser.isSet(verbose);
    // Like the frames folder, this path is passed on as typed, with no check that it exists.
    o.certFolder = parser.value(certDir);
    return out;
}

} // namespace ivro::devsim
