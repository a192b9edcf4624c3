/*
 * Streams pictures to HTTP viewers and misbehaves on request. Accepted sockets are kept in
 * _connections, where bytes collect until a request head is complete; it is then answered with an
 * error and a close, or turned into a stream. Open streams keep the ticker running, and each tick
 * writes one shared picture to the viewers able to take it. The fault setters only store a pending
 * value, which a later request or tick consumes.
 */
#include "mjpeg_http_server.h"

#include "devsim_log.h"
#include "jpeg_encoder.h"

#include <QRandomGenerator>

namespace ivro::devsim {

namespace {

constexpr qsizetype maxRequestHead = 8 * 1024;

QByteArray randomBytesWithoutFF(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    auto* rng = QRandomGenerator::global();
    // bounded() excludes its upper limit, so the values run from 0 to 0xFE.
    for (auto& b : bytes)
        b = char(rng->bounded(0xFF));
    return bytes;
}

} // namespace

// The frame source is kept as a raw pointer and is not owned, so it must stay alive as long as
// ticks can arrive.
MjpegHttpServer::MjpegHttpServer(TcpListener* listener, FrameSource* frames, double fps, Route route,
                                 QObject* parent)
    : QObject(parent), _frames(frames), _route(std::move(route)), _ticker(fps) {
    _uptime.start();
    connect(listener, &TcpListener::connection, this, &MjpegHttpServer::_accept);
    connect(&_ticker, &FrameTicker::tick, this, &MjpegHttpServer::_onTick);
}

void MjpegHttpServer::setRate(double fps) {
    _ticker.setRate(fps);
}

void MjpegHttpServer::dropAll() {
    // abort() can emit disconnected at once, and _forget() then removes the entry, so the loop
    // walks a copy of the keys and not the hash that is changing.
    const auto sockets = _connections.keys();
    for (auto* socket : sockets)
        socket->abort();
}

void MjpegHttpServer::stallNextFrame(std::chrono::milliseconds duration) {
    _stallPendingMs = duration.count();
}

// Overwrites a value still pending: two calls with 100 bytes before the next frame give 100 bytes,
// not 200.
void MjpegHttpServer::garbageBeforeNextFrame(qsizetype bytes) {
    _garbagePending = bytes;
}

void MjpegHttpServer::answerNotFound(int requests) {
    _notFoundPending = requests;
}

void MjpegHttpServer::silenceNextStream(std::chrono::milliseconds duration) {
    _silencePendingMs = duration.count();
}

void MjpegHttpServer::sendBigFrame() {
    _bigFramePending = true;
}

void MjpegHttpServer::_accept(QTcpSocket* socket) {
    // Owned by us, so our connections are gone before the sockets die with us.
    socket->setParent(this);
    _connections.insert(socket, Connection{socket, {}, false, false, 0});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _forget(socket); });
}

// Deletion is deferred because this runs inside one of the socket's own signals. The result of
// remove() ensures that it is scheduled only once.
void MjpegHttpServer::_forget(QTcpSocket* socket) {
    if (_connections.remove(socket))
        socket->deleteLater();
    _updateTicker();
}

void MjpegHttpServer::_onReadable(QTcpSocket* socket) {
    auto it = _connections.find(socket);
    if (it == _connections.end())
        return;
    Connection& connection = *it;
    // A viewer has nothing more to say, and neither has a request already answered.
    if (connection.streaming || socket->state() != QAbstractSocket::ConnectedState) {
        // Reading and discarding keeps the socket's receive buffer from growing.
        socket->readAll();
        return;
    }
    connection.request += socket->readAll();
    // A head can arrive in several reads, so the search covers everything collected so far. After
    // "GET / HT" the result is -1 and the method waits for more.
    const qsizetype end = connection.request.indexOf("\r\n\r\n");
    if (end < 0) {
        // Bounds the memory a request without an end can take: 8192 unfinished bytes still wait,
        // 8193 get the 431.
        if (connection.request.size() > maxRequestHead)
            _respond(socket, "431 Request Header Fields Too Large", "request head too large\n");
        return;
    }
    const QByteArray head = connection.request.left(end);
    // Also drops whatever followed the blank line, such as a body or a second request.
    connection.request.clear();
    _answer(connection, head);
}

void MjpegHttpServer::_answer(Connection& connection, const QByteArray& head) {
    QTcpSocket* socket = connection.socket;
    ++_counters.requests;
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // The size is tested first so that index 2 exists. "GET /?action=stream HTTP/1.1" has three
    // parts and passes; without the version it has two and gets a 400.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        _respond(socket, "400 Bad Request", "bad request\n");
        return;
    }
    const QByteArray& method = requestLine[0];
    const QByteArray& target = requestLine[1];
    qCDebug(lcDevSim).noquote() << "request" << method << target;

    // "/?action=stream&x=5" gives the path "/" and the items "action=stream" and "x=5". Items are
    // compared whole, so their order does not matter and "action=streams" does not match.
    const qsizetype question = target.indexOf('?');
    const QString path = QString::fromLatin1(question < 0 ? target : target.left(question));
    const QStringList query =
        question < 0 ? QStringList() : QString::fromLatin1(target.mid(question + 1)).split('&');
    const bool isStream = path == _route.path &&
                          (_route.requiredQueryItem.isEmpty() || query.contains(_route.requiredQueryItem));
    // The route is tested before the method, so a POST to an unknown path gets 404 and not 405.
    if (!isStream) {
        ++_counters.notFound;
        _respond(socket, "404 Not Found", "not found\n");
        return;
    }
    if (method != "GET") {
        _respond(socket, "405 Method Not Allowed", "method not allowed\n", "Allow: GET\r\n");
        return;
    }
    // Comes after the route and method tests, so only a request that would have opened a stream
    // uses up a pending 404.
    if (_notFoundPending > 0) {
        --_notFoundPending;
        ++_counters.notFound;
        _respond(socket, "404 Not Found", "not found\n");
        return;
    }
    _startStream(connection);
}

