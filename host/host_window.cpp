#include "host_window.h"

#include "windows_integration.h"

#include "core/media/video_save_tracker.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace ivro {

HostWindow::HostWindow(std::shared_ptr<AppSettings> settings)
    : _settings(settings ? std::move(settings) : std::make_shared<AppSettings>()),
      _messenger(std::make_unique<BinaryMessenger>()) {
    _services.messenger = _messenger.get();
    _services.settings = _settings;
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
    _placeAsLeft();
    winId();
    if (!windowHandle())
        return false;
    applyTitleBarTheme(this);
    _startServices();
    return true;
}

void HostWindow::_placeAsLeft() {
    QRect frame(kOrigin, kSize);
    _leftMaximized = false;
    if (const auto left = _settings->windowPlacement()) {
        // Where the title bar would be must be on a screen, or the user could not
        // reach the window (a monitor unplugged since).
        const QPoint titleBar(left->frame.center().x(), left->frame.top() + 16);
        if (QScreen* screen = QGuiApplication::screenAt(titleBar)) {
            const QSize room = screen->availableGeometry().size();
            frame = QRect(left->frame.topLeft(), left->frame.size().boundedTo(room));
            _leftMaximized = left->maximized;
        }
    }
    move(frame.topLeft());
    resize(frame.size());
    _normalFrame = frame;
}

void HostWindow::showAsLeft() {
    if (_leftMaximized)
        showMaximized();
    else
        show();
}

void HostWindow::bringToFront() {
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

WindowPlacement HostWindow::placement() const {
    return {_normalFrame, isMaximized()};
}

void HostWindow::_noteNormalFrame() {
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    _normalFrame = QRect(pos(), size());
}

void HostWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    _noteNormalFrame();
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _noteNormalFrame();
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
    if (event->isAccepted()) {
        _settings->setWindowPlacement(placement());
        shutDownServices();
    }
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (isThemeChangeMessage(eventType, message))
        applyTitleBarTheme(this);
    return QWidget::nativeEvent(eventType, message, result);
}

} // namespace ivro
