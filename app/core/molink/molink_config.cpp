#include "core/molink/molink_config.h"

#include <algorithm>

namespace ivro {

namespace {
int g_recordingMaxHeight = MoLinkConfig::defaultRecordingMaxHeight;
} // namespace

QStringList MoLinkConfig::fixedProbeHosts() {
    return {QStringLiteral("255.255.255.255"), QStringLiteral("192.168.10.255"),
            QStringLiteral("192.168.10.123")};
}

QByteArray MoLinkConfig::boundaryStart() {
    return QByteArrayLiteral("BoundaryS");
}

int MoLinkConfig::recordingMaxHeight() {
    return g_recordingMaxHeight;
}

bool MoLinkConfig::setRecordingMaxHeight(int height) {
    if (std::find(recordingHeights.begin(), recordingHeights.end(), height) == recordingHeights.end())
        return false;
    g_recordingMaxHeight = height;
    return true;
}

} // namespace ivro
