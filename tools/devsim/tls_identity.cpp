/*
 * Makes a self-signed TLS identity with OpenSSL and hands it to Qt as PEM text, the form both
 * libraries read. Loading tries the stored pair first and falls back to making and storing a new
 * one. Failures come back as an empty result, with the reason in the caller's error string.
 */
#include "tls_identity.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace ivro::devsim {

namespace {

// The free function is a template argument, so the owning pointers need no stored deleter and
// release their object on each early return.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// The BIO keeps ownership of its buffer, so the bytes are copied out before it is freed.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so ours is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    return ok;
}

std::optional<TlsIdentity> fromPem(const QByteArray& certPem, const QByteArray& keyPem) {
    // The key is read as an EC key; PEM text of another key type gives a null key and so no
    // identity.
    TlsIdentity identity{QSslCertificate(certPem, QSsl::Pem), QSslKey(keyPem, QSsl::Ec, QSsl::Pem)};
    if (identity.certificate.isNull() || identity.key.isNull())
        return std::nullopt;
    return identity;
}

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before any byte is written, so the private key is never on disk with wider permissions.
    file.setPermissions(permissions);
    file.write(bytes);
    // The target is replaced only here; commit() also fails if the write before it failed, and the
    // old file then stays.
    return file.commit();
}

} // namespace

std::optional<TlsIdentity> makeSelfSignedIdentity(const QString& commonName, QString* error) {
    const auto fail = [error](const char* what) -> std::optional<TlsIdentity> {
        *error = QStringLiteral("cannot make a TLS certificate: %1").arg(QLatin1String(what));
        return std::nullopt;
    };
    PKey key(EVP_EC_gen("P-256"));
    if (!key)
        return fail("key generation failed");
    Cert cert(X509_new());
    if (!cert)
        return fail("out of memory");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return fail("no random bytes");
    // Clearing the top bit, for example 0xFF to 0x7F, keeps the encoded serial within 16 bytes;
    // otherwise DER puts a zero byte in front to keep it positive.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // Writes into the serial the certificate already owns, so the returned pointer must not be
    // freed.
    ASN1_INTEGER* asn1Serial = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    if (!asn1Serial)
        return fail("serial number");
    // Starting an hour back lets a viewer whose clock runs slightly slow accept the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:192.168.5.1,DNS:localhost"))
        return fail("certificate extensions");
    // The signature covers the fields set above, so any new field or extension has to be added
    // before this step.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return fail("signing failed");

    Bio certBio(BIO_new(BIO_s_mem()));
    Bio keyBio(BIO_new(BIO_s_mem()));
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fail("PEM encoding failed");
    auto identity = fromPem(bioBytes(certBio.get()), bioBytes(keyBio.get()));
    if (!identity)
        return fail("Qt cannot read the certificate it was given");
    return identity;
}

std::optional<TlsIdentity> loadOrCreateTlsIdentity(const QString& folder, const QString& baseName,
                                                   const QString& commonName, QString* error) {
    const QDir dir(folder);
    const QString certPath = dir.filePath(baseName + QStringLiteral("-cert.pem"));
    const QString keyPath = dir.filePath(baseName + QStringLiteral("-key.pem"));
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        if (auto identity = fromPem(certFile.readAll(), keyFile.readAll()))
            return identity;
        // Unreadable or damaged: make a new pair in their place.
    }
    auto identity = makeSelfSignedIdentity(commonName, error);
    if (!identity)
        return std::nullopt;
    // The key goes first, and a failure skips the remaining steps. An identity that could not be
    // stored is not returned.
    if (!QDir().mkpath(folder) ||
        !writeFile(keyPath, identity->key.toPem(), QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !writeFile(certPath, identity->certificate.toPem(),
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther)) {
        *error = QStringLiteral("cannot store the TLS certificate in %1").arg(folder);
        return std::nullopt;
    }
    return identity;
}

QString defaultTlsIdentityFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("ivro_devsim"));
}

} // namespace ivro::devsim
