#pragma once

#include "core/netcam/network_camera_http_access.h"
#include "core/stream/mjpeg_http_stream_client.h"

namespace ivro {

// A network camera's motion-JPEG stream over HTTP(S), from any server: the
// pictures are cut from the body by their JPEG markers, so any multipart
// boundary (or none: bare JPEGs one after the other) and parts with or without
// a length all read the same. Reconnects after a drop like the scopes' clients.
//
// An address that answers with one picture (a snapshot address) is reported
// through singlePictureAddress() and retried no further.
//
// UI thread only; create with makeShared().
class NetworkMjpegStreamClient : public MjpegHttpStreamClient {
    Q_OBJECT
public:
    NetworkMjpegStreamClient(NetworkCameraAddress address, std::shared_ptr<CertificatePins> pins,
                             NetworkCameraTimings timings = {});

    QUrl streamUri() const override { return _access->requestUrl(); }
    NetworkCameraState state() const { return _streamState(); }
    const NetworkCameraHttpAccess& access() const { return *_access; }

signals:
    void stateChanged(ivro::NetworkCameraState state);
    // The address serves single pictures; the client has stopped.
    void singlePictureAddress();

protected:
    void _emitStateChanged(NetworkCameraState state) override;
    void _prepareRequest(QNetworkRequest& request) override { _access->prepare(request); }
    void _watchReply(QNetworkAccessManager& http, QNetworkReply& reply) override;
    QString _answerProblem(QNetworkReply& reply) override;
    QString _requestFailure(QNetworkReply& reply) const override { return _access->requestFailure(reply); }
    void _startWatch() override;
    void _onFrameArrived() override;
    void _stopWatch() override;

private:
    NetworkCameraHttpAccess* _access;
    const std::chrono::milliseconds _frameWatchdogTimeout;
    QTimer* _frameWatchdog;
};

} // namespace ivro
