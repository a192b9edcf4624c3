/*
 * Polls a network camera for single JPEG pictures and publishes each one as a frame. start() makes
 * the first request itself and then hands over to _pollLoop(), which alternates a wait with
 * _attempt(); _attempt() turns what _fetchOnce() brings into states, status lines and signals, and
 * returns the next wait. The run number ties these together: a polling coroutine remembers the
 * number it began with and gives up once stop() or a later start() has changed it. Every coroutine
 * also holds a shared pointer to the client, so the client must already be owned by one.
 */
#include "core/netcam/network_snapshot_client.h"

#include "core/stream/encrypted_mjpeg_buffer.h"
#include "core/support/spawn.h"
#include "core/support/waker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace ivro {

using namespace std::chrono;

// The interval is held at 20 ms or more: a wish for 0 becomes 20, at most 50 pictures a second.
// The statistics timer is only set up here; start() runs it.
NetworkSnapshotClient::NetworkSnapshotClient(NetworkCameraAddress address,
                                             std::shared_ptr<CertificatePins> pins, milliseconds interval,
                                             NetworkCameraTimings timings)
    : _access(new NetworkCameraHttpAccess(std::move(address), std::move(pins))),
      _interval(std::max(interval, milliseconds(20))), _timings(timings), _statsTimer(new QTimer(this)) {
    _access->setParent(this);
    _statsTimer->setInterval(_timings.statsInterval);
    connect(_statsTimer, &QTimer::timeout, this, [this] {
        const auto fps = _counter.consumePerSecond();
        if (!_closed)
            emit stats(MoLinkStreamStats{fps});
    });
}

NetworkSnapshotClient::~NetworkSnapshotClient() {
    _abortRequest();
}

QCoro::Task<> NetworkSnapshotClient::start() {
    auto self = shared_from_this();
    if (_running || _closed)
        co_return;
    _running = true;
    const quint64 run = ++_run;
    if (!_http) {
        _http = new QNetworkAccessManager(this);
        _http->setAutoDeleteReplies(false);
    }
    _statsTimer->start();
    _status(QStringLiteral("Connecting to %1…").arg(_access->address().displayText()));
    _setState(NetworkCameraState::connecting);
    const milliseconds wait = co_await _attempt(run);
    // stop() and another start() may both have come during the first request. The number has then
    // gone from 1 to 3, and run 1 must not begin a second loop beside that of run 3.
    if (run != _run)
        co_return;
    spawn(_pollLoop(run, wait), "snapshot polling");
}

QCoro::Task<> NetworkSnapshotClient::_pollLoop(quint64 run, milliseconds wait) {
    auto self = shared_from_this();
    while (run == _run) {
        // stop() wakes the wait: the loop ends then, not a whole interval later.
        co_await awaitSignal(this, &NetworkSnapshotClient::_wake, wait);
        if (run != _run)
            co_return;
        wait = co_await _attempt(run);
    }
}

QCoro::Task<milliseconds> NetworkSnapshotClient::_attempt(quint64 run) {
    auto self = shared_from_this();
    const auto began = steady_clock::now();
    QString failure;
    const std::optional<QByteArray> picture = co_await _fetchOnce(failure);
    if (run != _run)
        co_return milliseconds(0);
    if (!picture) {
        _latestJpeg.reset();
        _status(QStringLiteral("Connect failed: ") + failure + QStringLiteral("."));
        _setState(NetworkCameraState::reconnecting);
        co_return _timings.reconnectDelay;
    }
    _latestJpeg = *picture;
    _counter.record();
    if (_state != NetworkCameraState::streaming) {
        _setState(NetworkCameraState::streaming);
        _status(QStringLiteral("Taking pictures from %1 every %2 s.")
                    .arg(_access->address().displayText())
                    .arg(_interval.count() / 1000.0));
    }
    if (!_closed) {
        emit rawFrame(*picture);
        emit frame(*picture);
    }
    const auto spent = duration_cast<milliseconds>(steady_clock::now() - began);
    // With an interval of 1000 ms, a request that took 300 ms leaves 700 to wait; one that took
    // 1400 leaves 0.
    co_return std::max(milliseconds(0), _interval - spent);
}

