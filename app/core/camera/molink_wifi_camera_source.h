#pragma once

#include "core/camera/wifi_jpeg_camera_source.h"
#include "core/molink/molink_client.h"

namespace ivro {

// The MoLink Wi-Fi camera as a camera source: the MoLink client (discovery, the
// framed TCP stream and its worker) on the shared Wi-Fi source shape. Its latest
// JPEG is the newest frame shown, not the newest received: a photo or a frozen
// picture is what the user saw. The camera has no button.
class MoLinkWifiCameraSource : public WifiJpegCameraSource {
    Q_OBJECT
public:
    struct Options {
        // Where the client's worker discovers and connects; defaults are the camera's.
        MoLinkClientSettings client;
        WifiSourceEnvironment environment;
    };

    explicit MoLinkWifiCameraSource(Options options);
    MoLinkWifiCameraSource() : MoLinkWifiCameraSource(Options{}) {}
    ~MoLinkWifiCameraSource() override;

    // The camera's address, used by the next start when discovery finds nothing;
    // a blank text keeps the current one.
    void configure(const QString& cameraIp);

    // Fails (throws) with "MoLink worker failed to start." when the client's
    // worker does not announce itself; the source then stays busy until stop().
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void dispose() override;

    MoLinkClient* client() const { return _client.get(); }

protected:
    std::optional<QByteArray> _clientLatestJpeg() const override { return _client->latestFrame(); }
    QString _noPreviewText() const override { return QStringLiteral("No Wi-Fi preview"); }
    bool _tracksWifiSuggestion() const override { return false; }

private:
    std::shared_ptr<MoLinkClient> _client;
};

} // namespace ivro
