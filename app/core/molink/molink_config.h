#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

namespace ivro {

// Constants of the MoLink camera's protocol, plus the one process-wide setting of
// the application, the maximum recording height.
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

    // Maximum height of recorded videos: 480, 720 or 1080. Written by the video
    // quality control, read when a recording is sized. UI thread only.
    static constexpr std::array<int, 3> recordingHeights{480, 720, 1080};
    static constexpr int defaultRecordingMaxHeight = 720;
    static int recordingMaxHeight();
    // Any other value is refused (returns false) and the setting stays as it was.
    static bool setRecordingMaxHeight(int height);
};

} // namespace ivro
