#pragma once

#include "core/molink/molink_socket_buffer.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace ivro {

// The JPEG length carried at offset 4 of a frame header (signed 32-bit,
// little-endian), or -1 when the header is shorter than 8 bytes.
qint32 readJpegSizeFromMoLinkHeader(const QByteArray& header);

// Cuts the camera's TCP stream into JPEG frames: marker "BoundaryS", a 32-byte
// header with the length, the JPEG with its middle byte inverted, a 9-byte
// trailer. Bytes between frames are skipped; a length out of range is reported
// and the parser looks for the next marker. One parser per TCP connection.
class MoLinkStreamParser {
public:
    using IsRunning = MoLinkSocketBuffer::IsRunning;
    using FrameCallback = std::function<void(QByteArray jpeg)>;
    using InvalidSizeCallback = std::function<void(qint32 length)>;
    using ConnectionLostCallback = std::function<void(const QString& reason)>;

    // Reasons passed to the connection-lost callback.
    static constexpr const char* lostWhileScanning = "Stream closed while scanning for BoundaryS";
    static constexpr const char* lostInHeader = "Connection lost while reading frame header";
    static constexpr const char* lostInPayload = "Connection lost while reading JPEG payload";
    static constexpr const char* lostInTrailer = "Connection lost while reading trailer";

    MoLinkStreamParser(QByteArray marker, QByteArray window, InvalidSizeCallback onInvalidSize,
                       ConnectionLostCallback onConnectionLost,
                       std::chrono::milliseconds idleTimeout = std::chrono::milliseconds(3000));

    // Reads frames from `socket` until the connection fails or isRunning() turns
    // false; each frame goes to onFrame synchronously.
    QCoro::Task<> parse(QIODevice* socket, IsRunning isRunning, FrameCallback onFrame);
    // The same over a buffer its owner feeds (in-memory streams).
    QCoro::Task<> parse(MoLinkSocketBuffer& buffer, IsRunning isRunning, FrameCallback onFrame);

    const QByteArray& window() const { return _window; }

private:
    QByteArray _marker;
    QByteArray _window;
    InvalidSizeCallback _onInvalidSize;
    ConnectionLostCallback _onConnectionLost;
    std::chrono::milliseconds _idleTimeout;
};

} // namespace ivro
