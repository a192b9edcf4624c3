#pragma once

// The encrypted scope simulated in this process: free ports on 127.0.0.1, a
// small quick picture, and its self-signed certificate made in a temporary folder.

#include "dev_sim.h"
#include "encrypted_scope_device.h"
#include "tools/devsim_test_support.h"

#include <QTemporaryDir>

#include <memory>

namespace ivro::test {

struct EncryptedSim {
    QTemporaryDir certs;
    std::unique_ptr<devsim::DevSim> sim;
    devsim::EncryptedScopeDevice* scope = nullptr;
    quint16 tlsPort = 0;
    quint16 httpsPort = 0;
    QString error;

    bool start(double fps = 25) {
        devsim::DevSimOptions options;
        options.devices = {QStringLiteral("encrypted")};
        options.freePorts = true;
        options.frameSize = QSize(160, 120);
        options.fps = fps;
        options.certFolder = certs.path();
        sim = std::make_unique<devsim::DevSim>(options);
        if (!sim->start(&error))
            return false;
        scope = qobject_cast<devsim::EncryptedScopeDevice*>(sim->device(QStringLiteral("encrypted")));
        for (const auto& service : sim->services()) {
            if (service.name == QLatin1String(devsim::EncryptedScopeDevice::tlsService))
                tlsPort = service.port;
            if (service.name == QLatin1String(devsim::EncryptedScopeDevice::httpsService))
                httpsPort = service.port;
        }
        return scope && tlsPort && httpsPort;
    }
    // Runs a control command; true when the simulator answered "ok".
    bool run(const QString& command) { return sim->execute(command).startsWith(QLatin1String("ok")); }
    qint64 counter(const QString& key) { return counterValue(sim->execute(QStringLiteral("counters")), key); }
};

} // namespace ivro::test
