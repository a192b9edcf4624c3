#pragma once

#include "core/netcam/av_byte_feed.h"
#include "core/netcam/network_camera_address.h"
#include "core/netcam/network_camera_http_access.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace ivro {

// What an http(s) camera address sends, told by its answer's Content-Type and,
// where that says nothing useful (application/octet-stream, none), by its
// first bytes.
enum class NetworkCameraContent {
    // Motion-JPEG, single pictures or bare JPEGs: our own HTTP clients.
    pictures,
    // A video container (MPEG-TS, MP4, Matroska, FLV …): read through FFmpeg.
    video,
    // No answer to tell by (refused, timed out, an error status).
    unknown,
};

struct NetworkCameraProbeResult {
    NetworkCameraContent content = NetworkCameraContent::unknown;
    // Where the answer came from after the redirects our rules allow, without
    // user information.
    QUrl url;
    // The certificate was accepted only because the user pinned it.
    bool pinnedCertificate = false;
    // Why the content is unknown, in the words of the HTTP clients' statuses.
    QString problem;
};

// Which of the two a content type (and, for an unhelpful one, the first bytes
// of the body) means. `prefix` may be short or empty.
NetworkCameraContent networkCameraContentOf(const QByteArray& contentType, const QByteArray& prefix);

// An http(s) camera address asked with the HTTP clients' rules (password,
// redirects, certificates and pins), whose answer, when it is a video
// container, is kept open and its bytes handed to FFmpeg through a feed. FFmpeg's
// own HTTP is never used: it checks no certificate unless told, cannot check a
// pin, and follows redirects from https to http.
//
// UI thread; held by std::shared_ptr (makeShared).
class NetworkHttpVideoInput : public QObject, public std::enable_shared_from_this<NetworkHttpVideoInput> {
    Q_OBJECT
public:
    NetworkHttpVideoInput(NetworkCameraAddress address, std::shared_ptr<CertificatePins> pins);
    ~NetworkHttpVideoInput() override;

    // Asks the address again (letting any answer before go) and reads its
    // answer up to the first bytes of the body; completes within `timeout`.
    // When it is video, the answer stays open and feeds feed().
    QCoro::Task<NetworkCameraProbeResult> open(std::chrono::milliseconds timeout);
    // The open answer's bytes, once: null when none is open or it was taken
    // (a reader that ended with it needs a new answer).
    std::shared_ptr<AvByteFeed> takeFreshFeed() { return std::exchange(_freshFeed, nullptr); }
    // Lets the answer go; its feed ends with `reason`.
    void close(const QString& reason = {});

    const NetworkCameraAddress& address() const { return _access->address(); }

private:
    void _pump();

    NetworkCameraHttpAccess* _access;
    QNetworkAccessManager* _http;
    QPointer<QNetworkReply> _reply;
    std::shared_ptr<AvByteFeed> _feed;
    std::shared_ptr<AvByteFeed> _freshFeed;
};

// A network camera as the user chose it on the Network page.
struct NetworkCameraChoice {
    NetworkCameraAddress address;
    // An http(s) address whose answer is video: the connection that asked, its
    // answer still open (some servers serve one client only).
    std::shared_ptr<NetworkHttpVideoInput> httpInput;
    // How often a snapshot address is asked.
    std::chrono::milliseconds snapshotInterval{500};
    // RTSP over UDP instead of TCP.
    bool rtspOverUdp = false;
};

// Asks an http(s) address what it sends; video makes it httpVideo, read through
// `httpInput`. Anything else, and any failure, leaves it to the picture clients,
// which say what went wrong and retry. Completes within `timeout`.
QCoro::Task<NetworkCameraChoice> resolveNetworkCamera(NetworkCameraChoice choice,
                                                      std::shared_ptr<CertificatePins> pins,
                                                      std::chrono::milliseconds timeout);

} // namespace ivro
