#pragma once

#include "core/encrypted/encrypted_control_client.h"
#include "core/encrypted/encrypted_wifi_settings.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace ivro {

struct EncryptedWifiPasswordTimings {
    // Waits between the connection attempts of an apply after a transient failure:
    // the scope refuses and cuts handshakes for a while after a previous session.
    std::array<std::chrono::milliseconds, 5> connectRetryWaits{
        std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(8), std::chrono::seconds(16),
        std::chrono::seconds(30)};
};

// Reads the encrypted scope's Wi-Fi settings over its control channel and sets a
// new Wi-Fi password. A probe that finds the factory password still in place keeps
// its connection open (the held session) for the apply that usually follows, since
// the scope may refuse a second connection made shortly after the first.
//
// Never fails: failures become an unreachable probe or an apply result carrying
// the error text. The password is never logged and never part of a result's text.
// UI thread only. Create with std::make_shared; every coroutine keeps the service
// alive while it runs. The public operations are virtual so that camera sources can
// be tested against a scripted service.
class EncryptedWifiPasswordService : public std::enable_shared_from_this<EncryptedWifiPasswordService> {
public:
    using ClientFactory = std::function<std::shared_ptr<EncryptedControlClient>(const QString& host)>;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    struct Options {
        // Makes the control client for a host; the default connects to port 4433.
        ClientFactory makeClient;
        EncryptedWifiPasswordTimings timings;
        // Spends a retry wait; the default sleeps on the event loop.
        Sleep sleep;
    };

    EncryptedWifiPasswordService() : EncryptedWifiPasswordService(Options{}) {}
    explicit EncryptedWifiPasswordService(Options options);
    virtual ~EncryptedWifiPasswordService();

    // Releases any held session, then connects once (no retry) and reads
    // WIFI_SSID, WIFI_PASSWORD and WIFI_PASSWORD_CHANGE. Reachable without settings
    // when none of the three could be read.
    virtual QCoro::Task<EncryptedWifiProbeResult> probe(QString host);
    // Validates the password against the scope's network name, sets and saves it
    // and asks the scope to restart. Uses the held session when there is one,
    // else connects with _connectWithRetry. The client is closed before it returns.
    virtual QCoro::Task<EncryptedWifiPasswordApplyResult> applyPassword(QString password, QString host);
    // Closes the held session, if any, and cuts a probe in flight short: its late
    // connection is closed instead of held.
    virtual QCoro::Task<> releaseHeldSession();

    bool hasHeldSession() const { return _held != nullptr; }

    // Up to six attempts of connect(); after a transient failure waits 2, 4, 8, 16
    // and 30 s before the next one, after any other failure gives up at once.
    // Throws the last attempt's failure.
    QCoro::Task<> _connectWithRetry(std::shared_ptr<EncryptedControlClient> client);
    // A TLS handshake failure, a refused connection, a time-out or another socket
    // error; for failures of other origins, their text decides.
    static bool _isTransientControlError(const std::exception_ptr& error);
    static QString _friendlyConnectError(const std::exception_ptr& error);
    // A scope's reply as a status line may show it after "netcfg_set failed: ":
    // "(no reply)" for none; the given passwords, the factory password and the
    // value of any member named like a password masked; control characters
    // blanked; cut to a line's length.
    static QString _replyForStatus(const std::optional<QString>& reply, const QStringList& secrets);
    // Every passphrase-long secret in the text replaced by as many asterisks.
    static QString _maskSecrets(QString text, const QStringList& secrets);

private:
    // The three settings; the current password, which the settings keep only
    // facts of, goes to `currentPassword` when asked for.
    static QCoro::Task<EncryptedWifiSettings> _readSettings(std::shared_ptr<EncryptedControlClient> client,
                                                            QString* currentPassword = nullptr);
    static QCoro::Task<> _close(std::shared_ptr<EncryptedControlClient> client);

    ClientFactory _makeClient;
    EncryptedWifiPasswordTimings _timings;
    Sleep _sleep;
    std::shared_ptr<EncryptedControlClient> _held;
    // The client of the probe in flight, so a release can cut it short.
    std::shared_ptr<EncryptedControlClient> _probing;
    // Bumped by every release: a probe that began before it must not hold on to
    // its connection.
    quint64 _releases = 0;
};

// Whether the scope at `host` answers now with `password` in place: its settings
// say the password was changed and what they tell of it (length, not the factory
// one) fits. Only a computer on the scope's network, joined with that password,
// gets the answer. Never fails.
QCoro::Task<bool> scopeAnswersWithPassword(std::shared_ptr<EncryptedWifiPasswordService> service,
                                           QString host, QString password);

} // namespace ivro
