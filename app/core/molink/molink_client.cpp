#include "core/molink/molink_client.h"

#include "core/molink/molink_one_shot.h"
#include "core/molink/molink_worker_messages.h"
#include "core/support/errors.h"

namespace ivro {

namespace msg = MoLinkWorkerMessages;

MoLinkClient::MoLinkClient(MoLinkClientSettings settings)
    : _settings(std::move(settings)), _cameraIp(_settings.cameraIp) {
    connect(&_statsTimer, &QTimer::timeout, this, &MoLinkClient::_emitStats);
}

MoLinkClient::~MoLinkClient() {
    // Normally dispose() did this already; a worker must never outlive us unkilled.
    if (_worker)
        _worker->kill();
}

void MoLinkClient::configure(const QString& cameraIp) {
    const QString trimmed = cameraIp.trimmed();
    if (!trimmed.isEmpty())
        _cameraIp = trimmed;
    _autoDiscover = true;
}

QCoro::Task<> MoLinkClient::start() {
    auto self = shared_from_this();
    if (_running || _starting || _disposed)
        co_return;
    const quint64 generation = ++_generation;
    _starting = true;
    try {
        co_await _ensureWorker();
    } catch (...) {
        _starting = false;
        throw;
    }
    _starting = false;
    // stop() or dispose() came while the worker was starting.
    if (_disposed || generation != _generation || !_commandEndpoint)
        co_return;
    if (!_throttle)
        _throttle = new MoLinkUiFrameThrottle([this](const QByteArray& frame) { _publishFrame(frame); },
                                              {.interval = _settings.timings.displayInterval}, this);
    _startStatsTimer();
    _running = true;
    _commandEndpoint->post(msg::startCommand(_cameraIp, _autoDiscover, false));
}

QCoro::Task<> MoLinkClient::_ensureWorker() {
    if (_commandEndpoint && _worker)
        co_return;
    _resetWorker();

    auto ready = std::make_shared<MoLinkOneShot>();
    _ready = ready;
    auto* endpoint = new QObject(this);
    _eventEndpoint = endpoint;
    const auto isCurrent = [this, endpoint] { return _eventEndpoint == endpoint; };

    auto* thread = new MoLinkWorkerThread(
        _settings.workerMain ? _settings.workerMain : MoLinkWorkerThread::defaultMain(_settings.worker));
    connect(
        thread, &MoLinkWorkerThread::event, endpoint,
        [this, isCurrent](const QVariantList& message) {
            if (isCurrent())
                _onWorkerEvent(message);
        },
        Qt::QueuedConnection);
    connect(
        thread, &MoLinkWorkerThread::errorReport, endpoint,
        [this, isCurrent](const QString& text) {
            if (isCurrent())
                _onWorkerError(text);
        },
        Qt::QueuedConnection);
    _worker = thread;
    thread->start();

    const bool announced = co_await ready->wait(_settings.timings.readyTimeout);
    if (!announced || _ready != ready)
        throw IvroError(QStringLiteral("MoLink worker failed to start."));
    _commandEndpoint = qobject_cast<MoLinkCommandEndpoint*>(ready->value().value<QObject*>());
    if (!_commandEndpoint)
        throw IvroError(QStringLiteral("MoLink worker failed to start."));
}

void MoLinkClient::_resetWorker() {
    if (_eventEndpoint) {
        // Queued messages of this worker may still be on their way to it;
        // deleting it later, after cutting it loose, lets them land on nothing.
        _eventEndpoint->disconnect();
        _eventEndpoint->deleteLater();
        _eventEndpoint = nullptr;
    }
    _commandEndpoint = nullptr;
    // A start() still waiting for this worker gives up now rather than at its
    // time-out; the value it gets names no endpoint.
    if (auto ready = std::exchange(_ready, nullptr))
        ready->complete();
    if (_worker) {
        _worker->kill();
        _worker = nullptr;
    }
}

QCoro::Task<> MoLinkClient::stop() {
    auto self = shared_from_this();
    if (!_running && !_worker)
        co_return;
    const quint64 generation = ++_generation;
    _running = false;
    _setState(MoLinkConnectionState::disconnected);
    _latestFrame.reset();
    _stopStatsTimer();
    if (_throttle)
        _throttle->reset();
    if (!_commandEndpoint)
        co_return;

    auto stopped = std::make_shared<MoLinkOneShot>();
    _stopped = stopped;
    _commandEndpoint->post(msg::stopCommand());
    const bool answered = co_await stopped->wait(_settings.timings.stopTimeout);
    if (_stopped == stopped)
        _stopped.reset();
    // A start() after this stop owns the worker now; leave it alone.
    if (!answered && generation == _generation)
        _resetWorker();
}

QCoro::Task<> MoLinkClient::dispose() {
    auto self = shared_from_this();
    if (_disposed)
        co_return;
    _disposed = true;
    co_await stop();
    if (_throttle) {
        _throttle->reset();
        // Possibly inside the throttle's own delivery.
        _throttle->deleteLater();
        _throttle = nullptr;
    }
    _resetWorker();
    _statsTimer.stop();
    _streamsClosed = true;
}

void MoLinkClient::_onWorkerEvent(const QVariantList& message) {
    if (const auto endpoint = msg::parseReadyEvent(message)) {
        if (_ready && !_ready->isCompleted())
            _ready->complete(QVariant::fromValue(*endpoint));
        return;
    }
    if (msg::isStoppedEvent(message)) {
        if (_stopped)
            _stopped->complete();
        return;
    }
    if (const auto text = msg::parseErrorEvent(message)) {
        _status(*text);
        return;
    }
    // What a stopped or disposed client still receives comes from a run that is
    // over for us: stop() has published disconnected already.
    if (!_running || _disposed)
        return;
    if (const auto value = msg::parseStateEvent(message)) {
        _setState(*value);
    } else if (const auto text = msg::parseStatusEvent(message)) {
        _status(*text);
    } else if (const auto fps = msg::parseFpsEvent(message)) {
        _workerFps = *fps;
    } else if (auto frames = msg::parseFrameEvent(message)) {
        _dispatchWorkerFrames(std::move(*frames));
    }
    // "log" and anything else: nothing to do. The client never asks for logs.
}

void MoLinkClient::_onWorkerError(const QString& text) {
    if (_disposed)
        return;
    _status(QStringLiteral("Worker error: ") + text);
    _setState(MoLinkConnectionState::disconnected);
}

void MoLinkClient::_dispatchWorkerFrames(QByteArrayList buffers) {
    if (buffers.isEmpty())
        return;
    const quint64 generation = _generation;
    for (const QByteArray& buffer : std::as_const(buffers)) {
        // A recorder may stop or dispose us while it takes a frame.
        if (_streamsClosed || generation != _generation)
            return;
        emit rawFrames(buffer);
    }
    // Shared, not copied: the bytes are never written to, and a consumer that
    // writes to its array detaches its own copy. Only the newest is shown.
    if (_throttle && generation == _generation)
        _throttle->offer(std::move(buffers.last()));
}

void MoLinkClient::_publishFrame(const QByteArray& frame) {
    _displayCounter.record();
    _latestFrame = frame;
    if (!_streamsClosed)
        emit frames(frame);
}

void MoLinkClient::_setState(MoLinkConnectionState value) {
    if (!_streamsClosed)
        emit state(value);
}

void MoLinkClient::_status(const QString& text) {
    if (!_streamsClosed)
        emit status(text);
}

void MoLinkClient::_startStatsTimer() {
    _statsTimer.stop();
    _workerFps = 0;
    _displayCounter.reset();
    _statsTimer.start(_settings.timings.statsInterval);
}

void MoLinkClient::_stopStatsTimer() {
    _statsTimer.stop();
    _workerFps = 0;
    _displayCounter.reset();
}

void MoLinkClient::_emitStats() {
    if (_streamsClosed)
        return;
    emit stats(MoLinkStreamStats{_displayCounter.consumePerSecond()});
}

} // namespace ivro
