#pragma once

#include "features/shell/app_context.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

namespace ivro {

class CaptureTriadBar;
class LiveCaptureController;
class PageStack;
class VideoSavingOverlay;

// The page that stays for the whole run after the splash: a nested page stack
// (source choice first), the capture bar pinned to the bottom above it, and the
// saving overlay over everything while a video is written. It owns the
// LiveCaptureController that live sessions attach to.
class AppShell : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(AppContextPtr app, QWidget* parent = nullptr);
    ~AppShell() override;

    LiveCaptureController* controller() const { return _controller; }
    PageStack* navigator() const { return _navigator; }
    bool galleryRouteOpen() const { return _galleryRouteOpen; }
    CaptureTriadBar* captureBar() const { return _bar; }
    VideoSavingOverlay* savingOverlay() const { return _overlay; }

    const AppContext& app() const { return *_app; }

    // The application context of the shell enclosing `widget`, or none.
    static const AppContext* contextOf(const QWidget* widget);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _render();
    void _layoutChrome();
    Q_INVOKABLE void _openOrCloseGallery();
    void _closeGallery(bool openPhotoMenu = false, bool openVideoMenu = false);
    void _galleryRemoved();
    QWidget* _defaultInitialPage();
    // Follows the top-level window this shell ends up in, for its close requests.
    void _watchWindow();
    // A close asked for while recording: stop the way the Stop button does, then
    // close once the video is written.
    void _continueClose();
    QCoro::Task<> _stopRecordingToClose();

    AppContextPtr _app;
    LiveCaptureController* _controller = nullptr;
    PageStack* _navigator = nullptr;
    CaptureTriadBar* _bar = nullptr;
    VideoSavingOverlay* _overlay = nullptr;
    QPointer<QWidget> _galleryPage;
    bool _galleryRouteOpen = false;
    QPointer<QWidget> _watchedWindow;
    bool _closeWhenSaved = false;
    bool _stopToCloseRunning = false;
};

} // namespace ivro
