/*
 * Builds a column of measuring controls and keeps it and a MeasureOverlay in step, in both
 * directions. A user's edit runs one of the _apply methods, which makes new settings from the
 * controls and hands them to the overlay; the overlay's changed signal runs _syncFromOverlay,
 * which writes the overlay's state into the controls. The _syncing flag, set during that write,
 * stops the signals it sets off from being applied back. The overlay is held through a QPointer,
 * so these paths do nothing once it is gone. The calibration choice does not touch the overlay
 * here and leaves only as a signal.
 */
#include "features/measure/measure_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace ivro {

namespace {

struct ToolEntry {
    MeasureTool tool;
    const char* text;
    const char* tip;
};
// The order here is the order of the buttons. MeasureTool::none has no entry: it shows as no
// button being pressed.
constexpr ToolEntry kTools[] = {
    {MeasureTool::calibrate, "Calibrate", "Draw a line across something of known length"},
    {MeasureTool::line, "Line", "Length between two points"},
    {MeasureTool::polyline, "Polyline", "Total length; double-click or Enter ends it"},
    {MeasureTool::rectangle, "Rectangle", "Width, height and area"},
    {MeasureTool::circle, "Circle", "Three points on the rim: diameter and area"},
    {MeasureTool::angle, "Angle", "A ray end, the vertex, the other ray end"},
    {MeasureTool::count, "Count", "Numbered marks; Enter starts a new count"},
};

// A unit left out of this list could not be shown: findData would give -1 and the unit box would
// go blank.
constexpr LengthUnit kUnits[] = {LengthUnit::automatic,  LengthUnit::pixel,      LengthUnit::nanometre,
                                 LengthUnit::micrometre, LengthUnit::millimetre, LengthUnit::inch,
                                 LengthUnit::mil};

struct ColourEntry {
    const char* name;
    // Written without alpha; QColor built from a QRgb ignores it and comes out opaque. Green,
    // 0x00E676, is the reticle's default colour (0, 230, 118), so a fresh scene finds its entry.
    QRgb rgb;
};
constexpr ColourEntry kColours[] = {
    {"Green", 0x00E676}, {"Yellow", 0xFFEB3B}, {"Red", 0xFF5252}, {"Cyan", 0x18FFFF}, {"White", 0xFFFFFF},
};

} // namespace

MeasurePanel::MeasurePanel(MeasureOverlay* overlay, QWidget* parent) : QWidget(parent), _overlay(overlay) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);

    auto* tools = new QGridLayout;
    int index = 0;
    for (const ToolEntry& entry : kTools) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(entry.text));
        button->setToolTip(QString::fromUtf8(entry.tip));
        button->setCheckable(true);
        button->setAccessibleName(QString::fromUtf8(entry.text));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const MeasureTool tool = entry.tool;
        // The flag is the state after the click, so pressing the active tool again arrives as
        // false and selects none. Unlike toggled, clicked is not emitted by setChecked, so syncing
        // the buttons never sets a tool.
        connect(button, &QToolButton::clicked, this, [this, tool](bool on) {
            if (_overlay)
                _overlay->setTool(on ? tool : MeasureTool::none);
        });
        // Four buttons to a row: Count, at index 6, lands in row 1, column 2.
        tools->addWidget(button, index / 4, index % 4);
        _tools.emplace(tool, button);
        ++index;
    }
    column->addLayout(tools);

    auto* form = new QFormLayout;
    _calibration = new QComboBox(this);
    _calibration->setAccessibleName(QStringLiteral("Calibration"));
    // A combo box emits activated only for the user's own choice, so refilling the list in
    // setCalibrationChoices announces nothing.
    connect(_calibration, &QComboBox::activated, this,
            [this] { emit calibrationChosen(chosenCalibration()); });
    _typeScale = new QToolButton(this);
    _typeScale->setText(QStringLiteral("Type…"));
    _typeScale->setToolTip(QStringLiteral("Make a calibration from a typed length per pixel"));
    connect(_typeScale, &QToolButton::clicked, this, &MeasurePanel::typeScaleRequested);
    auto* calibrationRow = new QHBoxLayout;
    calibrationRow->addWidget(_calibration, 1);
    calibrationRow->addWidget(_typeScale);
    form->addRow(QStringLiteral("Calibration"), calibrationRow);
    _unit = new QComboBox(this);
    for (const LengthUnit unit : kUnits)
        _unit->addItem(lengthUnitLabel(unit), int(unit));
    connect(_unit, &QComboBox::activated, this, &MeasurePanel::_applyUnit);
    form->addRow(QStringLiteral("Unit"), _unit);

    auto* reticle = new QHBoxLayout;
    _crosshair = new QCheckBox(QStringLiteral("Crosshair"), this);
    _grid = new QCheckBox(QStringLiteral("Grid"), this);
    _circles = new QCheckBox(QStringLiteral("Circles"), this);
    for (QCheckBox* box : {_crosshair, _grid, _circles}) {
        reticle->addWidget(box);
        // Emitted for changes made by code as well, which is why the slot has to test _syncing.
        connect(box, &QCheckBox::toggled, this, &MeasurePanel::_applyReticle);
    }
    form->addRow(QStringLiteral("Reticle"), reticle);
    auto* spacing = new QHBoxLayout;
    _spacing = new QDoubleSpinBox(this);
    // The minimum is the smallest step three decimals can show, so the box cannot yield the zero
    // or negative spacing that reticleSpacingInSourcePixels rejects.
    _spacing->setRange(0.001, 100000);
    _spacing->setDecimals(3);
    _spacing->setValue(100);
    _spacingUnit = new QComboBox(this);
    for (const LengthUnit unit :
         {LengthUnit::pixel, LengthUnit::micrometre, LengthUnit::millimetre, LengthUnit::mil})
        _spacingUnit->addItem(lengthUnitSymbol(unit), int(unit));
    _colour = new QComboBox(this);
    for (const ColourEntry& entry : kColours)
        _colour->addItem(QString::fromUtf8(entry.name), QColor(entry.rgb));
    spacing->addWidget(_spacing);
    spacing->addWidget(_spacingUnit);
    spacing->addWidget(_colour);
    connect(_spacing, &QDoubleSpinBox::valueChanged, this, &MeasurePanel::_applyReticle);
    connect(_spacingUnit, &QComboBox::activated, this, &MeasurePanel::_applyReticle);
    connect(_colour, &QComboBox::activated, this, &MeasurePanel::_applyReticle);
    form->addRow(QStringLiteral("Spacing"), spacing);

    auto* bar = new QHBoxLayout;
    _scaleBar = new QCheckBox(QStringLiteral("Show"), this);
    _corner = new QComboBox(this);
    _corner->addItem(QStringLiteral("Bottom right"), int(ScaleBarCorner::bottomRight));
    _corner->addItem(QStringLiteral("Bottom left"), int(ScaleBarCorner::bottomLeft));
    _corner->addItem(QStringLiteral("Top right"), int(ScaleBarCorner::topRight));
    _corner->addItem(QStringLiteral("Top left"), int(ScaleBarCorner::topLeft));
    bar->addWidget(_scaleBar);
    bar->addWidget(_corner);
    connect(_scaleBar, &QCheckBox::toggled, this, &MeasurePanel::_applyScaleBar);
    connect(_corner, &QComboBox::activated, this, &MeasurePanel::_applyScaleBar);
    form->addRow(QStringLiteral("Scale bar"), bar);
    column->addLayout(form);

    setCalibrationChoices({}, {});
    if (_overlay)
        connect(_overlay, &MeasureOverlay::changed, this, &MeasurePanel::_syncFromOverlay);
    // The signal reports only later changes, so the controls take their first state from this
    // call.
    _syncFromOverlay();
}

