#pragma once

#include <QHash>
#include <QHostAddress>
#include <QSize>
#include <QString>
#include <QStringList>

namespace ivro::devsim {

// What the simulator runs and where. Defaults: the legacy scope on 127.0.0.1 with
// the device's own ports and a 1280x720 test pattern at 30 frames per second.
struct DevSimOptions {
    QHostAddress bindAddress{QHostAddress::LocalHost};
    QStringList devices{QStringLiteral("legacy")};
    // Port per service name ("legacy-http"), replacing the device's own.
    QHash<QString, quint16> ports;
    // Every device port 0: the system picks free ones.
    bool freePorts = false;
    // Control port, always on 127.0.0.1; 0 picks a free one.
    quint16 controlPort = 0;
    // JPEG files to loop instead of the test pattern.
    QString framesFolder;
    QSize frameSize{1280, 720};
    // The generated picture: "bars" (colour bars and the frame number) or
    // "measure" (a stage-micrometer scale and shapes of known sizes).
    QString pattern = QStringLiteral("bars");
    // Pixels per 10 µm division of the measuring pattern's scale.
    int tickSpacing = 10;
    double fps = 30;
    int quality = 85;
    bool verbose = false;
    // Where TLS devices keep the self-signed certificate they make at first
    // start; empty: the user's application-data folder.
    QString certFolder;

    // The port a service listens on: an explicit one, else 0 with freePorts, else
    // the device's own.
    quint16 portFor(const QString& service, quint16 devicePort) const;
};

struct ParsedArguments {
    DevSimOptions options;
    QString error; // empty when the arguments are fine
    bool help = false;
    QString helpText;
};

// Reads the program's command line (program name first).
ParsedArguments parseDevSimArguments(const QStringList& arguments);

} // namespace ivro::devsim
