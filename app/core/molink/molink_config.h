#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ivro {

// Constants of the MoLink camera's protocol.
struct MoLinkConfig {
    // Discovery handshake (UDP).
    static constexpr quint16 discoveryPort = 52110;
    static constexpr const char* discoveryProbe = "Hello,I'm on line!";
    // Probed first, in this order, before the /24 broadcasts of local addresses.
    static QStringList fixedProbeHosts();

    // Where the camera is when discovery finds nothing.
    static constexpr const char* defaultCameraIp = "192.168.10.123";

    // Video stream (TCP).
    static constexpr quint16 streamPort = 7060;
    // "BoundaryS": the 9 bytes that open every frame on the wire.
    static QByteArray boundaryStart();
    static constexpr qsizetype frameHeaderLength = 32;
    static constexpr qsizetype frameTrailerLength = 9;
    static constexpr qint32 minJpegLength = 1;
    static constexpr qint32 maxJpegLength = 5 * 1024 * 1024; // 5,242,880
    static constexpr qsizetype receiveBufferCapacity = 65536;
    static constexpr qsizetype compactionThreshold = 8192;
};

} // namespace ivro
