/*
 * Answers UDP probes with a configurable reply and pushes numbered frames over TCP to whoever
 * connects, without waiting for a request. Connected viewers keep the ticker running, and each
 * tick builds one byte string from the pending faults and the frame. That string is written whole,
 * or cut into timed steps that _pump() sends one by one. A viewer with steps left is passed over
 * by later ticks, so its frames do not mix.
 */
#include "molink_camera_device.h"

#include "command_args.h"
#include "devsim_log.h"
#include "legacy_scope_device.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <map>

namespace ivro::devsim {

namespace {

// Distance from the end of the start marker to the picture; header() fills only the first 8 of
// these bytes.
constexpr qsizetype headerLength = 32;
// Largest length the badlength command treats as valid, and so refuses to send as a bad one.
constexpr qint32 maxJpegLength = 5 * 1024 * 1024;

// Random bytes without an 'S', so stray bytes can never end in a marker.
QByteArray garbageBytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    auto* rng = QRandomGenerator::global();
    // Drawing again, instead of putting a fixed value in place of 'S', keeps the other 255 values
    // equally likely.
    for (auto& b : bytes) {
        do
            b = char(rng->bounded(256));
        while (b == 'S');
    }
    return bytes;
}

// The number sits at offset 0 and the length at offset 4, little-endian on any host, and the other
// 24 bytes stay zero. A length of 1000 is stored as E8 03 00 00. The length is signed so that
// negative ones can be announced too.
QByteArray header(quint32 number, qint32 length) {
    QByteArray bytes(headerLength, '\0');
    qToLittleEndian<quint32>(number, bytes.data());
    qToLittleEndian<qint32>(length, bytes.data() + 4);
    return bytes;
}

} // namespace

// The ticker takes its rate from _options and not from the parameter, which has been moved from by
// then, so _options must be declared before _ticker.
MoLinkCameraDevice::MoLinkCameraDevice(DevSimOptions options, QObject* parent)
    : SimDevice(parent), _options(std::move(options)),
      _streamListener(new TcpListener(QString::fromLatin1(streamService), this)), _ticker(_options.fps),
      _reply(molinkReply()) {
    connect(&_discovery, &QUdpSocket::readyRead, this, &MoLinkCameraDevice::_onDatagrams);
    connect(_streamListener, &TcpListener::connection, this, &MoLinkCameraDevice::_accept);
    connect(&_ticker, &FrameTicker::tick, this, &MoLinkCameraDevice::_onTick);
}

MoLinkCameraDevice::~MoLinkCameraDevice() = default;

QByteArray MoLinkCameraDevice::molinkReply() {
    return QByteArrayLiteral("MoLink Wi-Fi camera (simulated)");
}

// Reads the listener's port at the time of the call, so it belongs after start(); handle() reaches
// it only once _started is set.
QByteArray MoLinkCameraDevice::jsonReply() const {
    return QStringLiteral("{\"device\":\"MoLink\",\"streamPort\":%1}").arg(_streamListener->port()).toUtf8();
}

// Puts the marker, header, payload and end marker together: a 1,000-byte picture becomes 9 + 32 +
// 1,000 + 9 = 1,050 bytes.
QByteArray MoLinkCameraDevice::frameBytes(const QByteArray& jpeg, quint32 number) {
    QByteArray payload = jpeg;
    const qsizetype n = payload.size();
    // Inverts the middle byte, so a receiver must invert it again to get the picture back. With
    // 1,000 bytes that is index 500, where 0x12 becomes 0xED. The change is made on a detached
    // copy, and the caller's picture keeps its bytes.
    if (n > 2) {
        char& middle = payload.data()[n / 2];
        middle = char(~uchar(middle));
    }
    return QByteArrayLiteral("BoundaryS") + header(number, qint32(n)) + payload +
           QByteArrayLiteral("BoundaryE");
}

// Has no payload and no end marker, so the next bytes on the wire follow the header directly,
// whatever length it announced.
QByteArray MoLinkCameraDevice::headerOnly(qint32 length) {
    return QByteArrayLiteral("BoundaryS") + header(0, length);
}

