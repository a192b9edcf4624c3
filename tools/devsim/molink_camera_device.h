#pragma once

#include "devsim_options.h"
#include "frame_source.h"
#include "frame_ticker.h"
#include "sim_device.h"
#include "tcp_listener.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>
#include <deque>
#include <memory>

namespace ivro::devsim {

struct MoLinkCameraCounters {
    quint64 frames = 0;        // frames made: one number space shared by all viewers
    quint64 framesSent = 0;    // frames written, summed over connections
    quint64 framesSkipped = 0; // frames a viewer missed (still busy with the previous one)
    quint64 probes = 0;        // discovery probes received
    quint64 replies = 0;       // discovery replies sent
    quint64 badHeaders = 0;    // headers with an invalid length sent
    quint64 garbageBytes = 0;  // stray bytes sent between frames
    quint64 stalls = 0;        // frames that stopped halfway
    quint64 splitMarkers = 0;  // markers sent in two pieces
    int connections = 0;       // stream connections open now
};

// The MoLink Wi-Fi camera: answers the discovery probe "Hello,I'm on line!" on
// UDP and streams framed JPEGs over TCP, each frame being "BoundaryS", a 32-byte
// header (frame number at 0, JPEG length at 4, both little-endian), the JPEG with
// its byte at index length / 2 inverted (lengths above 2), and a 9-byte trailer
// "BoundaryE". Frames are made once per tick and go to every viewer.
class MoLinkCameraDevice final : public SimDevice {
    Q_OBJECT
public:
    static constexpr quint16 defaultDiscoveryPort = 52110;
    static constexpr quint16 defaultStreamPort = 7060;
    static constexpr const char* discoveryService = "molink-discovery";
    static constexpr const char* streamService = "molink-stream";
    static constexpr const char* probe = "Hello,I'm on line!";
    // The pause between the two pieces of a split marker, long enough for the
    // viewer to read the first piece on its own.
    static constexpr std::chrono::milliseconds splitPause{50};

    explicit MoLinkCameraDevice(DevSimOptions options, QObject* parent = nullptr);
    ~MoLinkCameraDevice() override;

    QString name() const override { return QStringLiteral("molink"); }
    bool start(QString* error) override;
    QList<ListeningService> services() const override;
    std::optional<CommandReply> handle(const QString& verb, const QStringList& args) override;
    Counters counters() const override;
    QStringList commandHelp() const override;

    // For tests in the same process; valid after start().
    const MoLinkCameraCounters& cameraCounters() const { return _counters; }
    // The discovery reply; empty: no reply at all.
    void setReply(QByteArray reply) { _reply = std::move(reply); }
    const QByteArray& reply() const { return _reply; }
    void setRate(double fps) { _ticker.setRate(fps); }
    void dropAll();
    void badLengthBeforeNextFrame(qint32 length) { _badLengths.push_back(length); }
    void garbageBeforeNextFrame(qsizetype bytes) { _garbagePending = bytes; }
    void stallNextFrame(std::chrono::milliseconds duration) { _stallPendingMs = duration.count(); }
    void splitNextMarker() { _splitPending = true; }
    // Every frame from now on goes out in pieces of `bytes`, one per event-loop
    // turn; 0 sends whole frames again.
    void setChunkSize(qsizetype bytes) { _chunkSize = bytes; }

    // One frame on the wire for a JPEG and frame number.
    static QByteArray frameBytes(const QByteArray& jpeg, quint32 number);
    // A marker and a header announcing `length`, nothing after it.
    static QByteArray headerOnly(qint32 length);

    static QByteArray molinkReply();
    QByteArray jsonReply() const;

private:
    struct Step {
        qint64 delayMs = 0;
        QByteArray bytes;
    };
    struct Connection {
        QPointer<QTcpSocket> socket;
        std::deque<Step> steps;
        QTimer* pump = nullptr;
    };

    void _onDatagrams();
    void _accept(QTcpSocket* socket);
    void _forget(QTcpSocket* socket);
    void _updateTicker();
    void _onTick();
    void _pump(QTcpSocket* socket);

    DevSimOptions _options;
    std::unique_ptr<FrameSource> _frames;
    QUdpSocket _discovery;
    TcpListener* _streamListener;
    FrameTicker _ticker;
    QHash<QTcpSocket*, Connection> _connections;
    MoLinkCameraCounters _counters;
    QByteArray _reply;

    std::deque<qint32> _badLengths;
    qsizetype _garbagePending = 0;
    qint64 _stallPendingMs = 0;
    bool _splitPending = false;
    qsizetype _chunkSize = 0;
    bool _started = false;
};

} // namespace ivro::devsim
