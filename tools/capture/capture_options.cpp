/*
 * Turns the command line into capture options, or into an error text or a help request. The parser
 * first splits the arguments, then each value is checked and converted in turn, and the first bad
 * one ends the work with its message in the result. Options stored before that point stay filled
 * in, so a caller has to look at the error and the help flag before using them. The recording
 * length is read before the pause and the photo count, because both depend on it.
 */
#include "capture_options.h"

#include <QCommandLineParser>
#include <QHostAddress>

#include <cmath>
#include <optional>

namespace ivro::capture {

namespace {

std::optional<double> parseNumber(const QString& text, double min, double max) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

ParsedCaptureArguments parseCaptureArguments(const QStringList& arguments, const QStringList& methods) {
    ParsedCaptureArguments out;
    CaptureOptions& o = out.options;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Connects to a camera the way Ivro-View does, waits until it is live, takes photos and records\n"
        "video into the capture folders. Prints \"photo: PATH\" and \"video: PATH\" for each saved file,\n"
        "then \"status: TEXT\" with the source's last status line.");
    parser.addHelpOption();
    const QCommandLineOption method("method", "Camera source: " + methods.join(", ") + ".", "name");
    const QCommandLineOption list("list", "Print the method's devices and exit.");
    const QCommandLineOption camera("camera",
                                    "USB: the camera to open, by name or displayed name "
                                    "(default: the preselected one).",
                                    "name");
    const QCommandLineOption simulated("simulated-camera",
                                       "USB: use a simulated camera of this name instead of the system's "
                                       "cameras (its recordings are placeholder files).",
                                       "name");
    const QCommandLineOption host("host",
                                  "Wi-Fi: the device's address (default: the address the device "
                                  "ships with).",
                                  "address");
    const QCommandLineOption trace("trace",
                                   "Print every change of the source's status line as \"trace: TEXT\".");
    const QCommandLineOption setPassword(
        "set-wifi-password",
        "Scopes with a Wi-Fi password gate: when the scope asks for a new Wi-Fi password, set the one "
        "read from the first line of standard input, then capture once the scope is back.");
    const QCommandLineOption photos("photos", "Photos to take (default 1 when nothing is recorded, else 0).",
                                    "n");
    const QCommandLineOption rotate("rotate", "Turn photos clockwise by 0, 90, 180 or 270 degrees.",
                                    "degrees");
    const QCommandLineOption flipX("flip-x", "Mirror photos left to right.");
    const QCommandLineOption flipY("flip-y", "Mirror photos top to bottom.");
    const QCommandLineOption zoom("zoom", "Zoom photos about the centre, 1 to 8 (default 1).", "factor");
    const QCommandLineOption cover("cover",
                                   "Black out a rectangle of each photo, as fractions 0..1 of the "
                                   "picture: left,top,right,bottom.",
                                   "l,t,r,b");
    const QCommandLineOption record("record", "Record this many seconds of video.", "seconds");
    const QCommandLineOption pause("pause",
                                   "Pause this many seconds half-way through the recording "
                                   "(sources that cannot pause record straight through).",
                                   "seconds");
    const QCommandLineOption timeout("timeout", "Seconds to wait for the camera to go live (default 15).",
                                     "seconds", "15");
    const QCommandLineOption output("output",
                                    "Put the capture folders under this folder instead of the "
                                    "per-user data folder.",
                                    "folder");
    parser.addOptions({method, list, camera, simulated, host, trace, setPassword, photos, rotate, flipX,
                       flipY, zoom, cover, record, pause, timeout, output});
    // Filled in before anything can fail, so the help text is there on every return. It has to
    // follow addOptions, or the options would be missing from it.
    out.helpText = parser.helpText();

    // parse only reports a problem, where process would print it and exit the program itself. An
    // unknown option or a missing value ends here, even when --help is also given.
    if (!parser.parse(arguments)) {
        out.error = parser.errorText();
        return out;
    }
    // Comes before the check for --method, so that --help works on its own.
    if (parser.isSet("help")) {
        out.help = true;
        return out;
    }
    if (!parser.positionalArguments().isEmpty()) {
        out.error = "Unexpected argument: " + parser.positionalArguments().first();
        return out;
    }

