#pragma once

#include "tls_identity.h"

#include <QHostAddress>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

namespace ivro::devsim {

// An HTTP(S) camera of the kinds found on networks, with the odd behaviours the
// well-known servers do not show: any multipart boundary (quoted or not, or none
// declared), parts with or without a length, bare JPEGs one after the other, a
// snapshot address, Basic or Digest passwords, a redirect and a stall.
//
//   /stream    motion-JPEG as `streamStyle` says
//   /snapshot  one JPEG per request
//   /moved     302 to /stream
//   /page      an HTML page (not a video)
class NetworkCameraServer : public QObject {
    Q_OBJECT
public:
    enum class StreamStyle {
        // multipart/x-mixed-replace;boundary=…, each part with Content-Length.
        multipartWithLength,
        // The same without Content-Length, boundary quoted.
        multipartQuotedNoLength,
        // multipart/x-mixed-replace with no boundary declared at all.
        multipartUndeclared,
        // image/jpeg, JPEGs back to back until the connection closes.
        bareJpegs,
    };
    enum class Auth { none, basic, digest };

    struct Options {
        StreamStyle streamStyle = StreamStyle::multipartWithLength;
        Auth auth = Auth::none;
        QString user = QStringLiteral("viewer");
        QString password = QStringLiteral("s3cret pass");
        int width = 320;
        int height = 240;
        int fps = 25;
        // Present this identity over TLS instead of plain HTTP.
        std::optional<TlsIdentity> tls;
        // Served at /video.ts as video/mp2t, 4 KiB every 20 ms (an MPEG-TS file's bytes).
        QByteArray video;
    };

    explicit NetworkCameraServer(Options options, QObject* parent = nullptr);
    ~NetworkCameraServer() override;

    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    QString errorString() const;
    quint16 port() const;
    // Streams stop sending pictures (connections stay open) until resumed.
    void setStalled(bool stalled) { _stalled = stalled; }
    // Closes every connection open now.
    void dropConnections();
    // The size of the pictures sent from now on.
    void setPictureSize(int width, int height);
    // How streams opened from now on frame their pictures, and the password asked.
    void setStreamStyle(StreamStyle style) { _options.streamStyle = style; }
    void setAuth(Auth auth) { _options.auth = auth; }
    const Options& options() const { return _options; }

    int requests() const { return _requests; }
    int authorizedRequests() const { return _authorizedCount; }
    QList<QByteArray> requestHeads() const { return _heads; }

private:
    void _onConnection(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, const QByteArray& head);
    bool _isAuthorized(const QByteArray& head) const;
    void _refuse(QTcpSocket* socket);
    void _startStream(QTcpSocket* socket);
    void _sendPart(QTcpSocket* socket);
    QByteArray _picture();

    Options _options;
    std::unique_ptr<QTcpServer> _server;
    std::unique_ptr<class FramePattern> _pattern;
    QList<QPointer<QTcpSocket>> _streams;
    bool _stalled = false;
    int _requests = 0;
    int _authorizedCount = 0;
    quint64 _frameNumber = 0;
    QByteArray _nonce;
    QList<QByteArray> _heads;
};

} // namespace ivro::devsim
