#pragma once

#include "core/measure/measure_calibration.h"

#include <QDialog>
#include <QLineF>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ivro {

// Asks what a drawn line measures (its length and unit), or, without a line,
// the length per pixel, and the calibration's name. Refuses in place: while the
// fields do not make a calibration (a length that is zero, negative or not a
// number, a line under 10 source pixels, no name) the reason shows under them
// and OK stays off. Shown with open(), never exec(); `calibrated` carries the
// result on OK.
class CalibrationDialog : public QDialog {
    Q_OBJECT
public:
    CalibrationDialog(std::optional<QLineF> sourceLine, QSize sourceSize, MeasureDevice device,
                      QWidget* parent = nullptr);

    QLineEdit* nameField() const { return _name; }
    QLineEdit* valueField() const { return _value; }
    QComboBox* unitBox() const { return _unit; }
    QLabel* errorLabel() const { return _error; }
    QPushButton* okButton() const { return _ok; }
    CalibrationOutcome outcome() const { return _outcome; }

    // A typed number in the user's way of writing it or with a point; none
    // when it is not a finite number.
    static std::optional<double> parseNumber(const QString& text);

signals:
    void calibrated(const MeasureCalibration& calibration);

private:
    void _revalidate();

    std::optional<QLineF> _line;
    QSize _sourceSize;
    MeasureDevice _device;
    QLineEdit* _name = nullptr;
    QLineEdit* _value = nullptr;
    QComboBox* _unit = nullptr;
    QLabel* _error = nullptr;
    QPushButton* _ok = nullptr;
    CalibrationOutcome _outcome;
};

} // namespace ivro
