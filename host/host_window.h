#pragma once

#include "core/platform/app_settings.h"
#include "core/platform/binary_messenger.h"
#include "core/platform/host_services.h"
#include "rgba_h264_encoder_service.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>

namespace ivro {

// The program's one top-level window. It owns the host services the app module
// borrows (the messenger and the encoder service behind it) and tears them down
// in a fixed order: the encoder service first, so an open recording becomes a
// complete file, then the app's widgets, then the messenger they talk through.
// A close while a recording is being saved waits for the save to end.
//
// The window opens where the user left it last time (its settings), unless that
// place is off every screen now; the first time at kOrigin with kSize.
//
// UI thread only. Coordinates are logical pixels; Qt scales them by the monitor's DPI.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint kOrigin{10, 10};
    static constexpr QSize kSize{1280, 720};
    static inline const QString kTitle = QStringLiteral("ivro_view");

    // Without settings the window is remembered in memory only.
    explicit HostWindow(std::shared_ptr<AppSettings> settings = {});
    ~HostWindow() override;

    // Creates the native window (still hidden) at its place and size, applies the
    // title bar theme and starts the host services. False when there is no window.
    bool createWindow();
    // Shows the window, maximized when it was left maximized.
    void showAsLeft();
    // Brings the window to the front for another start of the program: out of the
    // task bar if minimized, raised and given the keyboard.
    void bringToFront();
    // The place the window would be remembered at now.
    WindowPlacement placement() const;

    const HostServices& services() const { return _services; }
    BinaryMessenger* messenger() const { return _messenger.get(); }
    RgbaH264EncoderService* encoderService() const { return _encoderService.get(); }

    // Stops the native services; an open encoding is finalized. The messenger stays,
    // so app calls still get answered ("not implemented"). Safe to call repeatedly.
    void shutDownServices();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _startServices();
    void _placeAsLeft();
    void _noteNormalFrame();

    std::shared_ptr<AppSettings> _settings;
    // The frame of the window while neither maximized nor full screen.
    QRect _normalFrame;
    bool _leftMaximized = false;

    std::unique_ptr<BinaryMessenger> _messenger;
    std::unique_ptr<RgbaH264EncoderService> _encoderService;
    HostServices _services;
    // Set while a close waits for the saves in progress to end.
    QMetaObject::Connection _closeAfterSaves;
};

} // namespace ivro
