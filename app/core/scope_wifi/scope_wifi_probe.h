#pragma once

#include "core/stream/encrypted_mjpeg_buffer.h"
#include "core/stream/scope_stream_address.h"
#include "core/stream/stream_types.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace ivro {

// Where each scope transport serves its motion-JPEG stream.
struct ScopeWifiConfig {
    static constexpr const char* defaultHost = ScopeStreamAddress::defaultHost;
    // http://HOST:8080/?action=stream
    static QUrl ivroScopeStreamUri(const QString& host);
    // https://HOST:8443/stream
    static QUrl encryptedStreamUri(const QString& host);
    // The trimmed host, or the scopes' own address when it is blank.
    static QString hostOrDefault(const QString& host);
};

// Tells which scope answers on an address: asks for a transport's stream and
// waits for the first JPEG start-of-image marker. Every failure is a plain "no".
// Stateless; each probe has its own HTTP client, closed on every path. UI thread.
class ScopeWifiProbe {
public:
    using UriBuilder = std::function<QUrl(const QString& host)>;

    ScopeWifiProbe(UriBuilder ivroScopeStreamUri = &ScopeWifiConfig::ivroScopeStreamUri,
                   UriBuilder encryptedStreamUri = &ScopeWifiConfig::encryptedStreamUri);

    // Plain HTTP, 3 s for each of connecting, the headers and the first JPEG.
    QCoro::Task<bool> probeLegacy(QString host) const;
    // HTTPS accepting the scope's own certificate on this request only; 5 s for
    // each step unless told otherwise.
    QCoro::Task<bool> probeEncrypted(QString host,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // One probe of `uri`: true when an HTTP 200 answer shows FF D8 within the
    // newest 64 KiB of its body before `timeout` has passed since its headers.
    static QCoro::Task<bool> probeUri(QUrl uri, bool acceptAnyCertificate, QString label,
                                      std::chrono::milliseconds timeout);

    // Bytes scanned for a first marker before the answer is no: a frame the
    // motion-JPEG cutter takes whole, and the part before it.
    static constexpr qint64 maxScannedBytes = 2 * EncryptedMjpegBuffer::kMaxFrameBytes;

private:
    UriBuilder _ivroScopeStreamUri;
    UriBuilder _encryptedStreamUri;
};

} // namespace ivro
