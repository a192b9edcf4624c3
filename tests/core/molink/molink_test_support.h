#pragma once

// A simulated MoLink camera in this process, and what the MoLink tests read
// frames back with.

#include "core/molink/molink_connection_service.h"
#include "core/molink/molink_worker.h"
#include "dev_sim.h"
#include "frame_source.h"
#include "frame_stamp.h"
#include "molink_camera_device.h"
#include "testlib/test_support.h"
#include "tools/devsim_test_support.h"

#include <QHostAddress>
#include <QTcpServer>

#include <memory>
#include <optional>

namespace ivro::test {

// The MoLink camera of the device simulator on free loopback ports, with a
// small picture at a quick rate.
struct MoLinkSim {
    static constexpr QSize frameSize{320, 240};
    static constexpr int quality = 80;

    std::unique_ptr<devsim::DevSim> sim;
    devsim::MoLinkCameraDevice* camera = nullptr;
    quint16 discoveryPort = 0, streamPort = 0;

    bool start(double fps = 40) {
        devsim::DevSimOptions options;
        options.devices = {QStringLiteral("molink")};
        options.freePorts = true;
        options.frameSize = frameSize;
        options.quality = quality;
        options.fps = fps;
        sim = std::make_unique<devsim::DevSim>(options);
        QString error;
        if (!sim->start(&error)) {
            qWarning() << error;
            return false;
        }
        camera = qobject_cast<devsim::MoLinkCameraDevice*>(sim->device("molink"));
        for (const auto& service : sim->services()) {
            if (service.name == devsim::MoLinkCameraDevice::discoveryService)
                discoveryPort = service.port;
            if (service.name == devsim::MoLinkCameraDevice::streamService)
                streamPort = service.port;
        }
        return camera && discoveryPort && streamPort;
    }

    // Settings that reach this simulator, with short delays.
    MoLinkServiceSettings serviceSettings() const {
        MoLinkServiceSettings s;
        s.discovery.port = discoveryPort;
        s.discovery.probeHosts = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
        s.discovery.timings = {std::chrono::milliseconds(10), std::chrono::milliseconds(300)};
        s.streamPort = streamPort;
        s.timings.connectTimeout = std::chrono::milliseconds(1000);
        s.timings.reconnectDelay = std::chrono::milliseconds(300);
        s.timings.idleTimeout = std::chrono::milliseconds(500);
        s.timings.closeTimeout = std::chrono::milliseconds(500);
        return s;
    }
};

// The frame number a JPEG carries, or -1 when it does not decode or its stamp
// does not read back.
inline qint64 frameNumber(const QByteArray& jpeg) {
    const auto image = decodeJpegGrey(jpeg);
    const auto number = image ? devsim::FrameStamp::read(*image) : std::nullopt;
    return number ? qint64(*number) : -1;
}

// True when the JPEG is byte for byte the simulator's picture for its number.
inline bool isExactSimFrame(const QByteArray& jpeg) {
    static devsim::FramePattern pattern(MoLinkSim::frameSize, MoLinkSim::quality);
    const qint64 number = frameNumber(jpeg);
    return number >= 0 && pattern.frame(quint64(number)) == jpeg;
}

// A TCP port on 127.0.0.1 where nothing listens.
inline quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace ivro::test
