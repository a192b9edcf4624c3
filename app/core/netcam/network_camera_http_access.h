#pragma once

#include "core/netcam/network_camera_address.h"
#include "core/stream/stream_types.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace ivro {

// The connection states of a network camera's clients and sources: the stream
// layer's own (only streaming means live; leaving it is a stream loss).
using NetworkCameraState = EncryptedConnectionState;

// Certificates the user chose to trust, each for one host:port, by the SHA-256
// of the certificate. A pin trusts that one certificate at that one address; any
// other certificate there is checked as usual. UI thread.
class CertificatePins {
public:
    virtual ~CertificatePins() = default;
    virtual std::optional<QByteArray> pinFor(const QString& endpoint) const;
    virtual void pin(const QString& endpoint, const QByteArray& sha256);
    // The user takes the trust back: that certificate is checked as usual again.
    virtual void forget(const QString& endpoint);

private:
    QHash<QString, QByteArray> _pins;
};

// A certificate that failed the usual checks, as the user is asked about it.
struct UntrustedCertificate {
    QString endpoint;
    QByteArray sha256;
    // What the checks said, e.g. "The certificate is self-signed, and untrusted".
    QString problem;
    // AB:CD:… as a browser shows it.
    QString fingerprintText() const;
};

struct NetworkCameraTimings {
    // Connecting, TLS and the response headers, together.
    std::chrono::milliseconds connectTimeout{10000};
    // No byte at all for this long ends the connection.
    std::chrono::milliseconds idleTimeout{10000};
    // No complete picture for this long after the headers or the last picture.
    std::chrono::milliseconds frameWatchdog{10000};
    std::chrono::milliseconds reconnectDelay{3000};
    std::chrono::milliseconds statsInterval{1000};
    std::chrono::milliseconds displayInterval{33};
};

// What the two HTTP clients of a network camera share: the request as it is
// sent (no user information in the URL, redirects followed unless they lead
// from https to http), the answer to a password question, the check of the
// certificate against the pins, and the texts of failed answers.
//
// UI thread. One per client; it outlives the replies it watches.
class NetworkCameraHttpAccess : public QObject {
    Q_OBJECT
public:
    NetworkCameraHttpAccess(NetworkCameraAddress address, std::shared_ptr<CertificatePins> pins);

    const NetworkCameraAddress& address() const { return _address; }
    // The URL requests go to: the address without user information.
    QUrl requestUrl() const;
    void prepare(QNetworkRequest& request) const;
    // Answers the manager's password question for this reply once (Basic and
    // Digest alike); a second question means the camera refused the password.
    // Checks the reply's certificate problems against the pins.
    void watch(QNetworkAccessManager& http, QNetworkReply& reply);

    // Why an answer with headers is no picture stream, or empty. `singlePicture`
    // is set when the answer is one JPEG (a snapshot address).
    QString answerProblem(QNetworkReply& reply, bool* singlePicture = nullptr) const;
    // Why a request ended before its headers.
    QString requestFailure(QNetworkReply& reply) const;

    // The certificate the last failed connection refused, if that was why.
    const std::optional<UntrustedCertificate>& untrustedCertificate() const { return _untrusted; }
    void forgetUntrustedCertificate() { _untrusted.reset(); }
    CertificatePins& pins() const { return *_pins; }

private:
    NetworkCameraAddress _address;
    std::shared_ptr<CertificatePins> _pins;
    std::optional<UntrustedCertificate> _untrusted;
    // Replies whose password question was answered already.
    QList<const QNetworkReply*> _answered;
};

} // namespace ivro
