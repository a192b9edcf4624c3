/*
 * Serves one network camera address through two clients, a motion-JPEG stream and a snapshot
 * poller. _snapshotsActive decides which client start() runs and whose signals pass on to the
 * shared Wi-Fi source shape. When the stream reports an address of single pictures, the source
 * stops it and polls instead, until stop() restores the configured choice. Coroutines compare a
 * saved _runGeneration after an await, so a start() or stop() made meanwhile takes over and the
 * older one returns.
 */
#include "core/camera/network_camera_source.h"

#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

namespace ivro {

// The base is initialised before _options, so it takes the environment out of options first; do
// not rely on _options.environment afterwards.
NetworkCameraSource::NetworkCameraSource(Options options)
    : WifiJpegCameraSource(QStringLiteral("Ready to connect to %1.").arg(options.address.displayText()),
                           std::move(options.environment)),
      _options(std::move(options)) {
    // Both clients share one pin set, so a certificate pinned by trustCertificate() also holds
    // after a switch between them; that method uses the pointer without a check.
    if (!_options.pins)
        _options.pins = std::make_shared<CertificatePins>();
    _stream = makeShared<NetworkMjpegStreamClient>(_options.address, _options.pins, _options.timings);
    _snapshots = makeShared<NetworkSnapshotClient>(_options.address, _options.pins, _options.snapshotInterval,
                                                   _options.timings);
    _snapshotsActive = _options.snapshots;
    _wire(_stream.get());
    _wire(_snapshots.get());
    connect(_stream.get(), &NetworkMjpegStreamClient::singlePictureAddress, this,
            [this] { spawn(_switchToSnapshots(), "network camera snapshots"); });
}

NetworkCameraSource::~NetworkCameraSource() = default;

template <typename Client> void NetworkCameraSource::_wire(Client* client) {
    // Only the active client speaks for the source; the other one is stopped.
    auto active = [this, client] {
        // Evaluated at each signal: with _snapshotsActive true this yields true for the snapshot
        // client and false for the stream client, so flipping the flag reroutes the signals
        // without reconnecting them.
        return _snapshotsActive == std::is_same_v<Client, NetworkSnapshotClient>;
    };
    connect(client, &Client::stateChanged, this, [this, active](NetworkCameraState state) {
        if (active())
            _handleState(state);
    });
    connect(client, &Client::status, this, [this, active](const QString& text) {
        if (active())
            _handleStatus(text);
    });
    connect(client, &Client::frame, this, [this, active](const QByteArray& jpeg) {
        if (active())
            _onFrame(jpeg);
    });
    connect(client, &Client::rawFrame, this, [this, active](const QByteArray& jpeg) {
        if (active())
            _onRawFrame(jpeg);
    });
    connect(client, &Client::stats, this, [this, active](const MoLinkStreamStats& stats) {
        if (active())
            _handleStats(stats);
    });
}

std::optional<QByteArray> NetworkCameraSource::_clientLatestJpeg() const {
    return _snapshotsActive ? _snapshots->latestJpeg() : _stream->latestJpeg();
}

std::optional<UntrustedCertificate> NetworkCameraSource::untrustedCertificate() const {
    return _snapshotsActive ? _snapshots->access().untrustedCertificate()
                            : _stream->access().untrustedCertificate();
}

QCoro::Task<> NetworkCameraSource::_startActive() {
    if (_snapshotsActive)
        co_await _snapshots->start();
    else
        co_await _stream->start();
}

QCoro::Task<> NetworkCameraSource::_stopActive() {
    if (_snapshotsActive)
        co_await _snapshots->stop();
    else
        co_await _stream->stop();
}

QCoro::Task<> NetworkCameraSource::start() {
    auto self = shared_from_this();
    const quint64 generation = ++_runGeneration;
    _beginStart();
    co_await _startActive();
    if (_disposed() || generation != _runGeneration)
        co_return;
    _setRunning(_snapshotsActive ? _snapshots->isRunning() : _stream->isRunning());
    _setBusy(false);
}

QCoro::Task<> NetworkCameraSource::_switchToSnapshots() {
    auto self = shared_from_this();
    // A repeated report, or one arriving after the stream was stopped, ends here.
    if (_disposed() || _snapshotsActive || !_stream->isRunning())
        co_return;
    // Read but not raised: the switch belongs to the current run, and only a newer start() or
    // stop() may cancel it.
    const quint64 generation = _runGeneration;
    co_await _stream->stop();
    if (_disposed() || generation != _runGeneration)
        co_return;
    // Flipped after the stream has stopped but before polling starts, so the poller's first
    // signals already pass the filter in _wire().
    _snapshotsActive = true;
    co_await _snapshots->start();
}

QCoro::Task<> NetworkCameraSource::trustCertificate() {
    auto self = shared_from_this();
    const std::optional<UntrustedCertificate> refused = untrustedCertificate();
    if (!refused)
        co_return;
    // Pinned before the running check: on a stopped source the pin simply waits for the next
    // start().
    _options.pins->pin(refused->endpoint, refused->sha256);
    if (!isRunning())
        co_return;
    const quint64 generation = _runGeneration;
    co_await _stopActive();
    if (_disposed() || generation != _runGeneration)
        co_return;
    co_await _startActive();
}

QCoro::Task<> NetworkCameraSource::stop() {
    auto self = shared_from_this();
    // Raised before the first await, so a start or switch that is still suspended returns instead
    // of starting a client again.
    ++_runGeneration;
    co_await _finishRecordingForStop();
    // Both clients are stopped, whichever is active, because a switch may be halfway between them.
    co_await _stream->stop();
    co_await _snapshots->stop();
    _snapshotsActive = _options.snapshots;
    _resetAfterStop();
}

void NetworkCameraSource::dispose() {
    if (isDisposed())
        return;
    _disposeShape();
    disconnect(_stream.get(), nullptr, this, nullptr);
    disconnect(_snapshots.get(), nullptr, this, nullptr);
    _stream->dispose();
    _snapshots->dispose();
}

} // namespace ivro
