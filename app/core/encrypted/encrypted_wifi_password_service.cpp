#include "core/encrypted/encrypted_wifi_password_service.h"

#include "core/encrypted/encrypted_pkt.h"
#include "core/encrypted/encrypted_tls.h"
#include "core/encrypted/wifi_password_rule.h"
#include "core/support/errors.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

#include <QCoro/QCoroTimer>
#include <QRegularExpression>

namespace ivro {

namespace {

// The text helper works on the exception being handled, so the stored one is rethrown to make it
// current. Null is answered first, since rethrowing a null pointer is undefined.
QString exceptionText(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return currentExceptionText();
    }
}

std::shared_ptr<EncryptedControlClient> defaultClient(const QString& host) {
    return makeShared<EncryptedControlClient>(host);
}

QCoro::Task<> sleepOnEventLoop(std::chrono::milliseconds wait) {
    co_await QCoro::sleepFor(wait);
}

} // namespace

// An empty function in the options tests as false and selects the default.
EncryptedWifiPasswordService::EncryptedWifiPasswordService(Options options)
    : _makeClient(options.makeClient ? std::move(options.makeClient) : ClientFactory(defaultClient)),
      _timings(options.timings), _sleep(options.sleep ? std::move(options.sleep) : Sleep(sleepOnEventLoop)) {}

EncryptedWifiPasswordService::~EncryptedWifiPasswordService() {
    // Last owner gone with a session still open: close it without waiting.
    for (auto& client : {std::exchange(_held, nullptr), std::exchange(_probing, nullptr)}) {
        // A destructor cannot co_await, so the closing is handed to spawn.
        if (client)
            spawn(client->dispose(), "control session close");
    }
}

// Null is accepted, so callers need not check. The client is taken by value, which keeps it alive
// in the coroutine until dispose() has finished.
QCoro::Task<> EncryptedWifiPasswordService::_close(std::shared_ptr<EncryptedControlClient> client) {
    if (client)
        co_await client->dispose();
}

// The reads run one after another on the same connection. A setting without an answer stays empty,
// while an exception from any read ends the whole read and reaches the caller.
QCoro::Task<EncryptedWifiSettings>
EncryptedWifiPasswordService::_readSettings(std::shared_ptr<EncryptedControlClient> client,
                                            QString* currentPassword) {
    EncryptedWifiSettings settings;
    settings.ssid = co_await client->readSetting(QStringLiteral("WIFI_SSID"));
    const std::optional<QString> password = co_await client->readSetting(QStringLiteral("WIFI_PASSWORD"));
    // Only the length and the factory flag are kept here; the plain text stays in the local
    // variable for the masking below.
    settings.password = password;
    settings.passwordChange = co_await client->readSetting(QStringLiteral("WIFI_PASSWORD_CHANGE"));
    // The other two end up in status lines: never with the password in them.
    if (password) {
        if (settings.ssid)
            settings.ssid = _maskSecrets(*settings.ssid, {*password});
        if (settings.passwordChange)
            settings.passwordChange = _maskSecrets(*settings.passwordChange, {*password});
        // Left untouched when no password was read. applyPassword then passes an empty secret,
        // which _maskSecrets skips as too short.
        if (currentPassword)
            *currentPassword = *password;
    }
    co_return settings;
}

QString EncryptedWifiPasswordService::_maskSecrets(QString text, const QStringList& secrets) {
    // Shorter than any Wi-Fi passphrase: masking it would blank out ordinary words.
    constexpr qsizetype shortest = 8;
    for (const QString& secret : secrets) {
        // The mask is as long as the secret: "key=abcd1234" with the secret "abcd1234" becomes
        // "key=********".
        if (secret.size() >= shortest)
            text.replace(secret, QString(secret.size(), QLatin1Char('*')));
    }
    return text;
}

