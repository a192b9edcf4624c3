#include "host_window.h"

#include "windows_integration.h"

#include "core/media/video_save_tracker.h"

#include <QCloseEvent>
#include <QWindow>

namespace ivro {

HostWindow::HostWindow() : _messenger(std::make_unique<BinaryMessenger>()) {
    _services.messenger = _messenger.get();
    setWindowTitle(kTitle);
}

HostWindow::~HostWindow() {
    shutDownServices();
    // The app's widgets may still call the messenger while they go, so they go
    // first; QWidget would only delete them after our members.
    while (!children().isEmpty())
        delete children().constFirst();
}

bool HostWindow::createWindow() {
    move(kOrigin);
    resize(kSize);
    winId();
    if (!windowHandle())
        return false;
    applyTitleBarTheme(this);
    _startServices();
    return true;
}

void HostWindow::_startServices() {
    if (!_encoderService)
        _encoderService = std::make_unique<RgbaH264EncoderService>(_messenger.get());
}

void HostWindow::shutDownServices() {
    _encoderService.reset();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    // A recording being saved (the user's stop, or a lost stream) still has
    // frames on their way to the encoder service: the window stays until the
    // save is done, then closes by itself.
    VideoSaveTracker& saves = VideoSaveTracker::instance();
    if (saves.savesInProgress() > 0) {
        event->ignore();
        if (!_closeAfterSaves)
            _closeAfterSaves = connect(&saves, &VideoSaveTracker::allSaved, this, [this] {
                disconnect(std::exchange(_closeAfterSaves, {}));
                close();
            });
        return;
    }
    QWidget::closeEvent(event);
    // Closing ends the program; a recording in progress must become a complete
    // file before anything else goes.
    if (event->isAccepted())
        shutDownServices();
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (isThemeChangeMessage(eventType, message))
        applyTitleBarTheme(this);
    return QWidget::nativeEvent(eventType, message, result);
}

} // namespace ivro