bool MoLinkCameraDevice::start(QString* error) {
    _frames = makeFrameSource(_options, error);
    if (!_frames)
        return false;
    const quint16 discoveryPort = _options.portFor(discoveryService, defaultDiscoveryPort);
    // ShareAddress lets other sockets bind the same discovery port. The failure branch writes
    // through error, which must therefore not be null.
    if (!_discovery.bind(_options.bindAddress, discoveryPort, QAbstractSocket::ShareAddress)) {
        *error = QStringLiteral("%1: cannot listen on %2:%3: %4")
                     .arg(QString::fromLatin1(discoveryService), _options.bindAddress.toString())
                     .arg(discoveryPort)
                     .arg(_discovery.errorString());
        return false;
    }
    if (!_streamListener->listen(_options.bindAddress, _options.portFor(streamService, defaultStreamPort),
                                 error))
        return false;
    // Set last, so a device that failed on either port still counts as not running in handle() and
    // counters().
    _started = true;
    return true;
}

QList<ListeningService> MoLinkCameraDevice::services() const {
    // localPort() gives the port really bound, which differs from the requested one when port 0
    // let the system choose.
    return {{QString::fromLatin1(discoveryService), _options.bindAddress, _discovery.localPort()},
            {_streamListener->name(), _streamListener->address(), _streamListener->port()}};
}

void MoLinkCameraDevice::_onDatagrams() {
    // Drains the whole queue, because readyRead may not be emitted again while a datagram is left
    // unread.
    while (_discovery.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _discovery.receiveDatagram();
        // A probe must match byte for byte; other datagrams are ignored and not counted.
        if (!datagram.isValid() || datagram.data() != probe)
            continue;
        ++_counters.probes;
        qCDebug(lcDevSim).noquote() << "molink probe from" << datagram.senderAddress().toString()
                                    << datagram.senderPort();
        // An empty reply means discovery is switched off. The probe has been counted by then, so
        // probes can exceed replies.
        if (_reply.isEmpty())
            continue;
        if (_discovery.writeDatagram(_reply, datagram.senderAddress(), quint16(datagram.senderPort())) >= 0)
            ++_counters.replies;
    }
}

void MoLinkCameraDevice::_accept(QTcpSocket* socket) {
    socket->setParent(this);
    // Pieces must leave as separate segments for the chunk faults to mean anything.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Connection connection;
    connection.socket = socket;
    // The timer is a child of the socket and is deleted with it, so a pause cannot end on a socket
    // that no longer exists.
    connection.pump = new QTimer(socket);
    connection.pump->setSingleShot(true);
    connect(connection.pump, &QTimer::timeout, this, [this, socket] { _pump(socket); });
    _connections.insert(socket, connection);
    // The camera never reads; whatever a viewer sends is dropped.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _forget(socket); });
    _updateTicker();
}

// Removing the entry also discards the steps still queued for this viewer. The socket is deleted
// later because its own signal led here.
void MoLinkCameraDevice::_forget(QTcpSocket* socket) {
    if (_connections.remove(socket))
        socket->deleteLater();
    _updateTicker();
}

void MoLinkCameraDevice::dropAll() {
    // Takes a copy of the keys, since abort() can lead straight to _forget(), which removes
    // entries during the loop.
    const auto sockets = _connections.keys();
    for (auto* socket : sockets)
        socket->abort();
}

void MoLinkCameraDevice::_updateTicker() {
    _counters.connections = int(_connections.size());
    _ticker.setActive(!_connections.isEmpty());
}