QString EncryptedWifiPasswordService::_replyForStatus(const std::optional<QString>& reply,
                                                      const QStringList& secrets) {
    if (!reply)
        return QStringLiteral("(no reply)");
    // What a scope answers is shown only after this: known passwords masked, the
    // value of any member whose name says PASSWORD masked, no control characters,
    // and no more than a status line holds.
    constexpr qsizetype longest = 160;
    // Blanked first, so no secret can appear by blanking what split it.
    QString blanked = *reply;
    for (QChar& c : blanked) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    QString text = _maskSecrets(blanked, secrets + QStringList{QLatin1String(kEncryptedFactoryWifiPassword)});
    // Group 2 is the value between its quotes. This pass also catches what _maskSecrets lets
    // through, such as a value under eight characters or a password unknown to the caller.
    static const QRegularExpression passwordMember(
        QStringLiteral("(\"[^\"]*PASSWORD[^\"]*\"\\s*:\\s*\")([^\"]*)(\")"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked;
    // Marks the end of what has been copied. In {"PASSWORD":"abc","ok":1} the value spans 13 to
    // 16, so 13 characters are copied, three asterisks added, and copying resumes at 16 with the
    // closing quote.
    qsizetype from = 0;
    for (auto it = passwordMember.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        masked += QStringView(text).sliced(from, m.capturedStart(2) - from);
        masked += QString(m.capturedLength(2), QLatin1Char('*'));
        from = m.capturedEnd(2);
    }
    masked += QStringView(text).sliced(from);
    // Cutting comes last: done earlier, it could split a secret or drop a closing quote, and the
    // remaining piece would no longer match. A cut text is 161 characters long with its ellipsis.
    if (masked.size() > longest)
        masked = masked.left(longest) + QChar(0x2026);
    return masked;
}

QCoro::Task<> EncryptedWifiPasswordService::releaseHeldSession() {
    auto self = shared_from_this();
    // The count goes up and both fields are emptied before the first wait, so a probe resuming in
    // between already sees the release. Only the held client's closing is awaited; the probing one
    // closes in the background.
    ++_releases;
    auto held = std::exchange(_held, nullptr);
    auto probing = std::exchange(_probing, nullptr);
    if (probing)
        spawn(probing->dispose(), "probe cut short");
    co_await _close(held);
}

QCoro::Task<EncryptedWifiProbeResult> EncryptedWifiPasswordService::probe(QString host) {
    auto self = shared_from_this();
    co_await releaseHeldSession();
    // Read after this probe's own release, so only later ones count. If that release made it 5 and
    // a stop during connect() makes it 6, the comparison below fails and the client is closed.
    const quint64 releases = _releases;
    auto client = _makeClient(host);
    _probing = client;

    std::optional<EncryptedWifiSettings> settings;
    std::exception_ptr failure;
    try {
        co_await client->connect();
        settings = co_await _readSettings(client);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer probe may have stored its own client here by now, and that one must stay.
    if (_probing == client)
        _probing.reset();

    if (failure) {
        co_await _close(client);
        co_return EncryptedWifiProbeResult::unreachable(exceptionText(failure));
    }
    if (!settings->anyPresent()) {
        co_await _close(client);
        co_return EncryptedWifiProbeResult::ok(std::nullopt);
    }
    // Hold the session for the apply, unless it was released meanwhile (a stop
    // during the probe) or the connection is already gone.
    if (settings->needsPasswordChange() && releases == _releases && client->isConnected()) {
        // Overwriting the field would drop a different client without closing it.
        if (_held && _held != client)
            spawn(_held->dispose(), "superseded control session close");
        _held = client;
    } else {
        co_await _close(client);
    }
    co_return EncryptedWifiProbeResult::ok(settings);
}

QCoro::Task<EncryptedWifiPasswordApplyResult> EncryptedWifiPasswordService::applyPassword(QString password,
                                                                                          QString host) {
    auto self = shared_from_this();
    // Taken out at once, so a release during the apply finds nothing here and does not close the
    // connection in use.
    std::shared_ptr<EncryptedControlClient> client = std::exchange(_held, nullptr);
    EncryptedWifiPasswordApplyResult result;
    std::exception_ptr failure;
    try {
        // A held session the scope has closed since the probe is as good as none.
        if (client && !client->isConnected()) {
            co_await _close(client);
            client.reset();
        }
        if (!client) {
            client = _makeClient(host);
            co_await _connectWithRetry(client);
        }
        QString currentPassword;
        // Read again even on a held session: the rule needs the network name, and the masking of
        // replies needs the current password.
        const EncryptedWifiSettings settings = co_await _readSettings(client, &currentPassword);
        const QStringList secrets{password, currentPassword};
        // Checked before anything is sent, so a rejected password leaves the scope's settings as
        // they were.
        const WifiPasswordProblem problem = WifiPasswordRule::check(password, settings.ssid);
        if (problem != WifiPasswordProblem::none) {
            result = EncryptedWifiPasswordApplyResult::failed(WifiPasswordRule::message(problem));
        } else {
            // The rule has ruled out spaces and anything but printable ASCII, so the
            // password goes as it is.
            const auto setReply =
                co_await client->send(QStringLiteral("netcfg_set WIFI_PASSWORD ") + password);
            if (!encryptedControlLooksOk(setReply)) {
                result = EncryptedWifiPasswordApplyResult::failed(QStringLiteral("netcfg_set failed: ") +
                                                                  _replyForStatus(setReply, secrets));
            } else {
                const auto saveReply = co_await client->send(QStringLiteral("netcfg_save"));
                if (!encryptedControlLooksOk(saveReply)) {
                    // The true records that the set step was accepted although saving was not, so
                    // the result shows how far the change got.
                    result = EncryptedWifiPasswordApplyResult::failed(
                        QStringLiteral("netcfg_save failed: ") + _replyForStatus(saveReply, secrets), true);
                } else {
                    // The scope goes down at once and often never answers this one.
                    try {
                        co_await client->send(QStringLiteral("sysreset"));
                    } catch (...) {
                    }
                    // Reached whether or not sysreset threw, so restartRequested means the request
                    // was attempted, not confirmed.
                    result = {true, true, true, std::nullopt};
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        result = EncryptedWifiPasswordApplyResult::failed(_friendlyConnectError(failure));
    // Placed after the try block so that success, rejection and failure all pass through it. The
    // client is still null if the factory threw, which _close accepts.
    co_await _close(client);
    co_return result;
}

QCoro::Task<>
EncryptedWifiPasswordService::_connectWithRetry(std::shared_ptr<EncryptedControlClient> client) {
    auto self = shared_from_this();
    // One more attempt than waits: five waits give six attempts and at most 60 s of waiting.
    const std::size_t attempts = _timings.connectRetryWaits.size() + 1;
    for (std::size_t attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_await client->connect();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Tested before the wait is looked up, which keeps the index in range: at attempt 5, 5 + 1
        // reaches 6 and the failure is rethrown instead of reading a sixth wait.
        if (attempt + 1 >= attempts || !_isTransientControlError(failure))
            std::rethrow_exception(failure);
        co_await _sleep(_timings.connectRetryWaits[attempt]);
    }
}

bool EncryptedWifiPasswordService::_isTransientControlError(const std::exception_ptr& error) {
    if (isTransientEncryptedTransportError(error))
        return true;
    // Failures that did not come from our socket layer still carry the wording
    // of a transport failure.
    const QString text = exceptionText(error);
    // The match is case-sensitive: "Connection timed out" counts as transient, "Timed out" does
    // not.
    return text.contains(QLatin1String("HandshakeException")) ||
           text.contains(QLatin1String("Connection refused")) || text.contains(QLatin1String("timed out"));
}

// Only a transient failure gets the advice to wait and retry, with the original text kept at its
// end; other failures are returned as they are.
QString EncryptedWifiPasswordService::_friendlyConnectError(const std::exception_ptr& error) {
    const QString text = exceptionText(error);
    if (!_isTransientControlError(error))
        return text;
    return QStringLiteral(
               "Could not reach the microscope control channel. Wait a few seconds and try again (the "
               "scope briefly locks after a prior connection). Detail: ") +
           text;
}

QCoro::Task<bool> scopeAnswersWithPassword(std::shared_ptr<EncryptedWifiPasswordService> service,
                                           QString host, QString password) {
    const EncryptedWifiProbeResult result = co_await service->probe(host);
    if (!result.isScope() || result.needsPasswordChange())
        co_return false;
    const std::optional<EncryptedWifiPasswordFacts>& facts = result.settings->password;
    co_return !facts || *facts == EncryptedWifiPasswordFacts(password);
}

} // namespace ivro
