#pragma once

#include "core/camera/camera_source_capabilities.h"
#include "core/camera/wifi_jpeg_camera_source.h"
#include "core/netcam/network_mjpeg_stream_client.h"
#include "core/netcam/network_snapshot_client.h"

#include <chrono>
#include <memory>
#include <optional>

namespace ivro {

// A network camera reached over HTTP(S) as a camera source: its motion-JPEG
// stream, or, for an address that serves one picture per request, that picture
// asked for again at the chosen rate. Either way it behaves as the Wi-Fi JPEG
// sources do (preview, photos, recordings, saving on a loss).
class NetworkCameraSource : public WifiJpegCameraSource, public CertificateTrust {
    Q_OBJECT
public:
    struct Options {
        NetworkCameraAddress address;
        std::shared_ptr<CertificatePins> pins;
        NetworkCameraTimings timings;
        // How often a snapshot address is asked; also used when a stream address
        // turns out to serve single pictures.
        std::chrono::milliseconds snapshotInterval{500};
        // Poll the address for single pictures from the start.
        bool snapshots = false;
        WifiSourceEnvironment environment;
    };

    explicit NetworkCameraSource(Options options);
    ~NetworkCameraSource() override;

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void dispose() override;

    const NetworkCameraAddress& address() const { return _options.address; }
    bool isPollingSnapshots() const { return _snapshotsActive; }
    CertificateTrust* certificateTrust() override { return this; }
    // The certificate the last attempt refused, for the user to trust or not.
    std::optional<UntrustedCertificate> untrustedCertificate() const override;
    // Pins the refused certificate for this address and connects again.
    QCoro::Task<> trustCertificate() override;

protected:
    std::optional<QByteArray> _clientLatestJpeg() const override;
    QString _noPreviewText() const override { return QStringLiteral("No network camera preview"); }
    bool _tracksWifiSuggestion() const override { return false; }

private:
    template <typename Client> void _wire(Client* client);
    QCoro::Task<> _switchToSnapshots();
    QCoro::Task<> _startActive();
    QCoro::Task<> _stopActive();

    Options _options;
    std::shared_ptr<NetworkMjpegStreamClient> _stream;
    std::shared_ptr<NetworkSnapshotClient> _snapshots;
    bool _snapshotsActive = false;
    // Bumped by start() and stop(): a switch still under way finds it moved on.
    quint64 _runGeneration = 0;
};

} // namespace ivro