// Each line in extraHeaders must bring its own line end, because the Connection header follows it
// directly.
void MjpegHttpServer::_respond(QTcpSocket* socket, const QByteArray& status, const QByteArray& body,
                               const QByteArray& extraHeaders) {
    socket->write("HTTP/1.1 " + status +
                  "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body);
    // Closes once the answer is written.
    socket->disconnectFromHost();
}

void MjpegHttpServer::_startStream(Connection& connection) {
    connection.socket->write(QByteArray("HTTP/1.1 200 OK\r\n"
                                        "Content-Type: multipart/x-mixed-replace;boundary=") +
                             boundary +
                             "\r\n"
                             "Cache-Control: no-cache, no-store\r\n"
                             "Pragma: no-cache\r\n"
                             "Connection: close\r\n"
                             "\r\n");
    connection.streaming = true;
    // The silence moves to this one connection as a deadline and is cleared for later ones. At an
    // uptime of 10,000 ms, 2,000 ms of silence makes the viewer ready again at 12,000.
    if (_silencePendingMs > 0) {
        connection.quietUntilMs = _uptime.elapsed() + _silencePendingMs;
        _silencePendingMs = 0;
    }
    _updateTicker();
}

// Recounts from the hash, so it must run after a stream opens or a connection goes. Repeating
// setActive(true) has no effect on the ticker, so a second viewer does not disturb the first one's
// pace.
void MjpegHttpServer::_updateTicker() {
    int streams = 0;
    for (const auto& connection : std::as_const(_connections))
        streams += connection.streaming ? 1 : 0;
    _counters.connections = streams;
    _ticker.setActive(streams > 0);
}

// A connection that was not silenced has quietUntilMs at 0, which the uptime has always reached.
bool MjpegHttpServer::_isReady(const Connection& connection) const {
    return connection.streaming && !connection.stalled && _uptime.elapsed() >= connection.quietUntilMs &&
           connection.socket && connection.socket->state() == QAbstractSocket::ConnectedState;
}

void MjpegHttpServer::_onTick() {
    // The number is used up even when no viewer is ready, so missed frames show as gaps in the
    // numbering.
    const quint64 number = _counters.frames++;
    QList<QTcpSocket*> ready;
    for (const auto& connection : std::as_const(_connections)) {
        if (_isReady(connection))
            ready << connection.socket;
        else if (connection.streaming)
            ++_counters.framesSkipped;
    }
    if (ready.isEmpty())
        return; // faults wait for a frame that somebody gets

    QByteArray jpeg = _frames->frame(number);
    if (jpeg.isEmpty())
        return;
    if (std::exchange(_bigFramePending, false)) {
        jpeg = padJpeg(jpeg, bigFrameSize);
        ++_counters.bigFramesSent;
    }
    // Pending faults are read and cleared once, before the loop, so the viewers served in this
    // tick share them and the next tick starts without them.
    const QByteArray garbage = randomBytesWithoutFF(std::exchange(_garbagePending, 0));
    const qint64 stallMs = std::exchange(_stallPendingMs, 0);

    const QByteArray header =
        QByteArray("--") + boundary +
        "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) + "\r\n\r\n";
    const QByteArray part = header + jpeg + "\r\n";
    // A viewer that reads slower than we send would make us buffer without end.
    const qsizetype backlogLimit = qMax<qsizetype>(2 * part.size(), 1 << 20);

    for (QTcpSocket* socket : std::as_const(ready)) {
        // The limit grows with the part: 100,000 bytes give the floor of 1,048,576, while
        // 1,000,000 bytes give 2,000,000.
        if (socket->bytesToWrite() > backlogLimit) {
            ++_counters.framesSkipped;
            continue;
        }
        if (!garbage.isEmpty()) {
            socket->write(garbage);
            _counters.garbageBytesSent += quint64(garbage.size());
        }
        if (stallMs <= 0) {
            socket->write(part);
            ++_counters.framesSent;
            continue;
        }
        // The cut falls inside the picture, after a complete header: a 70-byte header and a
        // 1,000-byte picture send 570 bytes now.
        const qsizetype cut = header.size() + jpeg.size() / 2;
        socket->write(part.left(cut));
        // Keeps later ticks away from this viewer; another part written now would land between the
        // two halves.
        _connections[socket].stalled = true;
        // With the socket as context, the callback is dropped if the socket is deleted first. The
        // lookup covers a socket already forgotten but not yet deleted.
        QTimer::singleShot(std::chrono::milliseconds(stallMs), socket, [this, socket, rest = part.mid(cut)] {
            auto it = _connections.find(socket);
            if (it == _connections.end())
                return;
            it->stalled = false;
            socket->write(rest);
            ++_counters.framesSent;
        });
    }
}

} // namespace ivro::devsim