// Rebuilds the list from scratch, with the pixel entry always first. A current name that is not
// among the names gives -1 from findData and falls back to that entry: with "4x" and "10x" on
// offer, "10x" selects index 2 and "40x" selects 0.
void MeasurePanel::setCalibrationChoices(const QStringList& names, const QString& current) {
    _calibration->clear();
    _calibration->addItem(QStringLiteral("None (pixels)"), QString());
    for (const QString& name : names)
        _calibration->addItem(name, name);
    const int at = _calibration->findData(current);
    _calibration->setCurrentIndex(at < 0 ? 0 : at);
}

QString MeasurePanel::chosenCalibration() const {
    return _calibration->currentData().toString();
}

// Gives nullptr for a tool without a button, such as MeasureTool::none. The button stays owned by
// the panel.
QAbstractButton* MeasurePanel::toolButton(MeasureTool tool) const {
    const auto it = _tools.find(tool);
    return it == _tools.end() ? nullptr : it->second;
}

void MeasurePanel::_syncFromOverlay() {
    if (!_overlay)
        return;
    // Without this, the first checkbox to change would run _applyReticle while the controls after
    // it still held old values, and those would overwrite the overlay's settings.
    _syncing = true;
    for (const auto& [tool, button] : _tools)
        button->setChecked(_overlay->tool() == tool);
    const MeasureScene& scene = _overlay->scene();
    _unit->setCurrentIndex(_unit->findData(int(scene.scale.unit)));
    _crosshair->setChecked(scene.reticle.crosshair);
    _grid->setChecked(scene.reticle.grid);
    _circles->setChecked(scene.reticle.circles);
    // The box rounds to three decimals and clamps to its range; the flag keeps that altered number
    // from going back to the overlay during the sync.
    _spacing->setValue(scene.reticle.spacing);
    // The box offers only four of the units; one it lacks is shown as the first entry, pixels. The
    // colour below falls back to Green in the same way.
    _spacingUnit->setCurrentIndex(std::max(0, _spacingUnit->findData(int(scene.reticle.spacingUnit))));
    _colour->setCurrentIndex(std::max(0, _colour->findData(scene.reticle.colour)));
    _scaleBar->setChecked(scene.scaleBar.shown);
    // Needs no fallback, as the box lists all four corners.
    _corner->setCurrentIndex(_corner->findData(int(scene.scaleBar.corner)));
    _syncing = false;
}

void MeasurePanel::_applyUnit() {
    if (!_overlay || _syncing)
        return;
    // Starts from a copy of the current scale so that changing the unit keeps the calibration
    // stored with it.
    MeasureScale scale = _overlay->scene().scale;
    scale.unit = LengthUnit(_unit->currentData().toInt());
    _overlay->setScale(scale);
}

// Shared by six controls: whichever one changed, all of them are read again and sent as one
// complete setting.
void MeasurePanel::_applyReticle() {
    if (!_overlay || _syncing)
        return;
    ReticleSettings reticle = _overlay->scene().reticle;
    reticle.crosshair = _crosshair->isChecked();
    reticle.grid = _grid->isChecked();
    reticle.circles = _circles->isChecked();
    reticle.spacing = _spacing->value();
    reticle.spacingUnit = LengthUnit(_spacingUnit->currentData().toInt());
    reticle.colour = _colour->currentData().value<QColor>();
    _overlay->setReticle(reticle);
}

void MeasurePanel::_applyScaleBar() {
    if (!_overlay || _syncing)
        return;
    _overlay->setScaleBar({_scaleBar->isChecked(), ScaleBarCorner(_corner->currentData().toInt())});
}

} // namespace ivro
