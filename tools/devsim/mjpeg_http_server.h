#pragma once

#include "frame_source.h"
#include "frame_ticker.h"
#include "tcp_listener.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTcpSocket>

#include <chrono>

namespace ivro::devsim {

struct MjpegHttpCounters {
    quint64 frames = 0;        // frames made: the frame number space, shared by all viewers
    quint64 framesSent = 0;    // parts written, summed over connections
    quint64 framesSkipped = 0; // frames a viewer missed (slow reader, stalled or silent)
    quint64 requests = 0;      // HTTP requests answered
    quint64 notFound = 0;      // 404 answers, asked for or not
    quint64 bigFramesSent = 0;
    quint64 garbageBytesSent = 0;
    int connections = 0; // streams open now
};

// A minimal HTTP/1.1 server for one motion-JPEG stream: GET on the stream route
// answers 200 with a multipart/x-mixed-replace body, one part per frame, each
// with its own Content-Type and Content-Length; anything else is 404 (405 for
// other methods). Frames are made once per tick and go to every viewer, so all
// viewers see the same frame numbers. Faults for tests are injected through the
// methods below; each applies to the next frame or request as described.
class MjpegHttpServer : public QObject {
    Q_OBJECT
public:
    struct Route {
        QString path = QStringLiteral("/");
        // A query item the request must carry ("action=stream"); empty: any query.
        QString requiredQueryItem = QStringLiteral("action=stream");
    };
    static constexpr const char* boundary = "ivrodevsimframe";
    // Larger than the 5 MiB a client is allowed to drop.
    static constexpr qsizetype bigFrameSize = 5 * 1024 * 1024 + 64 * 1024;

    MjpegHttpServer(TcpListener* listener, FrameSource* frames, double fps, Route route,
                    QObject* parent = nullptr);

    void setRate(double fps);
    double rate() const { return _ticker.rate(); }
    const MjpegHttpCounters& counters() const { return _counters; }

    // Closes every connection at once.
    void dropAll();
    // The next frame stops halfway; the rest follows after `duration`, and the
    // stalled viewers get nothing else meanwhile.
    void stallNextFrame(std::chrono::milliseconds duration);
    // `bytes` random bytes before the next frame. None is 0xFF, so they never
    // form a JPEG marker and every picture that follows still decodes.
    void garbageBeforeNextFrame(qsizetype bytes);
    // The next `requests` stream requests are answered 404.
    void answerNotFound(int requests);
    // The next stream request gets its headers and then nothing for `duration`.
    void silenceNextStream(std::chrono::milliseconds duration);
    // The next frame is padded to bigFrameSize (it still decodes).
    void sendBigFrame();

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray request;
        bool streaming = false;
        bool stalled = false;
        qint64 quietUntilMs = 0;
    };

    void _accept(QTcpSocket* socket);
    void _onReadable(QTcpSocket* socket);
    void _answer(Connection& connection, const QByteArray& head);
    void _respond(QTcpSocket* socket, const QByteArray& status, const QByteArray& body,
                  const QByteArray& extraHeaders = {});
    void _startStream(Connection& connection);
    void _forget(QTcpSocket* socket);
    void _onTick();
    bool _isReady(const Connection& connection) const;
    void _updateTicker();

    FrameSource* _frames;
    Route _route;
    FrameTicker _ticker;
    QElapsedTimer _uptime;
    QHash<QTcpSocket*, Connection> _connections;
    MjpegHttpCounters _counters;

    int _notFoundPending = 0;
    qint64 _silencePendingMs = 0;
    qint64 _stallPendingMs = 0;
    qsizetype _garbagePending = 0;
    bool _bigFramePending = false;
};

} // namespace ivro::devsim
