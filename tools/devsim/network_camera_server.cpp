/*
 * Answers HTTP requests as a small network camera, over plain TCP or TLS. Each connection gathers
 * bytes until a request head is complete; _answer() then checks the password and chooses the reply
 * by path. A stream gets a timer of its own that calls _sendPart() for each picture. Snapshots and
 * streams draw on one pattern and one frame counter, and the stall flag and picture size are
 * looked up at every send, so changing them affects open streams too.
 */
#include "network_camera_server.h"

#include "frame_source.h"
#include "sim_tls_server.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace ivro::devsim {

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;

QByteArray md5Hex(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// `name` must be given in lower case, since only the name found in the head is lowered. The first
// match wins, and trimming also removes the '\r' left by splitting at '\n'. A missing header gives
// an empty value.
QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// key=value and key="value" pairs of a Digest Authorization header.
QHash<QByteArray, QByteArray> digestParameters(const QByteArray& value) {
    QHash<QByteArray, QByteArray> out;
    // Group 2 is a quoted value and group 3 a bare one, which ends at a comma or space. From
    // nc=00000001, uri="/stream" come nc with 00000001 and uri with /stream.
    static const QRegularExpression pair(QStringLiteral(R"re((\w+)=(?:"([^"]*)"|([^,\s]*)))re"));
    auto it = pair.globalMatch(QString::fromLatin1(value));
    while (it.hasNext()) {
        const auto m = it.next();
        out.insert(m.captured(1).toLatin1().toLower(),
                   (m.capturedLength(2) > 0 ? m.captured(2) : m.captured(3)).toLatin1());
    }
    return out;
}

} // namespace

// The nonce is drawn once and stays the same for the server's lifetime, so a client can go on
// using it for later requests.
NetworkCameraServer::NetworkCameraServer(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)),
      _nonce(QByteArray::number(QRandomGenerator::global()->generate64(), 16)) {
    if (_options.tls)
        _server = std::make_unique<SimTlsServer>(*_options.tls);
    else
        _server = std::make_unique<QTcpServer>();
    connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // Emptying the queue in a loop also takes connections that arrived together.
        while (QTcpSocket* socket = _server->nextPendingConnection())
            _onConnection(socket);
    });
}

NetworkCameraServer::~NetworkCameraServer() {
    dropConnections();
}

bool NetworkCameraServer::listen(quint16 port, const QHostAddress& address) {
    return _server->listen(address, port);
}

QString NetworkCameraServer::errorString() const {
    return _server->errorString();
}

quint16 NetworkCameraServer::port() const {
    return _server->serverPort();
}

void NetworkCameraServer::dropConnections() {
    // Only sockets that began a stream are listed. The QPointer is null for those already deleted,
    // and abort() closes at once, throwing away unsent data.
    for (const QPointer<QTcpSocket>& socket : std::as_const(_streams))
        if (socket)
            socket->abort();
    _streams.clear();
}

void NetworkCameraServer::setPictureSize(int width, int height) {
    _options.width = width;
    _options.height = height;
    // The next _picture() builds a pattern of the new size. Frame numbers carry on from where they
    // were.
    _pattern.reset();
}

QByteArray NetworkCameraServer::_picture() {
    if (!_pattern)
        _pattern = std::make_unique<FramePattern>(QSize(_options.width, _options.height), 80);
    // Each call uses up a number, whoever asked. Two streams at the same rate may get 0, 2, 4 and
    // 1, 3, 5, so a gap in one stream does not mean a lost picture.
    return _pattern->frame(_frameNumber++);
}

void NetworkCameraServer::_onConnection(QTcpSocket* socket) {
    // A closed socket deletes itself and with it the timers that are its children, so no timer
    // outlives its connection.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Shared with the handler below because it must outlive this function: a head can arrive in
    // several pieces, each with its own readyRead.
    auto head = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
        head->append(socket->readAll());
        // Counts all that is buffered, before complete requests are taken out. Exactly 16384 bytes
        // still pass; one more ends the connection.
        if (head->size() > kMaxRequestHead) {
            socket->abort();
            return;
        }
        // One request after the other on a kept-alive connection.
        for (qsizetype end = head->indexOf("\r\n\r\n"); end >= 0; end = head->indexOf("\r\n\r\n")) {
            const QByteArray request = head->left(end + 4);
            // Removed before answering, so the next search starts at the following request.
            head->remove(0, end + 4);
            _answer(socket, request);
        }
    });
}

