#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

namespace ivro::devsim {

// The certificate and key a simulated TLS device presents. Self-signed, made on
// this machine: nothing secret lives in the repository.
struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// A fresh self-signed identity (EC P-256, valid ten years) for `commonName`.
// None, with `error` set, when the TLS library fails.
std::optional<TlsIdentity> makeSelfSignedIdentity(const QString& commonName, QString* error);

// The identity stored in `folder` ("<baseName>-cert.pem", "<baseName>-key.pem"),
// made and stored there at first use. The folder is created if missing; the key
// file is readable by its owner only.
std::optional<TlsIdentity> loadOrCreateTlsIdentity(const QString& folder, const QString& baseName,
                                                   const QString& commonName, QString* error);

// Where the simulator keeps its identities unless told otherwise: the user's
// application-data folder ("…/ivro_devsim").
QString defaultTlsIdentityFolder();

} // namespace ivro::devsim
