#pragma once

// What the simulator's tests use to look at it from the outside: a plain-socket
// motion-JPEG reader, a strict JPEG decoder and a control-port client.

#include "testlib/test_support.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QTcpSocket>

#include <turbojpeg.h>

#include <optional>

namespace ivro::test {

// Decodes with TurboJPEG to 8-bit grey; none when TurboJPEG reports any problem,
// warnings included.
inline std::optional<QImage> decodeJpegGrey(const QByteArray& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    std::optional<QImage> out;
    if (tjDecompressHeader3(handle, data, (unsigned long)jpeg.size(), &width, &height, &subsampling,
                            &colourspace) == 0) {
        QImage image(width, height, QImage::Format_Grayscale8);
        if (tjDecompress2(handle, data, (unsigned long)jpeg.size(), image.bits(), width,
                          int(image.bytesPerLine()), height, TJPF_GRAY, 0) == 0)
            out = image;
    }
    tjDestroy(handle);
    return out;
}

struct MjpegPart {
    QByteArray contentType;
    qsizetype contentLength = -1;
    QByteArray body;
    QByteArray before; // bytes between the previous part and this part's boundary line
    qint64 headerAtMs = 0;
    qint64 completeAtMs = 0;
};

// Reads an HTTP motion-JPEG answer from a plain socket and checks its framing as
// it goes: the status line, the headers, then parts that each start with the
// boundary line, carry Content-Type and Content-Length, and end with CRLF.
class MjpegReader {
public:
    MjpegReader() {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            _buffer += socket.readAll();
            _parse();
        });
        _clock.start();
    }

    bool open(quint16 port, const QByteArray& request = "GET /?action=stream HTTP/1.1") {
        if (!test::runTask(connectSocket(&socket, "127.0.0.1", port, std::chrono::seconds(5))))
            return false;
        socket.write(request + "\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n");
        return true;
    }
    bool waitHead(int ms = 5000) {
        return QTest::qWaitFor([&] { return status != 0 || !error.isEmpty(); }, ms) && error.isEmpty();
    }
    bool waitParts(qsizetype count, int ms = 5000) {
        return QTest::qWaitFor([&] { return parts.size() >= count || !error.isEmpty(); }, ms) &&
               parts.size() >= count;
    }
    bool waitClosed(int ms = 5000) {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    qint64 nowMs() const { return _clock.elapsed(); }
    // Bytes received after the head that do not yet form a part.
    qsizetype pendingBytes() const { return _buffer.size(); }

    QTcpSocket socket;
    int status = 0;
    QByteArray statusLine;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;                       // whole body of a non-multipart answer
    QByteArray boundary;
    QList<MjpegPart> parts;
    QString error; // the first framing fault seen

private:
    static QHash<QByteArray, QByteArray> parseHeaders(const QByteArray& block) {
        QHash<QByteArray, QByteArray> out;
        for (const QByteArray& line : block.split('\n')) {
            const auto colon = line.indexOf(':');
            if (colon > 0)
                out.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        return out;
    }

    void _parse() {
        if (!error.isEmpty())
            return;
        if (status == 0) {
            const auto end = _buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = _buffer.left(end);
            _buffer.remove(0, end + 4);
            statusLine = head.left(head.indexOf("\r\n"));
            const auto words = statusLine.split(' ');
            status = words.size() >= 2 && words[0] == "HTTP/1.1" ? words[1].toInt() : -1;
            headers = parseHeaders(head.mid(statusLine.size()));
            const QByteArray type = headers.value("content-type");
            const auto at = type.indexOf("boundary=");
            if (type.startsWith("multipart/x-mixed-replace") && at > 0)
                boundary = type.mid(at + 9);
        }
        if (boundary.isEmpty()) {
            body += std::exchange(_buffer, {});
            return;
        }
        while (_parsePart()) {
        }
    }

    // One part from the buffer; false when more bytes are needed.
    bool _parsePart() {
        const QByteArray boundaryLine = "--" + boundary + "\r\n";
        if (!_current) {
            const auto at = _buffer.indexOf(boundaryLine);
            const auto headEnd = at < 0 ? -1 : _buffer.indexOf("\r\n\r\n", at);
            if (headEnd < 0)
                return false;
            MjpegPart part;
            part.before = _buffer.left(at);
            const auto h =
                parseHeaders(_buffer.mid(at + boundaryLine.size(), headEnd - at - boundaryLine.size()));
            part.contentType = h.value("content-type");
            bool ok = false;
            part.contentLength = h.value("content-length").toLongLong(&ok);
            if (!ok || part.contentLength < 0) {
                error = "part without a valid Content-Length";
                return false;
            }
            part.headerAtMs = _clock.elapsed();
            _buffer.remove(0, headEnd + 4);
            _current = part;
        }
        if (_buffer.size() < _current->contentLength + 2)
            return false;
        _current->body = _buffer.left(_current->contentLength);
        if (_buffer.mid(_current->contentLength, 2) != "\r\n") {
            error = "part body not followed by CRLF";
            return false;
        }
        _buffer.remove(0, _current->contentLength + 2);
        _current->completeAtMs = _clock.elapsed();
        parts << *std::exchange(_current, std::nullopt);
        return true;
    }

    QByteArray _buffer;
    std::optional<MjpegPart> _current;
    QElapsedTimer _clock;
};

// One control connection: a line out, a line back.
class ControlClient {
public:
    bool open(quint16 port) {
        return test::runTask(connectSocket(&socket, "127.0.0.1", port, std::chrono::seconds(5)));
    }
    QString send(const QString& line) {
        socket.write(line.toUtf8() + '\n');
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, 5000))
            return QStringLiteral("<no reply>");
        return QString::fromUtf8(socket.readLine()).trimmed();
    }
    QTcpSocket socket;
};

// The value of one key of a "counters" reply, or -1.
inline qint64 counterValue(const QString& reply, const QString& key) {
    for (const QString& pair : reply.split(' ')) {
        if (pair.startsWith(key + '='))
            return pair.mid(key.size() + 1).toLongLong();
    }
    return -1;
}

} // namespace ivro::test
