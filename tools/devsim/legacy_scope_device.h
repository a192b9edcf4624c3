#pragma once

#include "devsim_options.h"
#include "frame_source.h"
#include "mjpeg_http_server.h"
#include "shutter_button_server.h"
#include "sim_device.h"
#include "tcp_listener.h"

#include <memory>

namespace ivro::devsim {

// The legacy scope: a motion-JPEG stream over plain HTTP ("GET /?action=stream")
// and a TCP socket that reports shutter-button presses as the byte 0x65.
class LegacyScopeDevice final : public SimDevice {
    Q_OBJECT
public:
    static constexpr quint16 defaultHttpPort = 8080;
    static constexpr quint16 defaultShutterPort = 5000;
    static constexpr const char* httpService = "legacy-http";
    static constexpr const char* shutterService = "legacy-shutter";

    explicit LegacyScopeDevice(DevSimOptions options, QObject* parent = nullptr);

    QString name() const override { return QStringLiteral("legacy"); }
    bool start(QString* error) override;
    QList<ListeningService> services() const override;
    std::optional<CommandReply> handle(const QString& verb, const QStringList& args) override;
    Counters counters() const override;
    QStringList commandHelp() const override;

    // For tests in the same process; valid after start().
    MjpegHttpServer* stream() const { return _stream; }
    ShutterButtonServer* shutter() const { return _shutter; }

private:
    DevSimOptions _options;
    std::unique_ptr<FrameSource> _frames;
    TcpListener* _httpListener;
    TcpListener* _shutterListener;
    MjpegHttpServer* _stream = nullptr;
    ShutterButtonServer* _shutter = nullptr;
};

// The test pattern or the folder of JPEGs the options ask for; none (with
// `error` set) when the folder has no JPEG.
std::unique_ptr<FrameSource> makeFrameSource(const DevSimOptions& options, QString* error);

} // namespace ivro::devsim