QCoro::Task<std::optional<QByteArray>> NetworkSnapshotClient::_fetchOnce(QString& failure) {
    auto self = shared_from_this();
    QNetworkRequest request;
    _access->prepare(request);
    request.setRawHeader("accept", "image/jpeg, */*");
    request.setTransferTimeout(int(_timings.idleTimeout.count()));
    QPointer<QNetworkReply> reply = _http->get(request);
    _reply = reply;
    _access->watch(*_http, *reply);
    // A picture larger than any camera sends ends the request as it grows.
    connect(reply.data(), &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (reply && received > kMaxPictureBytes)
            reply->abort();
    });

    bool finished = false;
    {
        Waker waker;
        waker.watch(reply.data(), &QNetworkReply::finished);
        // The predicate waits for the whole answer, so connectTimeout also limits the download of
        // the picture.
        finished =
            co_await waitUntil(waker, _timings.connectTimeout, [&] { return !reply || reply->isFinished(); });
    }
    if (!reply) {
        failure = QStringLiteral("stopped");
        co_return std::nullopt;
    }
    // Frees the reply on each return below; automatic deletion is off for this manager.
    struct Release {
        QPointer<QNetworkReply>& reply;
        ~Release() {
            if (reply)
                reply->deleteLater();
        }
    } release{reply};
    if (!finished) {
        // abort() emits signals of its own, so the progress handler is cut off first.
        disconnect(reply.data(), nullptr, this, nullptr);
        reply->abort();
        failure = QStringLiteral("no answer within %1 s").arg(_timings.connectTimeout.count() / 1000.0);
        co_return std::nullopt;
    }
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        failure = _access->requestFailure(*reply);
        co_return std::nullopt;
    }
    // Asked before error(), which Qt also sets for HTTP statuses such as 404, so this text takes
    // precedence over errorString().
    failure = _access->answerProblem(*reply);
    if (!failure.isEmpty())
        co_return std::nullopt;
    if (reply->error() != QNetworkReply::NoError) {
        failure = reply->bytesAvailable() > kMaxPictureBytes ||
                          reply->error() == QNetworkReply::OperationCanceledError
                      ? QStringLiteral("the picture was cut off")
                      : reply->errorString();
        co_return std::nullopt;
    }
    EncryptedMjpegBuffer cutter;
    const QList<QByteArray> pictures = cutter.add(reply->read(kMaxPictureBytes));
    if (pictures.isEmpty()) {
        failure = QStringLiteral("the answer holds no JPEG picture");
        co_return std::nullopt;
    }
    co_return pictures.last();
}

QCoro::Task<> NetworkSnapshotClient::stop() {
    auto self = shared_from_this();
    // The number moves before the abort and the wake, because both can resume a waiting coroutine,
    // and that one compares its run first.
    ++_run;
    _running = false;
    _abortRequest();
    emit _wake();
    _statsTimer->stop();
    _counter.reset();
    _latestJpeg.reset();
    _setState(NetworkCameraState::disconnected);
    _status(QStringLiteral("Disconnected."));
    co_return;
}

void NetworkSnapshotClient::dispose() {
    if (_closed)
        return;
    // A QCoro task starts running when called and stop() never suspends, so its final state and
    // status go out before _closed silences the signals.
    spawn(stop(), "snapshot dispose");
    _closed = true;
}

void NetworkSnapshotClient::_abortRequest() {
    if (QNetworkReply* reply = _reply.data()) {
        // abort() may emit finished at once, so the member is cleared before anything can react to
        // it.
        _reply = nullptr;
        // The waiting request wakes, finds the run moved on and lets the reply go.
        reply->abort();
    }
}

void NetworkSnapshotClient::_setState(NetworkCameraState state) {
    if (_state == state)
        return;
    _state = state;
    if (!_closed)
        emit stateChanged(state);
}

void NetworkSnapshotClient::_status(const QString& text) {
    if (!_closed)
        emit status(text);
}

} // namespace ivro
