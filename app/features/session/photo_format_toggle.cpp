/*
 * Shows the photo format and JPEG quality as rows of buttons over a shared setting. A click writes
 * to the setting and the buttons are then marked from what the setting reports, so they hold no
 * choice of their own. Changes made elsewhere arrive through an observer and take the same path,
 * while a change of scale only redoes fonts and spacing.
 */
#include "features/session/photo_format_toggle.h"

#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"
#include "features/session/choice_segment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ivro {

namespace {
const QString kFormatTooltip =
    QStringLiteral("PNG and TIFF keep every pixel as the camera sent it; JPEG files are smaller.");
const QString kQualityTooltip = QStringLiteral("Higher quality keeps more detail in larger files.");
} // namespace

const std::vector<std::pair<QString, PhotoFormat>>& PhotoFormatToggle::formats() {
    // The order here is the order of the buttons: _render matches button i with entry i.
    static const std::vector<std::pair<QString, PhotoFormat>> all{
        {QStringLiteral("JPEG"), PhotoFormat::jpeg},
        {QStringLiteral("PNG"), PhotoFormat::png},
        {QStringLiteral("TIFF"), PhotoFormat::tiff}};
    return all;
}

PhotoFormatToggle::PhotoFormatToggle(std::shared_ptr<PhotoFormatSetting> setting, QWidget* parent)
    : QWidget(parent), _setting(std::move(setting)) {
    setObjectName(QStringLiteral("photoFormatToggle"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    // Collects each caption, so _relayout can give it a new font when the scale changes.
    const auto addCaption = [&](const QString& text, QLayout* into) {
        auto* caption = new QLabel(text, this);
        caption->setAlignment(Qt::AlignCenter);
        into->addWidget(caption);
        _captions.push_back(caption);
    };
    addCaption(QStringLiteral("Photo format"), column);
    auto* formatRow = new QHBoxLayout;
    column->addLayout(formatRow);
    for (const auto& [label, format] : formats()) {
        auto* button = new ChoiceSegment(label, kFormatTooltip, this);
        formatRow->addWidget(button);
        // The format is copied into the lambda under its own name, since C++17 does not let a
        // structured binding be captured directly.
        connect(button, &QAbstractButton::clicked, this, [this, format = format] {
            _setting->setFormat(format);
            _render();
        });
        _formatButtons.push_back(button);
    }
    // The row is a widget with its own column, keeping caption and buttons together as one item of
    // the outer layout.
    _qualityRow = new QWidget(this);
    auto* qualityColumn = new QVBoxLayout(_qualityRow);
    qualityColumn->setContentsMargins(0, 0, 0, 0);
    addCaption(QStringLiteral("JPEG quality"), qualityColumn);
    auto* qualityRow = new QHBoxLayout;
    qualityColumn->addLayout(qualityRow);
    for (const int quality : PhotoFormatSetting::jpegQualities()) {
        auto* button = new ChoiceSegment(QString::number(quality), kQualityTooltip, _qualityRow);
        qualityRow->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this, quality] {
            _setting->setJpegQuality(quality);
            _render();
        });
        _qualityButtons.push_back(button);
    }
    column->addWidget(_qualityRow);
    // The callback holds a bare this, so the registration must end with the widget; the destructor
    // sees to it.
    _observer = _setting->addObserver([this] { _render(); });
    new ChromeScaleWatcher(this, [this] { _relayout(); });
    // The watcher covers later changes of scale; the first layout and the first marks are made
    // here, once all the buttons exist.
    _relayout();
    _render();
}

// The setting is shared and can outlive this widget, and would then call into a destroyed object.
PhotoFormatToggle::~PhotoFormatToggle() {
    _setting->removeObserver(_observer);
}

bool PhotoFormatToggle::qualityApplies() const {
    return _setting->output().format == PhotoFormat::jpeg;
}

QSize PhotoFormatToggle::sizeHint() const {
    return layout()->sizeHint();
}

void PhotoFormatToggle::_relayout() {
    const double s = ChromeStyle::scaleOf(this);
    layout()->setContentsMargins(qRound(12 * s), qRound(8 * s), qRound(12 * s), qRound(10 * s));
    layout()->setSpacing(qRound(6 * s));
    for (QLabel* caption : _captions) {
        caption->setFont(ChromeStyle::text(11 * s, 600));
        caption->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    }
    for (auto* button : _formatButtons)
        button->updateGeometry();
    for (auto* button : _qualityButtons)
        button->updateGeometry();
    updateGeometry();
    adjustSize();
}

void PhotoFormatToggle::_render() {
    const PhotoOutput output = _setting->output();
    for (size_t i = 0; i < _formatButtons.size(); ++i)
        _formatButtons[i]->setChecked(formats()[i].second == output.format);
    // Dimmed rather than hidden, so the chip keeps its size where it stands.
    for (size_t i = 0; i < _qualityButtons.size(); ++i) {
        // Button i stands for entry i of the quality list. A stored 85 marks the 85 button even
        // while PNG is chosen and the row is disabled, so the quality is still there on returning
        // to JPEG.
        _qualityButtons[i]->setChecked(PhotoFormatSetting::jpegQualities()[i] == output.jpegQuality);
        _qualityButtons[i]->setEnabled(qualityApplies());
    }
    update();
}

void PhotoFormatToggle::paintEvent(QPaintEvent*) {
    paintChoiceChip(*this);
}

} // namespace ivro
