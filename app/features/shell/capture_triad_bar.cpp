/*
 * Stacks four chips in one centred column and turns a single inputs struct into the enabled,
 * selected and visible state of their buttons. The constructor builds the widgets once, scales the
 * gaps and then passes its inputs to setInputs(), which later re-renders call again. Enabling goes
 * through when(), which hands a button either its callback or an empty function. Hiding a row
 * changes the column's size, and the fixed-size layout carries that over to the bar.
 */
#include "features/shell/capture_triad_bar.h"

#include "features/chrome/chrome_chip.h"
#include "features/chrome/chrome_circle_button.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ivro {

namespace {
const QColor orange = QColor::fromRgba(0xFFFFB549);
const QColor pink = QColor::fromRgba(0xFFFABBCB);
const QColor green = QColor::fromRgba(0xFF9BE198);

// Unscaled gaps; _applyScale() multiplies them by the current chrome scale.
constexpr double rowGap = 10;
constexpr double mainGap = 12;
constexpr double videoRowGap = 6;

// The button starts without a parent and without an action. rowChip() gives it a parent by adding
// it to a row's layout, and setInputs() gives it its action.
ChromeSquareButton* mainButton(ChromeGlyph glyph, const QString& tooltip, const char* name) {
    auto* button = new ChromeSquareButton(glyph, tooltip, {});
    button->setObjectName(QLatin1String(name));
    button->setSide(56);
    button->setGlyphSize(28);
    button->setColor(orange);
    return button;
}

ChromeCircleButton* rowButton(ChromeGlyph glyph, const QString& tooltip, const QColor& color,
                              const char* name) {
    auto* button = new ChromeCircleButton(glyph, tooltip, {}, color);
    button->setObjectName(QLatin1String(name));
    return button;
}

// A chip holding a row of buttons; returns the row's layout through `layout`.
ChromeChip* rowChip(const char* name, std::initializer_list<QWidget*> buttons, QHBoxLayout** layout) {
    // The layout is installed on the row before the buttons are added, so addWidget() makes each
    // button a child of the row.
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    for (QWidget* button : buttons)
        box->addWidget(button);
    auto* chip = new ChromeChip(row);
    chip->setObjectName(QLatin1String(name));
    *layout = box;
    return chip;
}

// The action when the button's condition holds; none (disabled) otherwise.
std::function<void()> when(bool condition, const std::function<void()>& action) {
    // An action that is itself empty stays empty even when the condition holds, so a callback the
    // shell left out also disables its button.
    return condition ? action : std::function<void()>();
}
} // namespace

CaptureTriadBar::CaptureTriadBar(QWidget* parent) : CaptureTriadBar(CaptureTriadBarInputs{}, parent) {}

CaptureTriadBar::CaptureTriadBar(const CaptureTriadBarInputs& inputs, QWidget* parent) : QWidget(parent) {
    setObjectName(QLatin1String(ChromeStyle::captureBarName));
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    _gallery = mainButton(ChromeGlyph::gallery, QStringLiteral("Gallery"), "galleryButton");
    _photo = mainButton(ChromeGlyph::camera, QStringLiteral("Photo"), "photoButton");
    _video = mainButton(ChromeGlyph::videoCamera, QStringLiteral("Video"), "videoButton");
    _takePhoto = rowButton(ChromeGlyph::camera, QStringLiteral("Take photo"), orange, "takePhotoButton");
    _record = rowButton(ChromeGlyph::record, QStringLiteral("Record"), pink, "recordButton");
    _pause = rowButton(ChromeGlyph::pause, QStringLiteral("Pause"), green, "pauseButton");
    _stop = rowButton(ChromeGlyph::stop, QStringLiteral("Stop"), green, "stopButton");

    _photoRow = rowChip("photoRow", {_takePhoto}, &_photoRowLayout);
    _videoRow = rowChip("videoRow", {_record, _pause, _stop}, &_videoRowLayout);
    _mainChip = rowChip("mainRow", {_gallery, _photo, _video}, &_mainLayout);

    _status = new QLabel;
    _status->setObjectName(QStringLiteral("seriesStatus"));
    _status->setStyleSheet(QStringLiteral("color: #f4f4f4; font-weight: 600; padding: 2px 8px;"));
    // This row holds a single label, so its layout has no gap to scale and the pointer is dropped
    // after the call.
    QHBoxLayout* statusLayout = nullptr;
    _statusRow = rowChip("seriesStatusRow", {_status}, &statusLayout);

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // Keeps the bar at the column's size hint, so it shrinks and grows as rows hide and show.
    _column->setSizeConstraint(QLayout::SetFixedSize);
    _column->addWidget(_statusRow, 0, Qt::AlignHCenter);
    _column->addWidget(_videoRow, 0, Qt::AlignHCenter);
    _column->addWidget(_photoRow, 0, Qt::AlignHCenter);
    _column->addWidget(_mainChip, 0, Qt::AlignHCenter);
    // Tab goes from a button to the row it opens, then on: Gallery, Photo, Take
    // photo, Video, Record, Pause, Stop (rows that do not show are skipped).
    // Set once all of them are in this widget: the order holds only within one window.
    QWidget* order[] = {_gallery, _photo, _takePhoto, _video, _record, _pause, _stop};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    new ChromeScaleWatcher(this, [this] { _applyScale(); });
    // Needs the column and row layouts, so it runs after they are built; later scale changes come
    // through the watcher.
    _applyScale();
    setInputs(inputs);
}