void MoLinkCameraDevice::_onTick() {
    // Advances on each tick, even when no viewer can take the frame, so a viewer that missed some
    // sees a gap in the numbers.
    const quint64 number = _counters.frames++;
    QList<QTcpSocket*> ready;
    for (const auto& connection : std::as_const(_connections)) {
        if (!connection.socket || connection.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        // A viewer still busy with the last frame (in pieces, stalled, or
        // reading slowly) misses this one.
        if (!connection.steps.empty() || connection.socket->bytesToWrite() > (4 << 20)) {
            ++_counters.framesSkipped;
            continue;
        }
        ready << connection.socket;
    }
    if (ready.isEmpty())
        return; // faults wait for a frame that somebody gets

    const QByteArray jpeg = _frames->frame(number);
    // Leaves before any pending fault is consumed, so the faults wait for a tick that has a
    // picture.
    if (jpeg.isEmpty())
        return;

    QByteArray prefix;
    // All queued lengths go out before this one frame, in the order they were queued. Each takes 9
    // + 32 = 41 bytes, so two of them make a prefix of 82.
    while (!_badLengths.empty()) {
        prefix += headerOnly(_badLengths.front());
        _badLengths.pop_front();
        ++_counters.badHeaders;
    }
    // Follows the bad headers and is counted once per frame, however many viewers receive it.
    if (const qsizetype garbage = std::exchange(_garbagePending, 0); garbage > 0) {
        prefix += garbageBytes(garbage);
        _counters.garbageBytes += quint64(garbage);
    }
    const QByteArray frame = frameBytes(jpeg, quint32(number));
    const QByteArray wire = prefix + frame;

    // Cut points with the pause before the piece that starts there.
    std::map<qsizetype, qint64> cuts;
    if (const qint64 stallMs = std::exchange(_stallPendingMs, 0); stallMs > 0) {
        // The 9 is the length of the start marker, so the cut falls halfway through the picture.
        // Without a prefix, a 1,000-byte picture is cut at 9 + 32 + 500 = 541.
        cuts[prefix.size() + 9 + headerLength + jpeg.size() / 2] = stallMs;
        ++_counters.stalls;
    }
    if (std::exchange(_splitPending, false)) {
        // Four bytes into the marker: "Boun" ends one piece and "daryS" starts the next after the
        // pause.
        cuts[prefix.size() + 4] = splitPause.count();
        ++_counters.splitMarkers;
    }
    // emplace() leaves an existing cut alone, so a piece boundary that meets the stall or the
    // split keeps its pause. Pieces of 400 from 1,050 bytes give cuts at 400 and 800, and so
    // lengths of 400, 400 and 250.
    if (_chunkSize > 0)
        for (qsizetype at = _chunkSize; at < wire.size(); at += _chunkSize)
            cuts.emplace(at, 0);

    for (QTcpSocket* socket : std::as_const(ready)) {
        Connection& connection = _connections[socket];
        if (cuts.empty()) {
            socket->write(wire);
            ++_counters.framesSent;
            continue;
        }
        qsizetype from = 0;
        qint64 delay = 0;
        // The map runs in ascending order, and each pause is carried over to the piece that starts
        // at its cut. A single cut at 541 with 2,000 ms gives bytes 0 to 540 without delay and the
        // rest after 2,000 ms.
        for (const auto& [at, pause] : cuts) {
            connection.steps.push_back({delay, wire.mid(from, at - from)});
            from = at;
            delay = pause;
        }
        connection.steps.push_back({delay, wire.mid(from)});
        // Sends the first piece right away; the timer takes over for the others.
        _pump(socket);
    }
}

void MoLinkCameraDevice::_pump(QTcpSocket* socket) {
    // The viewer may have been forgotten since the timer was armed, so the entry is looked up
    // again.
    auto it = _connections.find(socket);
    if (it == _connections.end() || it->steps.empty())
        return;
    Connection& connection = *it;
    // One piece per call, flushed at once; the next one follows after its pause
    // (0: the next event-loop turn).
    socket->write(connection.steps.front().bytes);
    socket->flush();
    connection.steps.pop_front();
    // A frame sent in pieces counts as sent only when its last piece has been written; one cut
    // short by a disconnect is not counted.
    if (connection.steps.empty()) {
        ++_counters.framesSent;
        return;
    }
    // The front step is now the next piece, so its delay is the pause still to be waited.
    connection.pump->start(int(connection.steps.front().delayMs));
}

// Arguments are checked before anything changes, so a failure reply leaves the device as it was. A
// verb not known here gives no value.
std::optional<CommandReply> MoLinkCameraDevice::handle(const QString& verb, const QStringList& args) {
    if (!_started)
        return CommandReply::failure("molink camera is not running");
    if (verb == "drop") {
        if (!args.isEmpty())
            return CommandReply::failure("drop takes no argument");
        dropAll();
        return CommandReply::success();
    }
    if (verb == "stall") {
        const auto duration = secondsArgument(args);
        if (!duration)
            return CommandReply::failure("stall needs a number of seconds (above 0, at most 3600)");
        stallNextFrame(*duration);
        return CommandReply::success();
    }
    if (verb == "garbage") {
        const auto bytes = countArgument(args, 1, 16 * 1024 * 1024);
        if (!bytes)
            return CommandReply::failure("garbage needs a number of bytes (1 to 16777216)");
        garbageBeforeNextFrame(*bytes);
        return CommandReply::success();
    }
    if (verb == "badlength") {
        // Accepts the whole qint32 range first and then refuses the valid lengths: 0, -1 and
        // 5242881 pass, 1 and 5242880 do not. The range also makes the later cast lossless.
        const auto length =
            countArgument(args, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        if (!length || (*length >= 1 && *length <= maxJpegLength))
            return CommandReply::failure("badlength needs a length below 1 or above 5242880");
        badLengthBeforeNextFrame(qint32(*length));
        return CommandReply::success();
    }
    if (verb == "chunks") {
        // Unlike the one-shot faults, the piece size stays in force for later frames until it is
        // set again.
        const auto bytes = countArgument(args, 0, 1 << 20);
        if (!bytes)
            return CommandReply::failure("chunks needs a piece size in bytes (0 for whole frames)");
        setChunkSize(*bytes);
        return CommandReply::success();
    }
    if (verb == "splitmarker") {
        if (!args.isEmpty())
            return CommandReply::failure("splitmarker takes no argument");
        splitNextMarker();
        return CommandReply::success();
    }
    if (verb == "reply") {
        // value(0) is empty when there is no argument, which matches no mode and ends in the
        // failure reply. Hex that decodes to nothing is refused as well, since an empty reply
        // would switch discovery off.
        const QString mode = args.value(0).toLower();
        if (mode == "molink" && args.size() == 1)
            setReply(molinkReply());
        else if (mode == "json" && args.size() == 1)
            setReply(jsonReply());
        else if (mode == "off" && args.size() == 1)
            setReply({});
        else if (mode == "text" && args.size() > 1)
            setReply(args.mid(1).join(' ').toUtf8());
        else if (mode == "hex" && args.size() == 2 && !QByteArray::fromHex(args[1].toLatin1()).isEmpty())
            setReply(QByteArray::fromHex(args[1].toLatin1()));
        else
            return CommandReply::failure("reply needs molink, json, off, text WORDS or hex BYTES");
        return CommandReply::success();
    }
    if (verb == "rate")
        return rateCommand(args, [&](double fps) { setRate(fps); });
    if (verb == "refuse") {
        const auto duration = secondsArgument(args);
        if (!duration)
            return CommandReply::failure("refuse needs a number of seconds (above 0, at most 3600)");
        // Only the stream port refuses; discovery probes are still answered meanwhile.
        _streamListener->refuseFor(*duration);
        return CommandReply::success();
    }
    return std::nullopt;
}

Counters MoLinkCameraDevice::counters() const {
    if (!_started)
        return {};
    // frames counts ticks while frames_sent counts deliveries, so one frame that reaches two
    // viewers adds 1 to the first and 2 to the second.
    const auto& c = _counters;
    return {
        {"frames", c.frames},
        {"frames_sent", c.framesSent},
        {"frames_skipped", c.framesSkipped},
        {"connections", quint64(c.connections)},
        {"probes", c.probes},
        {"replies", c.replies},
        {"bad_headers", c.badHeaders},
        {"garbage_bytes", c.garbageBytes},
        {"stalls", c.stalls},
        {"split_markers", c.splitMarkers},
    };
}

// Written by hand beside handle(), so a verb added or changed there needs its line here too.
QStringList MoLinkCameraDevice::commandHelp() const {
    return {
        "drop             close all stream connections",
        "stall N          stop in the middle of the next JPEG for N seconds",
        "garbage N        N random bytes (no 'S') before the next frame",
        "badlength L      a header announcing L (below 1 or above 5242880) before the next frame",
        "chunks N         send frames in pieces of N bytes, one per event-loop turn (0: whole)",
        "splitmarker      the next frame's marker goes out in two pieces 50 ms apart",
        "reply MODE       discovery reply: molink, json, off, text WORDS, hex BYTES",
        "refuse N         refuse stream connections for N seconds",
        "rate FPS         frames per second",
    };
}

} // namespace ivro::devsim
