#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ivro {

// Secrets (a network camera's password) kept by the system's keyring, never in
// a settings file. Every call is asynchronous and never throws: a keyring that
// is missing or locked reads as "no secret" and refuses writes. UI thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Whether the keyring kept it.
    virtual QCoro::Task<bool> write(QString key, QString secret) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;

    // The system's keyring (Secret Service on Linux, the Credential Store on
    // Windows), under `service`.
    static std::shared_ptr<SecretStore> keyring(QString service);
};

} // namespace ivro
