/*
 * Turns what the user types into a calibration, or into the reason there is none yet. The
 * constructor builds one of two forms: with a line it asks for a length and a unit, without one
 * for the µm of a single pixel, and then _unit stays null. An edit to the name, value or unit runs
 * _revalidate, which works out _outcome afresh and sets the error text and the OK button from it.
 * OK passes on that stored _outcome, so what is emitted is what was last checked.
 */
#include "features/measure/calibration_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace ivro {

CalibrationDialog::CalibrationDialog(std::optional<QLineF> sourceLine, QSize sourceSize, MeasureDevice device,
                                     QWidget* parent)
    : QDialog(parent), _line(sourceLine), _sourceSize(sourceSize), _device(std::move(device)) {
    setWindowTitle(QStringLiteral("Calibrate"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    _name = new QLineEdit(this);
    _name->setPlaceholderText(QStringLiteral("10×"));
    _name->setAccessibleName(QStringLiteral("Name"));
    form->addRow(QStringLiteral("Name"), _name);
    _value = new QLineEdit(this);
    _value->setAccessibleName(_line ? QStringLiteral("Length") : QStringLiteral("Length per pixel"));
    if (_line) {
        auto* row = new QHBoxLayout;
        _unit = new QComboBox(this);
        // The first item added becomes the current one, so micrometres are preselected.
        for (const LengthUnit unit : {LengthUnit::micrometre, LengthUnit::millimetre, LengthUnit::nanometre,
                                      LengthUnit::inch, LengthUnit::mil})
            _unit->addItem(lengthUnitSymbol(unit), int(unit));
        row->addWidget(_value, 1);
        row->addWidget(_unit);
        form->addRow(QStringLiteral("The line is"), row);
        form->addRow(QString(), new QLabel(QStringLiteral("%1 pixels long on the picture")
                                               .arg(QLocale().toString(_line->length(), 'f', 1)),
                                           this));
        // Connected after the box is filled: adding the first item already changes the index, and
        // _revalidate would then run while _error and _ok are still null.
        connect(_unit, &QComboBox::currentIndexChanged, this, &CalibrationDialog::_revalidate);
    } else {
        form->addRow(QStringLiteral("µm per pixel"), _value);
    }
    column->addLayout(form);
    _error = new QLabel(this);
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: #ff8a80;"));
    column->addWidget(_error);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    _ok = buttons->button(QDialogButtonBox::Ok);
    column->addWidget(buttons);
    // The calibration is emitted before accept(), so a directly connected receiver has dealt with
    // it by the time finished() is sent.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!_outcome.calibration)
            return;
        emit calibrated(*_outcome.calibration);
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_name, &QLineEdit::textChanged, this, &CalibrationDialog::_revalidate);
    connect(_value, &QLineEdit::textChanged, this, &CalibrationDialog::_revalidate);
    // Puts the empty form in its proper state at once: a reason is shown and OK is off before
    // anything is typed.
    _revalidate();
}

// The user's locale is tried first and the C locale only when that fails. The order decides
// ambiguous text: under German rules "1.234" is read as 1234, while "0.5" fails there and is then
// read as 0.5. Infinity and NaN count as no number.
std::optional<double> CalibrationDialog::parseNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The cases run from empty text to unreadable text to a real attempt, so *number is read only once
// it is known to exist. The line length check comes last because it replaces whatever outcome was
// found before it.
void CalibrationDialog::_revalidate() {
    const auto number = parseNumber(_value->text());
    const QString name = _name->text();
    if (_value->text().trimmed().isEmpty()) {
        _outcome = {std::nullopt, _line ? QStringLiteral("Type the length the line measures.")
                                        : QStringLiteral("Type the length of one pixel in µm.")};
    } else if (!number) {
        _outcome = {std::nullopt, QStringLiteral("“%1” is not a number.").arg(_value->text().trimmed())};
    } else if (_line) {
        _outcome = MeasureCalibration::fromLine(
            name, *_line, *number, LengthUnit(_unit->currentData().toInt()), _sourceSize, _device);
    } else {
        _outcome = MeasureCalibration::fromScale(name, *number, _sourceSize, _device);
    }
    // A too-short line is said at once, whatever is typed.
    if (_line && _line->length() < MeasureCalibration::kMinLinePixels)
        _outcome =
            MeasureCalibration::fromLine(name, *_line, 1, LengthUnit::micrometre, _sourceSize, _device);
    _ok->setEnabled(_outcome.calibration.has_value());
    _error->setText(_outcome.error);
    // An empty field is not marked red, since nothing wrong has been typed yet; "0", "-3" and
    // "abc" are.
    const bool refused = !_value->text().trimmed().isEmpty() && !(number && *number > 0);
    _value->setStyleSheet(refused ? QStringLiteral("border: 1px solid #ff5252;") : QString());
}

} // namespace ivro
