// ivro_devsim: simulated Wi-Fi devices for trying and testing Ivro-View without
// hardware. See README.md beside this file.
#include "dev_sim.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

using namespace ivro::devsim;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app.setApplicationName("ivro_devsim");

    const ParsedArguments parsed = parseDevSimArguments(app.arguments());
    if (parsed.help) {
        std::fputs(qPrintable(parsed.helpText), stdout);
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "ivro_devsim: %s\n%s", qPrintable(parsed.error), qPrintable(parsed.helpText));
        return 2;
    }
    if (parsed.options.verbose)
        QLoggingCategory::setFilterRules("ivro.devsim.debug=true");

    DevSim sim(parsed.options);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "ivro_devsim: %s\n", qPrintable(error));
        return 1;
    }
    // Whoever started us reads the ports from these lines, so they go out at once.
    for (const auto& service : sim.services())
        std::printf("%s %s:%u\n", qPrintable(service.name), qPrintable(service.address.toString()),
                    unsigned(service.port));
    std::printf("ready\n");
    std::fflush(stdout);

    QObject::connect(&sim, &DevSim::quitRequested, &app, &QCoreApplication::quit);
    return app.exec();
}