bool NetworkCameraServer::_isAuthorized(const QByteArray& head) const {
    const QByteArray given = headerValue(head, "authorization");
    switch (_options.auth) {
    case Auth::none:
        return true;
    case Auth::basic:
        // The whole header value is compared, so the scheme must be spelled exactly "Basic ".
        return given == "Basic " + (_options.user + QLatin1Char(':') + _options.password).toUtf8().toBase64();
    case Auth::digest: {
        if (!given.startsWith("Digest "))
            return false;
        const auto p = digestParameters(given.mid(7));
        // Must be the realm that _refuse() announces, because the client hashes that one; if they
        // differ, even the right password fails. The same goes for "auth" further down.
        const QByteArray realm = "camera";
        const QByteArray method = head.left(head.indexOf(' '));
        const QByteArray ha1 =
            md5Hex(_options.user.toUtf8() + ':' + realm + ':' + _options.password.toUtf8());
        const QByteArray ha2 = md5Hex(method + ':' + p.value("uri"));
        const QByteArray expected =
            md5Hex(ha1 + ':' + _nonce + ':' + p.value("nc") + ':' + p.value("cnonce") + ":auth:" + ha2);
        return p.value("username") == _options.user.toUtf8() && p.value("nonce") == _nonce &&
               p.value("response") == expected;
    }
    }
    return false;
}

void NetworkCameraServer::_refuse(QTcpSocket* socket) {
    // With no password set every request is authorized, so a refusal that is not for Basic is for
    // Digest.
    const QByteArray challenge =
        _options.auth == Auth::basic
            ? QByteArray("WWW-Authenticate: Basic realm=\"camera\"\r\n")
            : "WWW-Authenticate: Digest realm=\"camera\", qop=\"auth\", algorithm=MD5, nonce=\"" + _nonce +
                  "\"\r\n";
    // The zero length ends the reply, so the client can ask again with a password on the same
    // connection.
    socket->write("HTTP/1.1 401 Unauthorized\r\n" + challenge + "Content-Length: 0\r\n\r\n");
}

void NetworkCameraServer::_answer(QTcpSocket* socket, const QByteArray& head) {
    // Counted and recorded before the password check, so refused requests are included.
    ++_requests;
    _heads.append(head);
    const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
    const QByteArray target = requestLine.value(1);
    // For "GET /stream?x=1 HTTP/1.1" the target is "/stream?x=1" and the path "/stream". A
    // malformed request line gives an empty path and ends in the 404 below.
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    if (!_isAuthorized(head)) {
        _refuse(socket);
        return;
    }
    ++_authorizedCount;
    if (path == "/stream") {
        _startStream(socket);
    } else if (path == "/snapshot") {
        const QByteArray jpeg = _picture();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                      QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg);
    } else if (path == "/video.ts" && !_options.video.isEmpty()) {
        // No length is announced, so closing the connection is what marks the end of the video.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
            // The position is left alone while stalled, so the video goes on from the same byte
            // afterwards.
            if (_stalled)
                return;
            // 4096 bytes every 20 ms make about 200 KiB per second. A video of 10000 bytes goes
            // out as 4096, 4096 and 1808, as mid() stops at the end.
            socket->write(_options.video.mid(*sent, 4096));
            *sent += 4096;
            if (*sent >= _options.video.size()) {
                // disconnectFromHost() first waits for unsent data, and a tick in that time would
                // run this handler again.
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(20);
    } else if (path == "/moved") {
        socket->write("HTTP/1.1 302 Found\r\nLocation: /stream\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/page") {
        const QByteArray page = "<html><body>camera</body></html>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(page.size()) + "\r\n\r\n" + page);
    } else {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
}

void NetworkCameraServer::_startStream(QTcpSocket* socket) {
    QByteArray type;
    // The boundaries named here must match those that _sendPart() writes. The second is quoted
    // because it contains a space; the undeclared style leaves the client to find the boundary in
    // the body.
    switch (_options.streamStyle) {
    case StreamStyle::multipartWithLength:
        type = "multipart/x-mixed-replace;boundary=frame-edge";
        break;
    case StreamStyle::multipartQuotedNoLength:
        type = "multipart/x-mixed-replace; boundary=\"quoted boundary\"";
        break;
    case StreamStyle::multipartUndeclared:
        type = "multipart/x-mixed-replace";
        break;
    case StreamStyle::bareJpegs:
        type = "image/jpeg";
        break;
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type +
                  "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
    // Listed so that dropConnections() can reach it.
    _streams.append(socket);
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [this, socket] { _sendPart(socket); });
    // Whole milliseconds, so 30 fps gives 33 ms. The minimum of 1 prevents a division by zero.
    timer->start(1000 / std::max(1, _options.fps));
    // Sends the first picture now instead of after one interval.
    _sendPart(socket);
}

void NetworkCameraServer::_sendPart(QTcpSocket* socket) {
    // A slow reader with more than 4 MiB waiting misses pictures instead of making the buffer
    // grow. Leaving before _picture() means a skipped send uses no frame number.
    if (_stalled || socket->bytesToWrite() > 4 * 1024 * 1024)
        return;
    const QByteArray jpeg = _picture();
    switch (_options.streamStyle) {
    case StreamStyle::multipartWithLength:
        socket->write("--frame-edge\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                      QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n");
        break;
    case StreamStyle::multipartQuotedNoLength:
        socket->write("--quoted boundary\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg + "\r\n");
        break;
    case StreamStyle::multipartUndeclared:
        socket->write("--x\r\n\r\n" + jpeg + "\r\n");
        break;
    case StreamStyle::bareJpegs:
        // With nothing between pictures, the client has to split them by the JPEG data itself.
        socket->write(jpeg);
        break;
    }
}

} // namespace ivro::devsim
