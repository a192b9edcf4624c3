/*
 * Applies one set of rules to a camera's HTTP requests and puts their failures into words. A
 * client calls prepare() on the request, sends it, and hands the reply to watch() before returning
 * to the event loop, so that password and certificate signals find their handlers. A refused
 * certificate is kept in _untrusted, where requestFailure() looks first. Once headers are there,
 * answerProblem() judges status and content type instead.
 */
#include "core/netcam/network_camera_http_access.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>

namespace ivro {

// This base version keeps pins in memory, so they last as long as the object; a subclass can
// override all three methods to store them elsewhere.
std::optional<QByteArray> CertificatePins::pinFor(const QString& endpoint) const {
    const auto it = _pins.constFind(endpoint);
    if (it == _pins.constEnd())
        return std::nullopt;
    return *it;
}

void CertificatePins::pin(const QString& endpoint, const QByteArray& sha256) {
    _pins.insert(endpoint, sha256);
}

void CertificatePins::forget(const QString& endpoint) {
    _pins.remove(endpoint);
}

QString UntrustedCertificate::fingerprintText() const {
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

// A null store is replaced by an empty in-memory one, so _pins can be dereferenced everywhere
// without a check.
NetworkCameraHttpAccess::NetworkCameraHttpAccess(NetworkCameraAddress address,
                                                 std::shared_ptr<CertificatePins> pins)
    : _address(std::move(address)), _pins(pins ? std::move(pins) : std::make_shared<CertificatePins>()) {}

QUrl NetworkCameraHttpAccess::requestUrl() const {
    return _address.url.adjusted(QUrl::RemoveUserInfo);
}

void NetworkCameraHttpAccess::prepare(QNetworkRequest& request) const {
    request.setUrl(requestUrl());
    // A camera may move its stream elsewhere, but never from TLS to plain text.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
}

void NetworkCameraHttpAccess::watch(QNetworkAccessManager& http, QNetworkReply& reply) {
    // Cleared for the new reply, or requestFailure() would blame an earlier attempt's certificate
    // for an unrelated error.
    _untrusted.reset();
    QPointer<QNetworkReply> watched = &reply;
    // The signal belongs to the manager and fires for any of its replies, hence the comparison
    // with the watched one. With the reply as context, the connection goes away together with it.
    connect(&http, &QNetworkAccessManager::authenticationRequired, &reply,
            [this, watched](QNetworkReply* asking, QAuthenticator* authenticator) {
                if (asking != watched || _address.userName.isEmpty() || _answered.contains(asking))
                    return; // unanswered: the reply ends with the camera's 401
                _answered.append(asking);
                authenticator->setUser(_address.userName);
                authenticator->setPassword(_address.password);
            });
    // Entries are bare pointers. One left behind could equal the address of a later reply, whose
    // first password question would then go unanswered.
    connect(&reply, &QObject::destroyed, this, [this, raw = &reply] { _answered.removeAll(raw); });
    connect(&reply, &QNetworkReply::sslErrors, this, [this, watched](const QList<QSslError>& errors) {
        if (!watched || errors.isEmpty())
            return;
        // Some errors carry no certificate of their own; the one the peer presented stands in.
        const QSslCertificate certificate = errors.first().certificate().isNull()
                                                ? watched->sslConfiguration().peerCertificate()
                                                : errors.first().certificate();
        const QByteArray sha256 = certificate.digest(QCryptographicHash::Sha256);
        const QString endpoint = _address.endpointKey();
        // An endpoint without a pin yields nullopt, which never equals a digest. ignoreSslErrors()
        // has to be called while sslErrors is being delivered; when it is not, Qt ends the reply
        // with an error and the record below explains why.
        if (!certificate.isNull() && _pins->pinFor(endpoint) == sha256) {
            // Only the problems of the pinned certificate itself are forgiven.
            watched->ignoreSslErrors(errors);
            return;
        }
        _untrusted = UntrustedCertificate{endpoint, sha256, errors.first().errorString()};
    });
}

QString NetworkCameraHttpAccess::answerProblem(QNetworkReply& reply, bool* singlePicture) const {
    if (singlePicture)
        *singlePicture = false;
    const int code = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (code) {
    case 200:
        break;
    case 401:
        return _address.userName.isEmpty()
                   ? QStringLiteral("the camera asks for a user name and password (HTTP 401)")
                   : QStringLiteral("the camera refused the user name or password (HTTP 401)");
    case 403:
        return QStringLiteral("the camera refused access (HTTP 403)");
    case 404:
        return QStringLiteral("nothing at that address (HTTP 404)");
    default:
        return QStringLiteral("the camera answered HTTP %1").arg(code);
    }
    const QByteArray type =
        reply.header(QNetworkRequest::ContentTypeHeader).toByteArray().trimmed().toLower();
    if (type.startsWith("multipart/"))
        return {};
    // A single picture is not reported as a problem: the text stays empty and just the flag tells.
    // For image/jpeg with a Content-Length of 48213 the flag becomes true, so a caller that cannot
    // use snapshots must test it.
    if (type.startsWith("image/jpeg") || type.startsWith("image/jpg")) {
        // One picture with a known length is a snapshot address; without a
        // length the server may be sending JPEGs one after the other.
        if (singlePicture && reply.header(QNetworkRequest::ContentLengthHeader).isValid())
            *singlePicture = true;
        return {};
    }
    // Servers of bare concatenated JPEGs often say nothing or "octet-stream".
    if (type.isEmpty() || type.startsWith("application/octet-stream"))
        return {};
    // Shortened for a status line: "text/html; charset=utf-8" is shown as "text/html", and a long
    // type is cut to 60 bytes.
    const QString shown = QString::fromLatin1(type.left(60)).section(QLatin1Char(';'), 0, 0);
    return QStringLiteral("the address sends %1, not motion-JPEG").arg(shown);
}

QString NetworkCameraHttpAccess::requestFailure(QNetworkReply& reply) const {
    if (_untrusted)
        return QStringLiteral("the certificate of %1 is not trusted — %2")
            .arg(_untrusted->endpoint, _untrusted->problem);
    return reply.errorString();
}

} // namespace ivro
