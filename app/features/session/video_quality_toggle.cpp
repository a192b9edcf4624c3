/*
 * Shows three recording heights as a row of segments under a caption and keeps the checked one in
 * step with a shared setting. A click only writes its height to the setting; which segment is
 * checked is read back from there by _render(), which also runs when the setting notifies its
 * observer. Sizes are kept apart in _relayout(), which runs again when the scale watcher calls it.
 */
#include "features/session/video_quality_toggle.h"

#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"
#include "features/session/choice_segment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ivro {

namespace {
const QString kTooltip =
    QStringLiteral("Lower quality saves quicker, and takes up less space on your device.");
} // namespace

const std::vector<VideoQualityToggle::Segment>& VideoQualityToggle::segments() {
    static const std::vector<Segment> all{
        {QStringLiteral("Lower"), 480}, {QStringLiteral("Standard"), 720}, {QStringLiteral("Higher"), 1080}};
    return all;
}

// The results are positions in segments(), so the two must change together. A height without a
// segment, such as 900, gives 1.
int VideoQualityToggle::selectedIndexFor(int maxHeight) {
    if (maxHeight == 480)
        return 0;
    if (maxHeight == 1080)
        return 2;
    return 1;
}

VideoQualityToggle::VideoQualityToggle(std::shared_ptr<RecordingQualitySetting> setting, QWidget* parent)
    : QWidget(parent), _setting(std::move(setting)) {
    setObjectName(QStringLiteral("videoQualityToggle"));
    setToolTip(kTooltip);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    _caption = new QLabel(QStringLiteral("Video quality"), this);
    _caption->setAlignment(Qt::AlignCenter);
    column->addWidget(_caption);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    for (int i = 0; i < int(segments().size()); ++i) {
        auto* button = new ChoiceSegment(segments()[i].label, kTooltip, this);
        row->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            if (_usable && _setting)
                _setting->setMaxHeight(segments()[i].maxHeight);
            // Also runs when nothing was stored, so the checked segment follows the setting and
            // not the click.
            _render();
        });
        _buttons.push_back(button);
    }
    if (_setting)
        _observer = _setting->addObserver([this] { _render(); });
    new ChromeScaleWatcher(this, [this] { _relayout(); });
    _relayout();
    _render();
}

VideoQualityToggle::~VideoQualityToggle() {
    // The observer captures this, and the shared setting may outlive the widget, so it must not be
    // left registered.
    if (_setting)
        _setting->removeObserver(_observer);
}

int VideoQualityToggle::selectedIndex() const {
    // Without a setting the default height decides the selection.
    return selectedIndexFor(_setting ? _setting->maxHeight() : RecordingQualitySetting::defaultMaxHeight);
}

void VideoQualityToggle::setUsable(bool usable) {
    if (_usable == usable)
        return;
    _usable = usable;
    _render();
}

QSize VideoQualityToggle::sizeHint() const {
    return layout()->sizeHint();
}

void VideoQualityToggle::_relayout() {
    const double s = ChromeStyle::scaleOf(this);
    layout()->setContentsMargins(qRound(12 * s), qRound(8 * s), qRound(12 * s), qRound(10 * s));
    layout()->setSpacing(qRound(6 * s));
    // Item 1 is the segment row, because the constructor adds the caption first; another item put
    // before the row would break this lookup.
    static_cast<QVBoxLayout*>(layout())->itemAt(1)->layout()->setSpacing(qRound(6 * s));
    _caption->setFont(ChromeStyle::text(11 * s, 600));
    _caption->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    for (QAbstractButton* button : _buttons)
        button->updateGeometry();
    updateGeometry();
    adjustSize();
}

void VideoQualityToggle::_render() {
    const int selected = selectedIndex();
    for (int i = 0; i < int(_buttons.size()); ++i) {
        _buttons[i]->setChecked(i == selected);
        _buttons[i]->setEnabled(_usable);
    }
    update();
}

void VideoQualityToggle::paintEvent(QPaintEvent*) {
    paintChoiceChip(*this);
}

} // namespace ivro
