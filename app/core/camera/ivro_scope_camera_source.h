#pragma once

#include "core/camera/wifi_jpeg_camera_source.h"
#include "core/ivro_scope/ivro_scope_shutter_client.h"
#include "core/ivro_scope/ivro_scope_stream_client.h"

namespace ivro {

// Where the legacy scope's clients connect; tests point them at the simulator.
struct IvroScopeEndpoints {
    QString host = QString::fromLatin1(IvroScopeConfig::defaultHost);
    quint16 streamPort = IvroScopeConfig::streamPort;
    quint16 shutterPort = IvroScopeShutterClient::defaultPort;
    IvroScopeStreamTimings streamTimings;
    IvroScopeShutterTimings shutterTimings;
};

// The legacy scope as a camera source: its HTTP motion-JPEG stream plus the TCP
// socket of its shutter button.
class IvroScopeCameraSource : public WifiJpegCameraSource {
    Q_OBJECT
public:
    struct Options {
        bool enableHardwareShutter = true;
        IvroScopeEndpoints endpoints;
        WifiSourceEnvironment environment;
    };

    explicit IvroScopeCameraSource(Options options);
    IvroScopeCameraSource() : IvroScopeCameraSource(Options{}) {}
    ~IvroScopeCameraSource() override;

    // Passed on to the clients; takes effect at their next connection attempt.
    void configure(const QString& host, std::optional<bool> autoReconnectEnabled = std::nullopt);

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void dispose() override;

    bool enableHardwareShutter() const { return _enableHardwareShutter; }
    IvroScopeStreamClient* client() const { return _client.get(); }
    IvroScopeShutterClient* shutterClient() const { return _shutterClient.get(); }
    bool isHardwareShutterClosed() const { return _shutterClosed; }

protected:
    std::optional<QByteArray> _clientLatestJpeg() const override { return _client->latestJpeg(); }
    QString _noPreviewText() const override { return QStringLiteral("No Ivro-Scope preview"); }

private:
    bool _enableHardwareShutter;
    std::shared_ptr<IvroScopeStreamClient> _client;
    std::shared_ptr<IvroScopeShutterClient> _shutterClient;
    bool _shutterClosed = false;
    // Bumped by start() and stop(): a start still awaiting the stream finds it moved on.
    quint64 _runGeneration = 0;
};

} // namespace ivro
