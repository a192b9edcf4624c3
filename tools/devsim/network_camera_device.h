#pragma once

#include "devsim_options.h"
#include "network_camera_server.h"
#include "sim_device.h"

namespace ivro::devsim {

// A network camera of the kinds found on home and lab networks, over plain
// HTTP: /stream (motion-JPEG, framed as `style` says), /snapshot, /moved (a
// redirect) and /page (not a video), with an optional Basic or Digest password
// (user "viewer", password "s3cret pass").
class NetworkCameraDevice final : public SimDevice {
    Q_OBJECT
public:
    static constexpr quint16 defaultHttpPort = 8081;
    static constexpr const char* httpService = "netcam-http";

    explicit NetworkCameraDevice(DevSimOptions options, QObject* parent = nullptr);

    QString name() const override { return QStringLiteral("netcam"); }
    bool start(QString* error) override;
    QList<ListeningService> services() const override;
    std::optional<CommandReply> handle(const QString& verb, const QStringList& args) override;
    Counters counters() const override;
    QStringList commandHelp() const override;

    NetworkCameraServer* server() const { return _server; }

private:
    DevSimOptions _options;
    NetworkCameraServer* _server;
};

} // namespace ivro::devsim