// Rounds each gap to whole pixels: at scale 1.5 the rows are 15 apart, the main buttons 18 and the
// video buttons 9.
void CaptureTriadBar::_applyScale() {
    const double s = ChromeStyle::scaleOf(this);
    // Hidden rows take no room and no spacing in a box layout.
    _column->setSpacing(qRound(rowGap * s));
    _mainLayout->setSpacing(qRound(mainGap * s));
    _videoRowLayout->setSpacing(qRound(videoRowGap * s));
}

void CaptureTriadBar::setInputs(const CaptureTriadBarInputs& inputs) {
    _inputs = inputs;
    const CaptureTriadBarInputs& in = _inputs;
    // A paused recording still counts as recording but not as active: Record is enabled again,
    // Pause is disabled and Stop stays available.
    const bool recordingActive = in.isRecording && !in.isRecordingPaused;
    // Shared by the Photo menu button and Take photo, so the two are enabled together. A running
    // series does not block them.
    const bool photoPossible = in.active && in.canCapturePhoto && !in.isBusy && !in.isRecording;

    _gallery->setSelected(in.galleryOpen);
    _gallery->setAction(when(!in.isRecording && !in.isSavingVideo && !in.seriesRunning, in.onGallery));
    _photo->setSelected(in.photoMenuOpen && in.active);
    _photo->setAction(when(photoPossible, in.onPhotoMenu));
    _video->setSelected(in.videoMenuOpen && in.active);
    _video->setAction(
        when(in.active && in.supportsVideoRecording && !in.isBusy && !in.isRecording && !in.seriesRunning,
             in.onVideoMenu));

    _takePhoto->setAction(when(photoPossible, in.onTakePhoto));
    _record->setAction(when(in.supportsVideoRecording && !in.isBusy && !recordingActive, in.onRecord));
    _pause->setAction(when(!in.isBusy && recordingActive, in.onPause));
    // A source that cannot pause loses the button altogether, while one that can pause shows it
    // disabled when there is nothing to pause.
    _pause->setVisible(in.supportsPauseRecording);
    _stop->setAction(when(!in.isBusy && in.isRecording, in.onStop));

    // At most one of the two rows shows. If both menu flags are set, the video row wins; if the
    // bar is inactive, neither appears.
    const bool videoRow = in.videoMenuOpen && in.active;
    const bool photoRow = !videoRow && in.photoMenuOpen && in.active;
    _status->setText(in.seriesStatus);
    _statusRow->setVisible(!in.seriesStatus.isEmpty());
    _videoRow->setVisible(videoRow);
    _photoRow->setVisible(photoRow);
    // Tells the enclosing layout that the size hint may have changed with the rows.
    updateGeometry();
}

} // namespace ivro
