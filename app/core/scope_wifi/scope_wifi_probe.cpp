#include "core/scope_wifi/scope_wifi_probe.h"

#include "core/support/waker.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>

#include <memory>

namespace ivro {

namespace {

Q_LOGGING_CATEGORY(lcProbe, "ivro.scope.probe", QtWarningMsg)

// The start-of-image marker in `chunk`, or across its start when the chunk
// before it ended in 0xFF.
bool hasSoi(const QByteArray& chunk, bool afterFF) {
    return (afterFF && chunk.startsWith('\xD8')) || chunk.contains("\xFF\xD8");
}

} // namespace

QUrl ScopeWifiConfig::ivroScopeStreamUri(const QString& host) {
    return ScopeStreamAddress::legacy(host);
}

QUrl ScopeWifiConfig::encryptedStreamUri(const QString& host) {
    return ScopeStreamAddress::encrypted(host);
}

QString ScopeWifiConfig::hostOrDefault(const QString& host) {
    const QString trimmed = host.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(defaultHost) : trimmed;
}

ScopeWifiProbe::ScopeWifiProbe(UriBuilder ivroScopeStreamUri, UriBuilder encryptedStreamUri)
    : _ivroScopeStreamUri(std::move(ivroScopeStreamUri)), _encryptedStreamUri(std::move(encryptedStreamUri)) {
}

QCoro::Task<bool> ScopeWifiProbe::probeLegacy(QString host) const {
    const QUrl uri = _ivroScopeStreamUri(ScopeWifiConfig::hostOrDefault(host));
    co_return co_await probeUri(uri, false, QStringLiteral("ivroScope"), std::chrono::seconds(3));
}

QCoro::Task<bool> ScopeWifiProbe::probeEncrypted(QString host, std::chrono::milliseconds timeout) const {
    const QUrl uri = _encryptedStreamUri(ScopeWifiConfig::hostOrDefault(host));
    co_return co_await probeUri(uri, true, QStringLiteral("encrypted"), timeout);
}

QCoro::Task<bool> ScopeWifiProbe::probeUri(QUrl uri, bool acceptAnyCertificate, QString label,
                                           std::chrono::milliseconds timeout) {
    qCDebug(lcProbe).noquote() << "Probe GET" << uri.toString();
    // The client goes with the probe, taking any open connection with it.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> http(
        new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); });
    QNetworkRequest request(uri);
    request.setRawHeader("accept", "*/*");
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (acceptAnyCertificate) {
        // The scope presents its own certificate: accepted for this request only.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(ssl);
    }
    QPointer<QNetworkReply> reply = http->get(request);
    const auto finish = [&](bool answer, const QString& why) {
        if (!why.isEmpty())
            qCDebug(lcProbe).noquote() << "Probe" << label + ":" << why;
        if (reply) {
            reply->disconnect();
            if (!reply->isFinished() && reply->isOpen())
                reply->abort();
            reply->deleteLater();
        }
        return answer;
    };

    // Connecting and sending, then the headers: each may take the time-out.
    {
        Waker waker;
        waker.watch(reply.data(), &QNetworkReply::metaDataChanged);
        waker.watch(reply.data(), &QNetworkReply::finished);
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished())
            co_await awaitSignal(&waker, &Waker::woken, 2 * timeout);
    }
    if (!reply)
        co_return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        co_return finish(false, "failed: " + (reply->isFinished() ? reply->errorString()
                                                                  : QStringLiteral("no answer in time")));
    }
    qCDebug(lcProbe).noquote() << "Probe" << label + ": HTTP" << status.toInt();
    if (status.toInt() != 200) {
        // Its error is on its way: closing (not aborting) lets it land, and the
        // client's end shuts the connection.
        reply->close();
        co_return finish(false, {});
    }

    // The first JPEG within the time-out, counted from the headers. Every chunk
    // is scanned whole as it comes (however large), and only whether it ended in
    // 0xFF is kept. Past the largest frame the stream cutter takes without a
    // marker, no frame of this stream could ever be shown: that is an answer too.
    bool afterFF = false;
    qint64 scanned = 0;
    bool found = false;
    bool tooLong = false;
    const auto take = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        found = found || hasSoi(chunk, afterFF);
        afterFF = chunk.endsWith('\xFF');
        scanned += chunk.size();
        tooLong = !found && scanned > maxScannedBytes;
    };
    {
        Waker waker;
        waker.watch(reply.data(), &QNetworkReply::readyRead);
        waker.watch(reply.data(), &QNetworkReply::finished);
        // Takes what came first, so the last bytes of a body that just ended count.
        co_await waitUntil(waker, timeout, [&] {
            if (reply)
                take();
            return found || tooLong || !reply || reply->isFinished();
        });
    }
    co_return finish(found, found ? QStringLiteral("JPEG SOI") : QStringLiteral("no JPEG SOI"));
}

} // namespace ivro
