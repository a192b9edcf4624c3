// ivro_capture: connects to a camera the way Ivro-View does and captures from the
// command line. See README.md beside this file.
#include "capture_method.h"
#include "capture_run.h"

#include "core/platform/binary_messenger.h"
#include "core/platform/platform_services.h"
#include "core/support/errors.h"
#include "core/support/spawn.h"
#include "host_main.h"
#include "rgba_h264_encoder_service.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

using namespace ivro;
using namespace ivro::capture;

namespace {

QString checkMethodOptions(const CaptureOptions& o, const CaptureMethod& method) {
    const std::pair<const char*, QString> specific[] = {
        {"camera", o.camera}, {"simulated-camera", o.simulatedCamera}, {"host", o.host}};
    for (const auto& [name, value] : specific) {
        if (!value.isEmpty() && !method.ownOptions.contains(QLatin1String(name)))
            return QStringLiteral("--%1 does not go with --method %2").arg(QLatin1String(name), method.name);
    }
    if (o.wifiPassword && !method.setWifiPassword)
        return "--set-wifi-password does not go with --method " + method.name;
    if (o.list && !method.list)
        return "--method " + method.name + " has nothing to list";
    return {};
}

QCoro::Task<> runAndQuit(CaptureContext context, CaptureMethod method) {
    int code = kExitNotLive;
    try {
        if (context.options.list)
            code = co_await method.list(context);
        else
            code = co_await runCapture(context, method);
    } catch (...) {
        printError("ivro_capture: " + currentExceptionText());
    }
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char** argv) {
    // As in the program: what recordings free goes back to the system.
    returnLargeBlocksToTheSystem();
    // No window is ever shown; a display is not needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The same maker and product names as the program, so files land where it
    // would put them.
    registerPlatformServices(defaultPlatformServices());

    const QList<CaptureMethod> methods = captureMethods();
    QStringList names;
    for (const CaptureMethod& m : methods)
        names << m.name;

    const ParsedCaptureArguments parsed = parseCaptureArguments(app.arguments(), names);
    if (parsed.help) {
        printLine(parsed.helpText.trimmed());
        return kExitOk;
    }
    if (!parsed.error.isEmpty()) {
        printError("ivro_capture: " + parsed.error + "\nRun ivro_capture --help for the options.");
        return kExitUsage;
    }
    const CaptureMethod method = *std::find_if(methods.begin(), methods.end(), [&](const CaptureMethod& m) {
        return m.name == parsed.options.method;
    });
    if (const QString error = checkMethodOptions(parsed.options, method); !error.isEmpty()) {
        printError("ivro_capture: " + error);
        return kExitUsage;
    }

    CaptureContext context;
    context.options = parsed.options;
    if (!parsed.options.outputBase.isEmpty()) {
        MediaCapturePaths::Providers providers;
        providers.baseFolder = [base = parsed.options.outputBase] { return base; };
        context.paths = MediaCapturePaths(providers);
    }
    // The encoder service the program's host would run, on its own thread; it
    // finalizes an open encoding when it goes, before the messenger.
    BinaryMessenger messenger;
    RgbaH264EncoderService encoderService(&messenger);
    context.host.messenger = &messenger;

    // Started from the event loop: an exit() before exec() would be lost.
    QTimer::singleShot(0, &app, [&] { spawn(runAndQuit(context, method), "capture"); });
    return app.exec();
}
