/*
 * Simulates a scope that takes framed text commands over TLS on one port and serves an MJPEG
 * stream over HTTPS on another. Bytes from a TLS client collect in its session until a frame is
 * whole; the command is then answered from the settings, and the reply may be delayed or split
 * before it is written. A session that has sent a command is a control client, the others get the
 * photo notices. The restart timer, the refusal timer and the stream lock together decide which
 * ports take connections. Control commands change this same state once start has created the
 * stream.
 */
#include "encrypted_scope_device.h"

#include "command_args.h"
#include "devsim_log.h"
#include "legacy_scope_device.h"

namespace ivro::devsim {

namespace {

// A frame is these 4 bytes, the sequence at offset 4, the type at offset 8, the payload length at
// offset 9 and the payload from offset 13. Both numbers take 4 bytes, highest byte first.
constexpr char magic[4] = {'P', 'K', 'T', '\0'};
constexpr qsizetype headerSize = 13;
// Commands are short texts; a longer announced length means the bytes are not
// ours and the connection is closed.
constexpr quint32 maxCommandSize = 64 * 1024;
// Incoming frames of another type are skipped. Outgoing replies repeat the sequence of their
// request, while notices carry 0.
constexpr quint8 typeRequest = 1;
constexpr quint8 typeReply = 2;
constexpr quint8 typeNotice = 3;

const QByteArray okReply = QByteArrayLiteral("{\"result\":\"ok\"}");
const QByteArray errorReply = QByteArrayLiteral("{\"result\":\"error\"}");
const QByteArray photoNotice = QByteArrayLiteral("{\"event\":\"photo\"}");

void putU32(QByteArray& out, quint32 v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// Going through uchar keeps a byte above 127 from spreading its sign into the higher bits where
// char is signed. The caller must know that at + 3 lies inside the array.
quint32 getU32(const QByteArray& in, qsizetype at) {
    return (quint32(uchar(in[at])) << 24) | (quint32(uchar(in[at + 1])) << 16) |
           (quint32(uchar(in[at + 2])) << 8) | quint32(uchar(in[at + 3]));
}

// The length counts the payload alone: the 15 bytes of okReply make a frame of 28 bytes.
QByteArray pktFrame(quint8 type, quint32 sequence, const QByteArray& payload) {
    QByteArray out(magic, 4);
    putU32(out, sequence);
    out.append(char(type));
    putU32(out, quint32(payload.size()));
    return out + payload;
}

// For logs: the command with a password replaced by stars.
QString masked(const QString& command) {
    // Three words are needed for a value to be there. The whole line is replaced, so a password
    // with spaces in it does not reach the log in part.
    const QStringList words = command.split(' ');
    if (words.size() >= 3 && words[0] == QLatin1String("netcfg_set") &&
        words[1] == QLatin1String("WIFI_PASSWORD"))
        return QStringLiteral("netcfg_set WIFI_PASSWORD ********");
    return command;
}

// Takes 8 to 63 characters with codes 33 to 126, which is printable ASCII without the space.
bool acceptablePassword(const QString& password) {
    if (password.size() < 8 || password.size() > 63)
        return false;
    for (const QChar c : password)
        if (c.unicode() < 33 || c.unicode() > 126)
            return false;
    return true;
}

} // namespace

EncryptedScopeDevice::EncryptedScopeDevice(DevSimOptions options, QObject* parent)
    : SimDevice(parent), _options(std::move(options)) {
    _restartTimer.setSingleShot(true);
    connect(&_restartTimer, &QTimer::timeout, this, &EncryptedScopeDevice::_boot);
    _refuseTimer.setSingleShot(true);
    // A refusal that ends during a restart leaves the ports closed, because _boot opens them when
    // the restart is over. _boot in turn leaves them closed while a refusal still runs, so
    // whichever ends last does the opening.
    connect(&_refuseTimer, &QTimer::timeout, this, [this] {
        if (!isRestarting())
            _openPorts();
    });
    _factoryReset();
}

// Without this, a socket that closes during destruction would call the disconnected handler, which
// erases from _sessions when the map is already gone.
EncryptedScopeDevice::~EncryptedScopeDevice() {
    // The sockets die with their listener; nothing of ours may run then.
    for (auto& [socket, session] : _sessions)
        if (session.socket)
            disconnect(session.socket, nullptr, this, nullptr);
}

// The change flag "0" is what locks the stream, but only when _boot next reads it; a running
// device therefore has to restart after this call.
void EncryptedScopeDevice::_factoryReset() {
    _settings = EncryptedScopeSettings{QString::fromLatin1(factorySsid), QString::fromLatin1(factoryPassword),
                                       QStringLiteral("0")};
    _stagedPassword.reset();
}

// The order matters: frames and identity come first, as a failure there leaves no port open, and
// the listeners' servers need the identity. _boot comes last because it switches both listeners.
bool EncryptedScopeDevice::start(QString* error) {
    _frames = makeFrameSource(_options, error);
    if (!_frames)
        return false;
    const QString folder = _options.certFolder.isEmpty() ? defaultTlsIdentityFolder() : _options.certFolder;
    _identity = loadOrCreateTlsIdentity(folder, QStringLiteral("encrypted-scope"),
                                        QStringLiteral("Ivro-Scope Encrypted (simulated)"), error);
    if (!_identity)
        return false;

    _tlsListener = new TcpListener(QString::fromLatin1(tlsService), this, [this](QObject* parent) {
        // This server is kept in a member because the handshakefail command and the
        // handshake_failures counter need it.
        _tlsServer = new SimTlsServer(*_identity, parent);
        return _tlsServer;
    });
    _httpsListener = new TcpListener(QString::fromLatin1(httpsService), this, [this](QObject* parent) {
        return new SimTlsServer(*_identity, parent);
    });
    if (!_tlsListener->listen(_options.bindAddress, _options.portFor(tlsService, defaultTlsPort), error) ||
        !_httpsListener->listen(_options.bindAddress, _options.portFor(httpsService, defaultHttpsPort),
                                error))
        return false;
    connect(_tlsListener, &TcpListener::connection, this, &EncryptedScopeDevice::_accept);
    // The stream is given a plain pointer to frames that this device owns. A non-null _stream also
    // marks the device as running for handle and counters.
    _stream = new MjpegHttpServer(_httpsListener, _frames.get(), _options.fps,
                                  MjpegHttpServer::Route{QStringLiteral("/stream"), QString()}, this);
    _boot();
    return true;
}

// Reads the listeners that start creates, so it must not be called before a successful start.
QList<ListeningService> EncryptedScopeDevice::services() const {
    return {{_tlsListener->name(), _tlsListener->address(), _tlsListener->port()},
            {_httpsListener->name(), _httpsListener->address(), _httpsListener->port()}};
}

// Runs once from start and again whenever the restart timer ends. Saving a new password only sets
// the change flag; the stream opens at the next boot, when the lock is worked out again from that
// flag. The unlock command is the one way around the wait.
void EncryptedScopeDevice::_boot() {
    // Unsaved settings do not survive a restart.
    _stagedPassword.reset();
    _streamUnlocked = _settings.passwordChange.trimmed() != QLatin1String("0");
    if (!_refuseTimer.isActive())
        _openPorts();
    qCDebug(lcDevSim).noquote() << "encrypted scope up, stream" << (_streamUnlocked ? "open" : "locked");
}

// The saved settings stay as they are. Another call during a restart starts the timer again with
// the full time.
void EncryptedScopeDevice::_restart() {
    ++_counters.restarts;
    _dropSessions();
    _stream->dropAll();
    _closePorts();
    _restartTimer.start(_restartTime);
}

void EncryptedScopeDevice::_closePorts() {
    _tlsListener->setRefusing(true);
    _httpsListener->setRefusing(true);
}

// The TLS port opens whatever the lock says; the HTTPS port keeps refusing while the gate is on
// and the stream is locked. Callers first make sure that neither a restart nor a refusal still
// holds the ports closed.
void EncryptedScopeDevice::_openPorts() {
    _tlsListener->setRefusing(false);
    _httpsListener->setRefusing(_streamGate && !_streamUnlocked);
}

// The queue is replaced only after each argument has passed, so a bad one leaves the earlier
// delays in place. "delay 2 0.5" holds the next reply back for 2 seconds and the one after it for
// 500 ms.
CommandReply EncryptedScopeDevice::_delayReplies(const QStringList& args) {
    std::deque<std::chrono::milliseconds> delays;
    for (const QString& arg : args) {
        const auto delay = secondsArgument({arg});
        if (!delay)
            return CommandReply::failure(
                QStringLiteral("delay needs numbers of seconds (above 0, at most 3600), one per reply"));
        delays.push_back(*delay);
    }
    if (delays.empty())
        return CommandReply::failure(QStringLiteral("delay needs at least one number of seconds"));
    _replyDelays = std::move(delays);
    return CommandReply::success();
}

CommandReply EncryptedScopeDevice::_setStreamGate(const QStringList& args) {
    const QString value = args.size() == 1 ? args[0].toLower() : QString();
    if (value != QLatin1String("on") && value != QLatin1String("off"))
        return CommandReply::failure(QStringLiteral("streamgate needs on or off"));
    _streamGate = value == QLatin1String("on");
    // While a restart or a refusal runs, the new value waits until _openPorts is called at its
    // end.
    if (!isRestarting() && !_refuseTimer.isActive())
        _openPorts();
    return CommandReply::success();
}

// abort can emit disconnected at once, and that handler erases the session. The sockets are
// therefore copied first, so that no map is changed while a loop walks over it, and QPointer turns
// null for a socket deleted on the way.
void EncryptedScopeDevice::_dropSessions() {
    QList<QPointer<QSslSocket>> sockets;
    for (auto& [socket, session] : _sessions)
        sockets << session.socket;
    for (const auto& socket : sockets)
        if (socket)
            socket->abort();
}

int EncryptedScopeDevice::controlClients() const {
    int n = 0;
    for (const auto& [socket, session] : _sessions)
        n += session.control ? 1 : 0;
    return n;
}

// A connection counts as a push client from the start and stops being one with its first command.
int EncryptedScopeDevice::pushClients() const {
    return int(_sessions.size()) - controlClients();
}

void EncryptedScopeDevice::_accept(QTcpSocket* tcp) {
    auto* socket = qobject_cast<QSslSocket*>(tcp);
    if (!socket) {
        tcp->abort();
        tcp->deleteLater();
        return;
    }
    socket->setParent(this);
    _sessions[socket] = Session{socket, {}, false, {}, false};
    connect(socket, &QIODevice::readyRead, this, [this, socket] { _onReadable(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        // The session goes first, so later lookups by this socket find nothing. The socket is
        // sending this signal, so it may be deleted only after control is back in the event loop.
        _sessions.erase(socket);
        socket->deleteLater();
    });
}

// The network may cut or join frames, so the loop takes the whole frames the buffer holds and
// leaves the rest for the next call. A sysreset request, for example, is whole at 13 + 8 = 21
// bytes.
void EncryptedScopeDevice::_onReadable(QSslSocket* socket) {
    auto it = _sessions.find(socket);
    if (it == _sessions.end())
        return;
    Session& session = it->second;
    session.received += socket->readAll();
    for (;;) {
        const qsizetype start = session.received.indexOf(QByteArray(magic, 4));
        if (start < 0) {
            // Keep a possible start of a magic; everything before it is noise.
            session.received = session.received.right(3);
            return;
        }
        session.received.remove(0, start);
        // The magic is now at offset 0, but the length at offsets 9 to 12 can be read only when
        // the full header is in.
        if (session.received.size() < headerSize)
            return;
        const quint32 length = getU32(session.received, 9);
        // Tested before waiting for the payload, so a huge announced length does not keep the
        // buffer growing. abort may end the session at once, so nothing of it is used afterwards.
        if (length > maxCommandSize) {
            ++_counters.badFrames;
            socket->abort();
            return;
        }
        if (session.received.size() < headerSize + qsizetype(length))
            return;
        // The fields are copied before the frame is cut off, which moves the bytes of the next
        // frame to the front.
        const quint8 type = quint8(session.received[8]);
        const quint32 sequence = getU32(session.received, 4);
        const QByteArray payload = session.received.mid(headerSize, length);
        session.received.remove(0, headerSize + length);
        // Such frames are used up without a reply or a count, and they do not turn the session
        // into a control client.
        if (type != typeRequest || payload.isEmpty())
            continue;
        _handleCommand(session, sequence, payload);
        // A restart may have closed this session.
        if (_sessions.find(socket) == _sessions.end())
            return;
    }
}

void EncryptedScopeDevice::_handleCommand(Session& session, quint32 sequence, const QByteArray& payload) {
    session.control = true;
    ++_counters.commands;
    _counters.lastSequence = sequence;
    const QString command = QString::fromUtf8(payload);
    qCDebug(lcDevSim).noquote() << "encrypted command" << masked(command);
    // The pending effects are tried in a fixed order, no reply, then empty, then error, and a
    // command uses up at most one. With one noreply and one replyerror pending, the first command
    // meets silence and the second gets the error. A command caught here is not carried out, so a
    // sysreset among them causes no restart.
    if (_noReplyPending > 0) {
        --_noReplyPending;
        ++_counters.unanswered;
        return;
    }
    if (_emptyReplyPending > 0) {
        --_emptyReplyPending;
        _reply(session, sequence, {});
        return;
    }
    if (_errorReplyPending > 0) {
        --_errorReplyPending;
        ++_counters.errorReplies;
        _reply(session, sequence, errorReply);
        return;
    }
    const bool restart = command.trimmed() == QLatin1String("sysreset");
    _reply(session, sequence, _answer(command));
    // Split pieces leave one per splitGap, so the wait grows with the queue: 4 waiting pieces add
    // 5 gaps, which is 100 ms at 20 ms each, on top of _restartDelay.
    if (restart) {
        // The reply goes out first; then the scope goes away for its restart.
        const auto wait = _restartDelay + splitGap * (session.outgoing.size() + 1);
        QTimer::singleShot(wait, this, [this] { _restart(); });
    }
}

// Works out the payload and changes the settings, but sends nothing. name is empty when the verb
// stands alone, which netcfg_save and sysreset require.
QByteArray EncryptedScopeDevice::_answer(const QString& command) {
    const QString verb = command.section(' ', 0, 0);
    const QString name = command.section(' ', 1, 1);
    if (verb == QLatin1String("netcfg_get")) {
        QString value;
        if (name == QLatin1String("WIFI_SSID"))
            value = _settings.ssid;
        else if (name == QLatin1String("WIFI_PASSWORD"))
            value = _settings.password;
        else if (name == QLatin1String("WIFI_PASSWORD_CHANGE"))
            value = _settings.passwordChange;
        else
            value = QStringLiteral("error");
        // Both values go in with one arg call, so a "%1" or "%2" inside a password is not taken
        // for a placeholder.
        return QStringLiteral("{\"%1\":\"%2\"}").arg(name, value).toUtf8();
    }
    if (verb == QLatin1String("netcfg_set")) {
        // Takes everything from the third word on, so a value with spaces reaches the check whole
        // and is refused there.
        const QString value = command.section(' ', 2);
        if (name != QLatin1String("WIFI_PASSWORD") || !acceptablePassword(value))
            return errorReply;
        ++_counters.passwordSets;
        // The new password is only staged: netcfg_get returns the old one until netcfg_save, and a
        // restart before the save discards it.
        _stagedPassword = value;
        return okReply;
    }
    if (verb == QLatin1String("netcfg_save") && name.isEmpty()) {
        ++_counters.saves;
        if (_stagedPassword) {
            // The exchange empties the staged value, so a second save changes nothing. A save with
            // nothing staged is still answered ok and leaves the change flag alone.
            _settings.password = *std::exchange(_stagedPassword, std::nullopt);
            _settings.passwordChange = QStringLiteral("1");
        }
        return okReply;
    }
    if (verb == QLatin1String("sysreset") && name.isEmpty())
        return okReply;
    return errorReply;
}

void EncryptedScopeDevice::_reply(Session& session, quint32 sequence, const QByteArray& payload) {
    // Counted when the reply is handed over, not when it is written, so a delayed reply counts
    // even if its client has left by then.
    ++_counters.replies;
    if (!_replyDelays.empty()) {
        // A scope busy elsewhere answers after the viewer may have given up.
        const auto delay = _replyDelays.front();
        _replyDelays.pop_front();
        // With the socket as context the call is dropped once the socket is deleted. The lookup
        // inside covers the time between the disconnect and the deletion. A later reply without a
        // delay can overtake this one.
        QTimer::singleShot(delay, session.socket.data(),
                           [this, socket = session.socket.data(), sequence, payload] {
                               auto it = _sessions.find(socket);
                               if (it != _sessions.end())
                                   _send(it->second, pktFrame(typeReply, sequence, payload));
                           });
        return;
    }
    QByteArray bytes;
    // The empty frame and the reply form one byte string, so they stay together and in this order.
    // A delayed reply has returned above and leaves this count as it is.
    if (_strayEmptyPending > 0) {
        --_strayEmptyPending;
        bytes += pktFrame(typeRequest, 0, {});
    }
    bytes += pktFrame(typeReply, sequence, payload);
    _send(session, bytes);
}

void EncryptedScopeDevice::_send(Session& session, QByteArray bytes) {
    if (!session.socket)
        return;
    // Bytes go straight out only when nothing is queued. Otherwise they join the queue even after
    // split was set back to 0, so that they cannot overtake earlier pieces.
    if (_splitSize <= 0 && session.outgoing.isEmpty()) {
        session.socket->write(bytes);
        return;
    }
    // With a split size of 10 a 28-byte reply becomes pieces of 10, 10 and 8 bytes; with 0 it is
    // queued as one piece.
    const qsizetype piece = _splitSize > 0 ? _splitSize : bytes.size();
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        session.outgoing << bytes.mid(at, piece);
    // pumping allows one timer chain per session, so further bytes only lengthen the queue and the
    // gap between pieces holds.
    if (!session.pumping) {
        session.pumping = true;
        QTimer::singleShot(splitGap, session.socket,
                           [this, socket = session.socket.data()] { _pump(socket); });
    }
}

// Sends one piece and schedules itself again, even after the last one. That extra turn finds the
// queue empty and clears pumping, so the next split send starts a new chain.
void EncryptedScopeDevice::_pump(QSslSocket* socket) {
    auto it = _sessions.find(socket);
    if (it == _sessions.end())
        return;
    Session& session = it->second;
    if (session.outgoing.isEmpty()) {
        session.pumping = false;
        return;
    }
    // Each piece is its own TLS record, flushed on its own, so the viewer reads
    // it as a chunk of its own.
    socket->write(session.outgoing.takeFirst());
    socket->flush();
    QTimer::singleShot(splitGap, socket, [this, socket] { _pump(socket); });
}

void EncryptedScopeDevice::_press() {
    ++_counters.presses;
    for (auto& [socket, session] : _sessions) {
        // Control clients get no notices. The delays do not apply to notices, as these bypass
        // _reply, but splitting does.
        if (session.control || !session.socket)
            continue;
        ++_counters.noticesSent;
        _send(session, pktFrame(typeNotice, 0, photoNotice));
    }
}

// An empty result at the end tells the simulator that the verb is unknown here, while a failure
// means it is known but cannot run as given.
std::optional<CommandReply> EncryptedScopeDevice::handle(const QString& verb, const QStringList& args) {
    if (!_stream)
        return CommandReply::failure("encrypted scope is not running");
    // Holds references to verb and args, so it must not outlive this call.
    const CommandCall call{verb, args};

    if (verb == "press")
        return call.noArguments([&] { _press(); });
    if (verb == "drop")
        return call.noArguments([&] { _stream->dropAll(); });
    if (verb == "dropcontrol")
        return call.noArguments([&] { _dropSessions(); });
    if (verb == "restart")
        return call.noArguments([&] { _restart(); });
    if (verb == "factory")
        return call.noArguments([&] {
            // The new flag locks the stream when the restart ends and _boot reads it.
            _factoryReset();
            _restart();
        });
    if (verb == "unlock")
        return call.noArguments([&] {
            // The flag is set along with the lock state so that the stream is still open after a
            // restart, when _boot derives the lock from the flag.
            _settings.passwordChange = QStringLiteral("1");
            _streamUnlocked = true;
            if (!isRestarting() && !_refuseTimer.isActive())
                _openPorts();
        });
    if (verb == "refuse")
        return call.withSeconds([&](auto d) {
            _closePorts();
            // A repeated refuse starts the time anew instead of adding to it.
            _refuseTimer.start(d);
        });
    if (verb == "restarttime")
        return call.withSeconds([&](auto d) { _restartTime = d; });
    if (verb == "restartdelay")
        return call.withSeconds([&](auto d) { _restartDelay = d; });
    if (verb == "streamgate")
        return _setStreamGate(args);
    if (verb == "stall")
        return call.withSeconds([&](auto d) { _stream->stallNextFrame(d); });
    if (verb == "silent")
        return call.withSeconds([&](auto d) { _stream->silenceNextStream(d); });
    // This count, like those of replyerror, emptyreply and strayempty, replaces what was pending,
    // so 0 switches the effect off.
    if (verb == "noreply")
        return call.withCount(0, 1'000'000, [&](qint64 n) { _noReplyPending = int(n); });
    if (verb == "replyerror")
        return call.withCount(0, 1'000'000, [&](qint64 n) { _errorReplyPending = int(n); });
    if (verb == "emptyreply")
        return call.withCount(0, 1'000'000, [&](qint64 n) { _emptyReplyPending = int(n); });
    if (verb == "delay")
        return _delayReplies(args);
    if (verb == "strayempty")
        return call.withCount(0, 1'000'000, [&](qint64 n) { _strayEmptyPending = int(n); });
    if (verb == "split")
        return call.withCount(0, 1'000'000, [&](qint64 n) { _splitSize = n; });
    if (verb == "handshakefail")
        return call.withCount(0, 1'000'000, [&](qint64 n) { _tlsServer->failHandshakes(int(n)); });
    if (verb == "rate")
        return rateCommand(args, [&](double fps) { _stream->setRate(fps); });
    return std::nullopt;
}

Counters EncryptedScopeDevice::counters() const {
    if (!_stream)
        return {};
    const auto& c = _stream->counters();
    // password_changed and stream_open are states given as 1 or 0. stream_open is 1 when the
    // stream is unlocked or the gate is off, and neither a restart nor a refusal is running. The
    // client numbers are current ones and can fall again.
    return {
        {"frames", c.frames},
        {"frames_sent", c.framesSent},
        {"connections", quint64(c.connections)},
        {"requests", c.requests},
        {"control_clients", quint64(controlClients())},
        {"push_clients", quint64(pushClients())},
        {"commands", _counters.commands},
        {"replies", _counters.replies},
        {"unanswered", _counters.unanswered},
        {"error_replies", _counters.errorReplies},
        {"password_sets", _counters.passwordSets},
        {"saves", _counters.saves},
        {"restarts", _counters.restarts},
        {"password_changed", _settings.passwordChange.trimmed() != QLatin1String("0") ? 1u : 0u},
        {"stream_open",
         (_streamUnlocked || !_streamGate) && !isRestarting() && !_refuseTimer.isActive() ? 1u : 0u},
        {"handshake_failures", _tlsServer ? _tlsServer->handshakeFailures() : 0},
        {"presses", _counters.presses},
        {"notices_sent", _counters.noticesSent},
        {"bad_frames", _counters.badFrames},
        {"last_sequence", _counters.lastSequence},
    };
}

// Each entry must begin with its verb and a space, because the simulator's help takes the text
// before the first space as the verb.
QStringList EncryptedScopeDevice::commandHelp() const {
    return {
        "press            one snapshot-button notice to every photo-push connection",
        "drop             close all stream connections",
        "dropcontrol      close all connections on the TLS port",
        "restart          restart now: drop everything, refuse for the restart time",
        "restarttime N    seconds the scope stays away after sysreset (default 3)",
        "restartdelay N   seconds from the sysreset reply until the scope goes away (default 0.1)",
        "streamgate on|off  off: the video port opens whatever the password state",
        "factory          factory settings (password 70319046, change flag 0), then restart",
        "unlock           mark the password changed and open the stream port",
        "refuse N         refuse new connections on both ports for N seconds",
        "noreply N        the next N commands get no reply",
        "replyerror N     the next N commands are answered {\"result\":\"error\"}",
        "strayempty N     the next N replies come after an empty request frame",
        "emptyreply N     the next N commands get a reply frame without payload",
        "delay N [N...]   the next reply goes out N seconds late (one N per reply, in order)",
        "split N          replies and notices in pieces of N bytes, 20 ms apart (0: whole)",
        "handshakefail N  the next N TLS connections on the control port fail their handshake",
        "stall N          stop in the middle of the next frame for N seconds",
        "silent N         next stream request: headers, then nothing for N seconds",
        "rate FPS         frames per second",
    };
}

} // namespace ivro::devsim