    o.method = parser.value(method);
    if (o.method.isEmpty()) {
        out.error = "Missing --method (one of: " + methods.join(", ") + ")";
        return out;
    }
    // The comparison is exact, including upper and lower case.
    if (!methods.contains(o.method)) {
        out.error = "Unknown method: " + o.method + " (one of: " + methods.join(", ") + ")";
        return out;
    }
    o.list = parser.isSet(list);
    // Options that were not given yield empty strings, which stand for the defaults. Whether an
    // option suits the chosen method is not checked here.
    o.camera = parser.value(camera);
    o.simulatedCamera = parser.value(simulated);
    o.outputBase = parser.value(output);
    o.trace = parser.isSet(trace);
    if (parser.isSet(setPassword))
        o.wifiPassword = QString(); // read by the program when the scope asks for it
    if (parser.isSet(host)) {
        o.host = parser.value(host).trimmed();
        // QHostAddress reads literal addresses only and looks nothing up, so a host name comes out
        // null and is refused, as is an empty value.
        if (QHostAddress(o.host).isNull()) {
            out.error = "--host takes an IP address, not " + parser.value(host);
            return out;
        }
    }

    if (parser.isSet(rotate)) {
        const QString text = parser.value(rotate);
        static const QStringList kTurns{"0", "90", "180", "270"};
        // Compared as text, so "090" or "90.0" is refused and the conversion below cannot fail.
        if (!kTurns.contains(text)) {
            out.error = "--rotate takes 0, 90, 180 or 270, not " + text;
            return out;
        }
        // Stored as a count of clockwise quarter turns: 270 becomes 3.
        o.transform.quarterTurns = text.toInt() / 90;
    }
    o.transform.flipX = parser.isSet(flipX);
    o.transform.flipY = parser.isSet(flipY);
    if (parser.isSet(zoom)) {
        const auto value = parseNumber(parser.value(zoom), 1, 8);
        if (!value) {
            out.error = "--zoom takes a number from 1 to 8, not " + parser.value(zoom);
            return out;
        }
        o.transform.scale = *value;
    }
    if (parser.isSet(cover)) {
        const QStringList parts = parser.value(cover).split(',');
        // The values stay empty unless there are exactly four parts; the size test in the loop
        // also keeps parts[i] within the list.
        std::optional<double> v[4];
        for (int i = 0; i < 4 && parts.size() == 4; ++i)
            v[i] = parseNumber(parts[i].trimmed(), 0, 1);
        // The order matters: the edges are compared only after all four are known to hold a value.
        // "0.1,0.2,0.5,0.6" passes, "0.5,0.2,0.1,0.6" fails because right lies left of left. Equal
        // edges pass and give a rectangle without area.
        if (parts.size() != 4 || !v[0] || !v[1] || !v[2] || !v[3] || *v[2] < *v[0] || *v[3] < *v[1]) {
            out.error =
                "--cover takes left,top,right,bottom fractions from 0 to 1, not " + parser.value(cover);
            return out;
        }
        o.transform.coverLeft = v[0];
        o.transform.coverTop = v[1];
        o.transform.coverRight = v[2];
        o.transform.coverBottom = v[3];
    }

    if (parser.isSet(record)) {
        // Accepts a tenth of a second up to 24 hours, 86400 s.
        const auto value = parseNumber(parser.value(record), 0.1, 24 * 3600);
        if (!value) {
            out.error = "--record takes a number of seconds above 0, not " + parser.value(record);
            return out;
        }
        o.recordSeconds = *value;
    }
    if (parser.isSet(pause)) {
        const auto value = parseNumber(parser.value(pause), 0, 24 * 3600);
        // Needs the recording length set just above, which is still 0 without --record. A pause of
        // 0 is accepted and means recording straight through.
        if (!value || o.recordSeconds <= 0) {
            out.error = "--pause takes a number of seconds and goes with --record";
            return out;
        }
        o.pauseSeconds = *value;
    }
    if (parser.isSet(photos)) {
        bool ok = false;
        o.photos = parser.value(photos).toInt(&ok);
        // An explicit 0 is valid even without --record; only the absence of the option brings in
        // the default below.
        if (!ok || o.photos < 0 || o.photos > 1000) {
            out.error = "--photos takes a count from 0 to 1000, not " + parser.value(photos);
            return out;
        }
    } else {
        // A bare run takes one photo, while "--record 10" alone takes none. To get both, --photos
        // must be given too.
        o.photos = o.recordSeconds > 0 ? 0 : 1;
    }
    // No isSet test is needed, since the option carries its own default: without --timeout the
    // text is "15" and passes through the same check.
    const auto seconds = parseNumber(parser.value(timeout), 0.1, 3600);
    if (!seconds) {
        out.error = "--timeout takes a number of seconds above 0, not " + parser.value(timeout);
        return out;
    }
    // Rounded to whole milliseconds, so 2.5 becomes 2500; the lower bound of 0.1 keeps the result
    // at 100 or more.
    o.liveTimeout = std::chrono::milliseconds(std::llround(*seconds * 1000));
    return out;
}

} // namespace ivro::capture
