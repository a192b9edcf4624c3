/*
 * Keeps text secrets through QtKeychain: each call sets up a new job, lets a shared runner start
 * it and wait up to ten seconds, then takes the outcome from the job and schedules its deletion.
 */
#include "core/platform/secret_store.h"

#include "core/support/await_signal.h"

#include <qt6keychain/keychain.h>

namespace ivro {

namespace {

class KeyringSecretStore final : public SecretStore {
public:
    explicit KeyringSecretStore(QString service) : _service(std::move(service)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto* job = new QKeychain::ReadPasswordJob(_service);
        job->setKey(key);
        const bool ok = co_await _run(job);
        std::optional<QString> secret;
        // A timeout, an absent entry and a keyring error all end as nullopt.
        if (ok && job->error() == QKeychain::NoError)
            secret = job->textData();
        job->deleteLater();
        co_return secret;
    }

    QCoro::Task<bool> write(QString key, QString secret) override {
        auto* job = new QKeychain::WritePasswordJob(_service);
        job->setKey(key);
        job->setTextData(secret);
        const bool ok = co_await _run(job);
        const bool kept = ok && job->error() == QKeychain::NoError;
        job->deleteLater();
        co_return kept;
    }

    QCoro::Task<> remove(QString key) override {
        auto* job = new QKeychain::DeletePasswordJob(_service);
        job->setKey(key);
        co_await _run(job);
        job->deleteLater();
    }

private:
    // A keyring that never answers (a locked session) is given up after a while.
    static QCoro::Task<bool> _run(QKeychain::Job* job) {
        // A job deletes itself after finishing by default, but the callers still read error() and
        // textData() after the wait.
        job->setAutoDelete(false);
        job->start();
        const auto finished = co_await awaitSignal(job, &QKeychain::Job::finished, std::chrono::seconds(10));
        // True even when the job finished with an error, so read and write check error() as well.
        co_return finished.has_value();
    }

    QString _service;
};

} // namespace

std::shared_ptr<SecretStore> SecretStore::keyring(QString service) {
    return std::make_shared<KeyringSecretStore>(std::move(service));
}

} // namespace ivro
