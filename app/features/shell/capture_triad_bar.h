#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ivro {

class ChromeChip;
class ChromeCircleButton;
class ChromeSquareButton;

// What the capture bar shows; the shell fills it on every re-render. An empty
// action disables its button.
struct CaptureTriadBarInputs {
    bool active = false;
    bool galleryOpen = false;
    bool canCapturePhoto = false;
    bool supportsVideoRecording = false;
    bool supportsPauseRecording = false;
    bool isRecording = false;
    bool isRecordingPaused = false;
    bool isBusy = false;
    bool isSavingVideo = false;
    bool videoMenuOpen = false;
    bool photoMenuOpen = false;
    // A time-lapse or burst takes photos: no gallery, no recording meanwhile.
    bool seriesRunning = false;
    // What it says ("12 of 100 · next in 0:04"), shown over the bar; empty: nothing.
    QString seriesStatus;
    std::function<void()> onGallery;
    std::function<void()> onPhotoMenu;
    std::function<void()> onTakePhoto;
    std::function<void()> onVideoMenu;
    std::function<void()> onRecord;
    std::function<void()> onPause;
    std::function<void()> onStop;
};

// The capture bar: Gallery, Photo and Video in the main chip and, above it, the
// photo row (Take photo) or the video row (Record, Pause, Stop). It keeps no
// capture state; every press runs the action it was given. Its size is its
// sizeHint(); a change is announced with updateGeometry().
//
// The buttons are created once and only updated, because a press may make the
// shell re-render the bar from inside that press. A button that is not offered
// is hidden. Object names: seriesStatus (the series' line), galleryButton, photoButton, videoButton,
// photoRow, takePhotoButton, videoRow, recordButton, pauseButton, stopButton.
class CaptureTriadBar : public QWidget {
    Q_OBJECT
public:
    explicit CaptureTriadBar(QWidget* parent = nullptr);
    explicit CaptureTriadBar(const CaptureTriadBarInputs& inputs, QWidget* parent = nullptr);

    void setInputs(const CaptureTriadBarInputs& inputs);
    const CaptureTriadBarInputs& inputs() const { return _inputs; }

private:
    void _applyScale();

    CaptureTriadBarInputs _inputs;
    QVBoxLayout* _column;
    ChromeChip* _statusRow;
    QLabel* _status;
    ChromeChip* _photoRow;
    ChromeChip* _videoRow;
    ChromeChip* _mainChip;
    QHBoxLayout* _photoRowLayout;
    QHBoxLayout* _videoRowLayout;
    QHBoxLayout* _mainLayout;
    ChromeSquareButton* _gallery;
    ChromeSquareButton* _photo;
    ChromeSquareButton* _video;
    ChromeCircleButton* _takePhoto;
    ChromeCircleButton* _record;
    ChromeCircleButton* _pause;
    ChromeCircleButton* _stop;
};

} // namespace ivro
