/*
 * Lays out and refreshes the controls over a live picture: back, recording badge, tools panel,
 * measuring and the last captured photo. The state comes from two places, the view last passed to
 * render and the camera source, which is asked again on each render. Buttons change a flag and
 * call render with the kept view, and render ends by placing the widgets through _layout.
 * showCapturedPhoto only stores its photo, so a render must follow it, while forgetPicture hides
 * its widgets directly.
 */
#include "features/session/live_session_page.h"

#include "core/platform/clipboard.h"
#include "features/camera/captured_photo_preview.h"
#include "features/camera/live_view_tools_bar.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/camera/recording_status_badge.h"
#include "features/chrome/chrome_back_button.h"
#include "features/chrome/chrome_chip.h"
#include "features/chrome/chrome_halo_button.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/chrome_top_left_slot.h"
#include "features/measure/live_measure_tools.h"
#include "features/measure/measure_choices.h"
#include "features/session/photo_format_toggle.h"
#include "features/session/video_quality_toggle.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QScrollArea>

namespace ivro {

namespace {
constexpr double kDimmedWhileRecording = 0.45;
} // namespace

LiveSessionPage::LiveSessionPage(LiveViewTransform* transform, std::shared_ptr<CameraSource> source,
                                 std::shared_ptr<RecordingQualitySetting> recordingQuality,
                                 std::function<void()> onBack, QWidget* parent,
                                 std::shared_ptr<AppSettings> settings, LiveMeasureSetup measure,
                                 std::shared_ptr<PhotoFormatSetting> photoFormat)
    : QWidget(parent), _source(std::move(source)), _onBack(std::move(onBack)), _settings(std::move(settings)),
      _measureSetup(std::move(measure)) {
    // A store passed in is used as it stands; only the one created here is loaded. _measureSetup
    // shares ownership of the store and the clipboard, which the measuring tools receive as raw
    // pointers.
    if (!_measureSetup.calibrations) {
        _measureSetup.calibrations = std::make_shared<CalibrationStore>();
        _measureSetup.calibrations->load();
    }
    if (!_measureSetup.clipboard)
        _measureSetup.clipboard = std::make_shared<SystemClipboard>();
    setObjectName(QStringLiteral("livePage"));
    // With settings but no kept choice, the panel starts open.
    if (_settings)
        _toolsOpen = _settings->toolsPanelOpen().value_or(true);
    _layer = new LiveViewTransformLayer(transform, _source.get(), this);

    _back = new ChromeBackButton(_onBack);
    _back->setObjectName(QStringLiteral("liveBackButton"));
    _back->setToolTip(QStringLiteral("Back"));
    _backSlot = new ChromeTopLeftSlot(_back, this);

    _badge = new RecordingStatusBadge(this);
    _qualityToggle = new VideoQualityToggle(std::move(recordingQuality), this);
    // Without a format setting there is no toggle, so later uses check the pointer.
    if (photoFormat)
        _formatToggle = new PhotoFormatToggle(std::move(photoFormat), this);

    _toolsColumn = new QWidget(this);
    _toolsColumn->setObjectName(QStringLiteral("liveToolsColumn"));
    _toolsScroll = new QScrollArea;
    _toolsScroll->setObjectName(QStringLiteral("liveToolsScroll"));
    _toolsScroll->setFrameShape(QFrame::NoFrame);
    _toolsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The wheel still scrolls; a bar would not fit the narrow column.
    _toolsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _toolsScroll->setAttribute(Qt::WA_TranslucentBackground);
    _toolsScroll->viewport()->setAutoFillBackground(false);
    // Scoped: a rule without a selector reaches the buttons' tooltips and paints them black.
    _toolsScroll->setStyleSheet(
        QStringLiteral("#liveToolsScroll, #liveToolsScroll QWidget { background: transparent; }"));
    _toolsBar = new LiveViewToolsBar(transform, _source.get());
    _toolsScroll->setWidget(_toolsBar);
    // The scroll area leaves the bar's size alone, so _layout has to set it.
    _toolsScroll->setWidgetResizable(false);
    _toolsPanel = new ChromeChip(_toolsScroll, _toolsColumn);
    _toolsPanel->setObjectName(QStringLiteral("liveToolsPanel"));
    _toolsPanel->setMargins(QMarginsF(12, 12, 12, 4));
    _toolsPanel->setRadius(16);
    _toolsButton = new ChromeHaloButton(ChromeGlyph::expandMore, {}, QStringLiteral("Tools"), 48, 72, 24, 0,
                                        _toolsColumn);
    _toolsButton->setObjectName(QStringLiteral("liveToolsButton"));

    _measure = new LiveMeasureTools(_layer, transform, _source.get(), _measureSetup.calibrations.get(),
                                    _measureSetup.clipboard.get(), this);
    connect(_measure, &LiveMeasureTools::message, this, &LiveSessionPage::measureMessage);
    // Owned by the overlay it keeps the choices of.
    new MeasureChoicesKeeper(_measure->overlay(), _measure->workspace()->burnBox(), _settings);
    // The button and preview callbacks check this pointer before they touch the page.
    QPointer<LiveSessionPage> self(this);
    _measureButton = new ChromeHaloButton(ChromeGlyph::ruler, ChromeAction([self] {
                                              if (self)
                                                  self->setMeasuringOpen(!self->_measureOpen);
                                          }),
                                          QStringLiteral("Measure"), 48, 72, 24, 0, this);
    _measureButton->setObjectName(QStringLiteral("liveMeasureButton"));

    _photoPreview = new CapturedPhotoPreview(this);
    _photoPreview->setOnTap([self] {
        if (!self)
            return;
        // A tap switches between the full and the shrunk preview; the render is needed because the
        // new size also moves the measuring panel below it.
        self->_photoShrunk = !self->_photoShrunk;
        self->render(self->_view);
    });
    _photoPreview->hide();
}

// Each new photo starts at full size, even if the user had shrunk the one before.
void LiveSessionPage::showCapturedPhoto(const QString& path, QSizeF size) {
    _photoPath = path;
    _photoSize = size;
    _photoShrunk = false;
}

// Closing also drops the active drawing tool, so none stays selected on the overlay while its
// panel is hidden. Shapes are not cleared here; forgetPicture does that.
void LiveSessionPage::setMeasuringOpen(bool open) {
    _measureOpen = open;
    if (!open)
        _measure->overlay()->setTool(MeasureTool::none);
    render(_view);
}

void LiveSessionPage::setMeasureDevice(const MeasureDevice& device) {
    _measure->setDevice(device);
}

PhotoMeasurement
LiveSessionPage::photoMeasurement(const std::optional<LiveViewTransformSnapshot>& bakedWith) const {
    return _measure->photoMeasurement(bakedWith);
}

void LiveSessionPage::forgetPicture() {
    // The shapes were drawn on this picture; the next one starts clean.
    _measure->forgetPicture();
    closeTools();
    _photoPath.reset();
    _photoSize.reset();
    _photoShrunk = false;
    _photoPreview->hide();
}

// The settings are not written here: this close comes from the picture going away, so the user's
// kept choice survives it.
void LiveSessionPage::closeTools() {
    // Hidden at once: the page is not drawn again while the picture is gone.
    _toolsOpen = false;
    _toolsPanel->hide();
}

// Both the path and the size must be known, since render dereferences both once this returns true.
// A source that is no longer live hides the photo even while a video is still being saved.
bool LiveSessionPage::_showsCapturedPhoto() const {
    return _photoPath && _photoSize && _source->isLive() && !_view.galleryOpen && !_view.videoMenuOpen;
}

// The back control takes room from the panel only when it is really shown; an open gallery hides
// it whatever the view says.
double LiveSessionPage::toolsPanelMaxHeight() const {
    const double s = ChromeStyle::scaleOf(this);
    const bool showsBack = !_view.galleryOpen && _view.showsBack;
    return ChromeStyle::liveToolsPanelMaxHeight(showsBack, 0, s, height(), 24 * s);
}

// The view is kept so that the page's own callbacks can repeat the render with it. Visibility is
// settled before _layout runs, because the layout asks whether the measuring workspace is visible.
void LiveSessionPage::render(const LiveSessionView& view) {
    _view = view;
    const bool recording = _source->isRecording();
    const bool saving = _source->isSavingVideo();
    const bool gallery = view.galleryOpen;

    _backSlot->setVisible(!gallery && view.showsBack);
    _back->setEnabled(!recording && !saving);
    // Leaving is blocked while a video is recorded or saved: the button is disabled and also loses
    // its action.
    _back->setAction(recording || saving ? ChromeAction{} : ChromeAction(_onBack));

    _badge->setVisible(recording && !saving && !gallery);
    _badge->setElapsed(_source->recordingElapsed());
    _badge->setPaused(_source->isRecordingPaused());

    _qualityToggle->setVisible(view.showsQualityToggle);
    _qualityToggle->setUsable(!recording && !saving);

    _toolsColumn->setVisible(!gallery);
    const bool toolsEnabled = !view.videoMenuOpen && !recording && !saving;
    // The attribute covers the column's children too, so neither the Tools button nor the scrolled
    // tools get the mouse while a video is recorded or saved.
    _toolsColumn->setAttribute(Qt::WA_TransparentForMouseEvents, recording || saving);
    if (recording || saving) {
        // Render may run many times during one recording, so an effect already in place is kept
        // instead of being replaced.
        if (!_toolsColumn->graphicsEffect()) {
            auto* dim = new QGraphicsOpacityEffect(_toolsColumn);
            dim->setOpacity(kDimmedWhileRecording);
            _toolsColumn->setGraphicsEffect(dim);
        }
    } else if (_toolsColumn->graphicsEffect()) {
        // Qt deletes the installed effect when it is set to null, so the next recording creates a
        // fresh one.
        _toolsColumn->setGraphicsEffect(nullptr);
    }
    _toolsPanel->setVisible(_toolsOpen);
    _toolsButton->setToolTip(_toolsOpen ? QStringLiteral("Close tools") : QStringLiteral("Tools"));
    // Closed, the glyph is turned by two quarters, so it points the opposite way.
    _toolsButton->setGlyphQuarterTurns(_toolsOpen ? 0 : 2);
    QPointer<LiveSessionPage> self(this);
    // An open video menu also takes the action away, though the column is neither dimmed nor
    // closed to the mouse then. A click stores the new choice before drawing it.
    _toolsButton->setAction(toolsEnabled ? ChromeAction([self] {
        if (!self)
            return;
        self->_toolsOpen = !self->_toolsOpen;
        if (self->_settings)
            self->_settings->setToolsPanelOpen(self->_toolsOpen);
        self->render(self->_view);
    })
                                         : ChromeAction{});

    _measureButton->setVisible(!gallery);
    if (_formatToggle)
        _formatToggle->setVisible(_toolsOpen && !gallery && !view.videoMenuOpen);
    _measureButton->setToolTip(_measureOpen ? QStringLiteral("Close measuring") : QStringLiteral("Measure"));
    _measure->workspace()->setVisible(_measureOpen && !gallery && !view.videoMenuOpen);

    const bool showPreview = _showsCapturedPhoto();
    if (showPreview) {
        _photoPreview->setPhoto(*_photoPath, _photoSize->toSize());
        _photoPreview->setShrunk(_photoShrunk);
    }
    _photoPreview->setVisible(showPreview);
    _layout();
}

// The x offset adds up the column's left margin and the widths named below. At scale 1 it is 20 +
// 84 + 8 + 72 + 8 = 192, and y is the page height less 96, so 704 on a page 800 high. _layout
// places the format toggle from the same point.
QPoint LiveSessionPage::seriesButtonPlace(QSize page, double s) {
    // The tools column, a gap, the measuring button, a gap.
    return QPoint(qRound(20 * s + 84 * s + 8 * s + 72 * s + 8 * s), page.height() - qRound(24 * s + 72 * s));
}

// A hidden page skips the work; the next render lays it out.
void LiveSessionPage::resizeEvent(QResizeEvent*) {
    if (isVisible())
        _layout();
}

void LiveSessionPage::_layout() {
    const double s = ChromeStyle::scaleOf(this);
    const int w = width();
    const int h = height();
    _layer->setGeometry(0, 0, w, h);

    const QSize badge = _badge->sizeHint();
    _badge->setGeometry((w - badge.width()) / 2, qRound(24 * s), badge.width(), badge.height());

    _qualityToggle->adjustSize();
    const QSize toggle = _qualityToggle->sizeHint();
    _qualityToggle->setGeometry(w - qRound(16 * s) - toggle.width(), qRound(24 * s), toggle.width(),
                                toggle.height());

    const QSize preview = _photoPreview->sizeHint();
    _photoPreview->setGeometry(w - qRound(16 * s) - preview.width(), qRound(24 * s), preview.width(),
                               preview.height());

    // The tools column: the panel (when open) over the Tools button, bottom-left,
    // never reaching up into the back control.
    const double columnWidth = 84 * s;
    const double button = 72 * s;
    const double gap = 8 * s;
    double panelHeight = 0;
    if (_toolsOpen) {
        // The limit decides whether the tools scroll. At scale 1, a limit of 400 is below 532, so
        // the scroll area gets 400 - 28 = 372 and the panel 372 + 16 = 388. From 532 up, the bar's
        // natural height is used. With a limit of 10 the area is 0 and the panel is cut to 10
        // instead of 16.
        const double maxHeight = toolsPanelMaxHeight();
        const double natural = _toolsBar->sizeHint().height();
        const double area = maxHeight < 532 * s ? std::max(maxHeight - 28 * s, 0.0) : natural;
        _toolsScroll->setFixedHeight(qRound(area));
        // The bar gets its size before the scroll area copies its width.
        _toolsBar->setFixedSize(_toolsBar->sizeHint());
        _toolsScroll->setFixedWidth(_toolsBar->width());
        // Below its margins the panel is cut rather than reach into the back control.
        panelHeight = std::min(area + 16 * s, maxHeight);
        const double panelWidth = 48 * s + 24 * s;
        _toolsPanel->setGeometry(qRound((columnWidth - panelWidth) / 2), 0, qRound(panelWidth),
                                 qRound(panelHeight));
    }
    // Open with a 388 high panel at scale 1, the column is 388 + 8 + 72 = 468 high; closed, just
    // the 72 of the button.
    const double columnHeight = (_toolsOpen ? panelHeight + gap : 0) + button;
    // The button sits at the column's bottom edge, and the column ends at a fixed distance from
    // the page's, so opening the panel grows upward and leaves the button in place.
    _toolsButton->setGeometry(qRound((columnWidth - _toolsButton->width()) / 2),
                              qRound(columnHeight - _toolsButton->height()), _toolsButton->width(),
                              _toolsButton->height());
    _toolsColumn->setGeometry(qRound(20 * s), qRound(h - 24 * s - columnHeight), qRound(columnWidth),
                              qRound(columnHeight));
    // The transform layer fills the page, so controls are raised above it; the back slot comes
    // after the column and wins where they overlap.
    _toolsColumn->raise();
    _backSlot->raise();

    // Measuring: its button beside the tools column, its panel along the right edge.
    _measureButton->setGeometry(qRound(20 * s + columnWidth + 8 * s), qRound(h - 24 * s - button),
                                _measureButton->width(), _measureButton->height());
    _measureButton->raise();
    if (_formatToggle) {
        _formatToggle->adjustSize();
        const QSize chip = _formatToggle->sizeHint();
        // Starts right of the place reserved for the series button: at scale 1, 192 + 72 + 12 =
        // 276.
        _formatToggle->setGeometry(seriesButtonPlace(size(), s).x() + qRound(button + 12 * s),
                                   h - qRound(24 * s) - chip.height(), chip.width(), chip.height());
        _formatToggle->raise();
    }
    // Never more than half the page: a page 600 wide at scale 1 gives 300 instead of 340.
    const int panelWidth = std::min(qRound(340 * s), w / 2);
    // With a photo showing, the workspace starts below it. At scale 1, a preview 100 high gives 24
    // + 100 + 8 = 132, which leaves 644 of a page 800 high; without a photo it starts at 24. The
    // height is held at zero on pages too low for it.
    const int top = qRound(24 * s) + preview.height() + qRound(8 * s);
    _measure->workspace()->setGeometry(
        w - panelWidth - qRound(16 * s), _showsCapturedPhoto() ? top : qRound(24 * s), panelWidth,
        std::max(0, h - (_showsCapturedPhoto() ? top : qRound(24 * s)) - qRound(24 * s)));
    _measure->workspace()->raise();
    // Tells the measuring layer which strip on the right is hidden by the workspace, its margin
    // included; the strip is empty when the workspace is not visible. This has to follow the
    // visibility set in render.
    _measure->measureLayer()->setCoveredMargins(
        _measure->workspace()->isVisible() ? QMargins(0, 0, panelWidth + qRound(16 * s), 0) : QMargins());
}

} // namespace ivro
