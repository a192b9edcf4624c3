#pragma once

#include "core/netcam/network_camera_http_access.h"
#include "core/stream/mjpeg_http_stream_client.h"
#include "core/stream/stream_types.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace ivro {

// A network camera's snapshot address (one JPEG per request), asked again at a
// chosen rate: each request starts one interval after the previous one started,
// or at once when that one took longer. Publishes like a motion-JPEG client: the
// same states, status lines, frames, raw frames and statistics tick. A failed
// request is a drop: reported, then asked again after the reconnect delay.
//
// UI thread only; create with makeShared(). One manager for the client's whole
// run, so connections are kept alive and a Digest nonce is reused.
class NetworkSnapshotClient : public QObject, public std::enable_shared_from_this<NetworkSnapshotClient> {
    Q_OBJECT
public:
    // The largest picture taken; a longer answer is refused.
    static constexpr qint64 kMaxPictureBytes = 0x500000;

    NetworkSnapshotClient(NetworkCameraAddress address, std::shared_ptr<CertificatePins> pins,
                          std::chrono::milliseconds interval, NetworkCameraTimings timings = {});
    ~NetworkSnapshotClient() override;

    // Completes when the first request has ended. Does nothing when running.
    QCoro::Task<> start();
    QCoro::Task<> stop();
    void dispose();

    bool isRunning() const { return _running; }
    bool isClosed() const { return _closed; }
    NetworkCameraState state() const { return _state; }
    const std::optional<QByteArray>& latestJpeg() const { return _latestJpeg; }
    std::chrono::milliseconds interval() const { return _interval; }
    const NetworkCameraHttpAccess& access() const { return *_access; }

signals:
    void stateChanged(ivro::NetworkCameraState state);
    void status(const QString& text);
    void frame(const QByteArray& jpeg);
    void rawFrame(const QByteArray& jpeg);
    void stats(const ivro::MoLinkStreamStats& stats);
    // Ends the wait between two requests (stop).
    void _wake();

private:
    // One request; the picture, or the failure text in `failure`.
    QCoro::Task<std::optional<QByteArray>> _fetchOnce(QString& failure);
    // One request and what follows it; how long to wait before the next one.
    QCoro::Task<std::chrono::milliseconds> _attempt(quint64 run);
    QCoro::Task<> _pollLoop(quint64 run, std::chrono::milliseconds wait);
    void _abortRequest();
    void _setState(NetworkCameraState state);
    void _status(const QString& text);

    NetworkCameraHttpAccess* _access;
    const std::chrono::milliseconds _interval;
    const NetworkCameraTimings _timings;
    QNetworkAccessManager* _http = nullptr;
    QPointer<QNetworkReply> _reply;
    QTimer* _statsTimer;
    MoLinkFpsCounter _counter;
    bool _running = false;
    bool _closed = false;
    // Bumped by start() and stop(): a loop of an older run finds it moved on.
    quint64 _run = 0;
    NetworkCameraState _state = NetworkCameraState::disconnected;
    std::optional<QByteArray> _latestJpeg;
};

} // namespace ivro
