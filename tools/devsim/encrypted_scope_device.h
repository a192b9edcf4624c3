#pragma once

#include "devsim_options.h"
#include "frame_source.h"
#include "mjpeg_http_server.h"
#include "sim_device.h"
#include "sim_tls_server.h"
#include "tcp_listener.h"

#include <QHash>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <chrono>
#include <deque>
#include <map>
#include <memory>

namespace ivro::devsim {

// The scope's network settings as the control channel sees them.
struct EncryptedScopeSettings {
    QString ssid;
    QString password;
    // "0" until a new password has been saved.
    QString passwordChange = QStringLiteral("0");
};

// The encrypted scope. One TLS port (4433) carries both the control channel —
// request frames "PKT\0" + sequence + type 1 + length + command text, one reply
// frame of type 2 each — and the photo-push connections, which only listen and
// get a notice frame per button press. An HTTPS port (8443) serves the
// motion-JPEG stream at /stream, but only once the factory Wi-Fi password has
// been replaced and the scope restarted; until then that port refuses
// connections.
class EncryptedScopeDevice final : public SimDevice {
    Q_OBJECT
public:
    static constexpr quint16 defaultTlsPort = 4433;
    static constexpr quint16 defaultHttpsPort = 8443;
    static constexpr const char* tlsService = "encrypted-tls";
    static constexpr const char* httpsService = "encrypted-https";
    static constexpr const char* factoryPassword = "70319046";
    static constexpr const char* factorySsid = "IvroScope-5A01";
    static constexpr std::chrono::milliseconds defaultRestartTime{3000};
    // Pieces of a split reply follow each other this far apart.
    static constexpr std::chrono::milliseconds splitGap{20};

    explicit EncryptedScopeDevice(DevSimOptions options, QObject* parent = nullptr);
    ~EncryptedScopeDevice() override;

    QString name() const override { return QStringLiteral("encrypted"); }
    bool start(QString* error) override;
    QList<ListeningService> services() const override;
    std::optional<CommandReply> handle(const QString& verb, const QStringList& args) override;
    Counters counters() const override;
    QStringList commandHelp() const override;

    // For tests in the same process; valid after start().
    const EncryptedScopeSettings& settings() const { return _settings; }
    bool isStreamUnlocked() const { return _streamUnlocked; }
    bool isRestarting() const { return _restartTimer.isActive(); }
    MjpegHttpServer* stream() const { return _stream; }
    int controlClients() const;
    int pushClients() const;

private:
    struct Session {
        QPointer<QSslSocket> socket;
        QByteArray received;
        // Sent a command: a control session. Until then it is taken for a
        // photo-push listener and gets the button notices.
        bool control = false;
        QList<QByteArray> outgoing;
        bool pumping = false;
    };

    void _accept(QTcpSocket* socket);
    void _onReadable(QSslSocket* socket);
    void _handleCommand(Session& session, quint32 sequence, const QByteArray& payload);
    QByteArray _answer(const QString& command);
    void _reply(Session& session, quint32 sequence, const QByteArray& payload);
    void _send(Session& session, QByteArray bytes);
    void _pump(QSslSocket* socket);
    void _press();
    void _restart();
    void _boot();
    void _closePorts();
    void _openPorts();
    void _dropSessions();
    void _factoryReset();
    CommandReply _delayReplies(const QStringList& args);
    CommandReply _setStreamGate(const QStringList& args);

    DevSimOptions _options;
    std::unique_ptr<FrameSource> _frames;
    std::optional<TlsIdentity> _identity;
    TcpListener* _tlsListener = nullptr;
    TcpListener* _httpsListener = nullptr;
    SimTlsServer* _tlsServer = nullptr;
    MjpegHttpServer* _stream = nullptr;
    std::map<QSslSocket*, Session> _sessions;

    EncryptedScopeSettings _settings;
    // Set by netcfg_set, kept by netcfg_save, forgotten by a restart.
    std::optional<QString> _stagedPassword;
    // What the scope read at its last boot: it streams only after a restart
    // with the new password saved.
    bool _streamUnlocked = false;
    QTimer _restartTimer;
    QTimer _refuseTimer;
    std::chrono::milliseconds _restartTime = defaultRestartTime;
    // From the sysreset reply to going down: some scopes write their settings first.
    std::chrono::milliseconds _restartDelay{100};
    // Off: the video port opens whatever WIFI_PASSWORD_CHANGE says (a scope that
    // leaves the gate to the app).
    bool _streamGate = true;

    // Faults.
    int _noReplyPending = 0;
    int _errorReplyPending = 0;
    int _strayEmptyPending = 0;
    int _emptyReplyPending = 0;
    // How late each of the next replies goes out, in order.
    std::deque<std::chrono::milliseconds> _replyDelays;
    qsizetype _splitSize = 0;

    struct {
        quint64 commands = 0;
        quint64 replies = 0;
        quint64 unanswered = 0;
        quint64 errorReplies = 0;
        quint64 passwordSets = 0;
        quint64 saves = 0;
        quint64 restarts = 0;
        quint64 presses = 0;
        quint64 noticesSent = 0;
        quint64 badFrames = 0;
        quint64 lastSequence = 0;
    } _counters;
};

} // namespace ivro::devsim
