#pragma once

#include "features/measure/measure_overlay.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

namespace ivro {

// The measuring controls beside a picture: the pointer tools (one at a time;
// pressing the active one again puts it away), the calibration in use, the
// unit values read in, the reticle (crosshair, grid, circles, their spacing and
// colour) and the scale bar (on or off, its corner). It edits the overlay
// directly; the calibration is only offered, since choosing one needs the
// store and the picture's size (calibrationChosen).
class MeasurePanel : public QWidget {
    Q_OBJECT
public:
    explicit MeasurePanel(MeasureOverlay* overlay, QWidget* parent = nullptr);

    // The calibrations on offer by name; `current` empty for pixels.
    void setCalibrationChoices(const QStringList& names, const QString& current);
    QString chosenCalibration() const;

    QAbstractButton* toolButton(MeasureTool tool) const;
    QComboBox* calibrationBox() const { return _calibration; }
    QAbstractButton* typeScaleButton() const { return _typeScale; }
    QComboBox* unitBox() const { return _unit; }
    QCheckBox* crosshairBox() const { return _crosshair; }
    QCheckBox* gridBox() const { return _grid; }
    QCheckBox* circlesBox() const { return _circles; }
    QDoubleSpinBox* spacingBox() const { return _spacing; }
    QComboBox* spacingUnitBox() const { return _spacingUnit; }
    QComboBox* colourBox() const { return _colour; }
    QCheckBox* scaleBarBox() const { return _scaleBar; }
    QComboBox* cornerBox() const { return _corner; }

signals:
    // "" for pixels.
    void calibrationChosen(const QString& name);
    // "Type…": a calibration from a typed length per pixel.
    void typeScaleRequested();

private:
    void _syncFromOverlay();
    void _applyReticle();
    void _applyScaleBar();
    void _applyUnit();

    QPointer<MeasureOverlay> _overlay;
    std::map<MeasureTool, QAbstractButton*> _tools;
    QComboBox* _calibration = nullptr;
    QAbstractButton* _typeScale = nullptr;
    QComboBox* _unit = nullptr;
    QCheckBox* _crosshair = nullptr;
    QCheckBox* _grid = nullptr;
    QCheckBox* _circles = nullptr;
    QDoubleSpinBox* _spacing = nullptr;
    QComboBox* _spacingUnit = nullptr;
    QComboBox* _colour = nullptr;
    QCheckBox* _scaleBar = nullptr;
    QComboBox* _corner = nullptr;
    bool _syncing = false;
};

} // namespace ivro
