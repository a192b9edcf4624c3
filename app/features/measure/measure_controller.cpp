/*
 * Decides which calibration is in force and passes its scale to the overlay. A new device, picture
 * size, photo scale or choice ends in _apply, which looks up the key, fits the calibration to
 * _sourceSize, refreshes the panel and emits activeChanged. _chosen keeps the key and _active the
 * fitted result, so a new size can start again from the stored calibration. New calibrations come
 * from a dialog, go into the store through _saveNew and are then applied by name like the others.
 */
#include "features/measure/measure_controller.h"

#include "features/measure/calibration_dialog.h"
#include "features/measure/measure_panel.h"

#include <QComboBox>

namespace ivro {

// The leading control character keeps this key apart from calibration names, which share the same
// key space.
const QString MeasureController::photoChoice = QStringLiteral("\u0001photo");

MeasureController::MeasureController(MeasureOverlay* overlay, MeasurePanel* panel, CalibrationStore* store,
                                     QWidget* dialogParent)
    : QObject(overlay), _overlay(overlay), _panel(panel), _store(store), _dialogParent(dialogParent) {
    if (_panel) {
        // A choice made in the panel is remembered for the device; the calls that follow from a
        // new device, size or photo pass false and leave the memory as it is.
        connect(_panel, &MeasurePanel::calibrationChosen, this,
                [this](const QString& name) { _apply(name, true); });
        connect(_panel, &MeasurePanel::typeScaleRequested, this, &MeasureController::askForTypedScale);
    }
    if (_overlay)
        connect(_overlay, &MeasureOverlay::calibrationLineDrawn, this, &MeasureController::_askForLine);
}

QString MeasureController::activeName() const {
    return _active ? _active->name : QString();
}

// The photo's scale is dropped before _apply rebuilds the choices, or the previous photo's entry
// would still be offered. A device with no last used calibration starts in pixels.
void MeasureController::setDevice(const MeasureDevice& device) {
    _device = device;
    _photoScale.reset();
    const auto last = _store ? _store->lastUsed(device) : std::nullopt;
    _apply(last ? last->name : QString(), false);
}

void MeasureController::setSourceSize(QSize size) {
    if (size == _sourceSize)
        return;
    _sourceSize = size;
    _apply(_chosen, false);
}

// _photoScale must be set first, because _apply accepts photoChoice only while it holds a scale.
void MeasureController::setPhotoScale(const std::optional<PhotoScale>& scale) {
    _photoScale = scale;
    _apply(scale ? photoChoice : QString(), false);
}

void MeasureController::choose(const QString& key) {
    _apply(key, true);
}

// Two devices may both have a calibration named "10×", so the device key goes in front. The line
// break also tells _apply that this is not a bare name.
QString MeasureController::choiceKey(const MeasureCalibration& calibration) {
    return calibration.device.key() + QLatin1Char('\n') + calibration.name;
}

// When every device is offered, the panel gets no plain names and the entries are added here, with
// choiceKey as their data.
void MeasureController::_refreshChoices(const QString& current) {
    if (!_panel)
        return;
    QStringList names;
    if (_store && !_everyDevice)
        for (const auto& calibration : _store->forDevice(_device))
            names.append(calibration.name);
    _panel->setCalibrationChoices(names, current);
    if (_store && _everyDevice) {
        QComboBox* box = _panel->calibrationBox();
        for (const auto& calibration : _store->all()) {
            const QString where =
                calibration.device.identity.isEmpty()
                    ? calibration.device.method
                    : calibration.device.method + QLatin1Char(' ') + calibration.device.identity;
            box->addItem(QStringLiteral("%1 — %2").arg(calibration.name, where), choiceKey(calibration));
            if (choiceKey(calibration) == current)
                box->setCurrentIndex(box->count() - 1);
        }
    }
    if (_photoScale) {
        QComboBox* box = _panel->calibrationBox();
        const QString label = _photoScale->calibrationName.isEmpty()
                                  ? QStringLiteral("From the photo")
                                  : QStringLiteral("From the photo (%1)").arg(_photoScale->calibrationName);
        // The photo's entry goes in last, at index 1, right after the first entry. Had it gone in
        // earlier, the refill by setCalibrationChoices or a later insertion could have upset that
        // place.
        box->insertItem(1, label, photoChoice);
        if (current == photoChoice)
            box->setCurrentIndex(1);
    }
}

// Resolves a key in one of three ways: the photo's own scale, a stored calibration, or nothing,
// which means plain pixels. A key that cannot be resolved, such as a name no longer in the store
// or photoChoice without a photo scale, also ends in pixels with `chosen` empty.
void MeasureController::_apply(const QString& name, bool remember) {
    std::optional<MeasureCalibration> next;
    QString chosen = name;
    if (name == photoChoice && _photoScale) {
        // A photo's scale is for its own pixels, whatever its size.
        next = MeasureCalibration{_photoScale->calibrationName, _photoScale->micrometresPerPixel, _sourceSize,
                                  _device};
    } else if (!name.isEmpty() && name != photoChoice) {
        std::optional<MeasureCalibration> found;
        // A key with a line break is matched against the calibrations of all devices; a bare name
        // is looked up for the current device only.
        if (_store && name.contains(QLatin1Char('\n'))) {
            for (const auto& calibration : _store->all())
                if (choiceKey(calibration) == name)
                    found = calibration;
        } else if (_store) {
            found = _store->find(_device, name);
        }
        if (!found) {
            chosen.clear();
        } else if (_sourceSize.isEmpty()) {
            next = found; // applied again once the picture's size is known
        } else {
            // A calibration that cannot be fitted to this picture is not used unscaled: the reason
            // is reported and measuring falls back to pixels.
            const CalibrationOutcome scaled = found->scaledTo(_sourceSize);
            if (scaled.calibration) {
                next = scaled.calibration;
            } else {
                emit message(scaled.error);
                chosen.clear();
            }
        }
    } else {
        chosen.clear();
    }
    _chosen = chosen;
    _active = next;
    // An empty `chosen` is stored too, so going back to pixels is remembered. The photo's scale is
    // not, as it belongs to one picture, nor is anything while every device is offered.
    if (remember && _store && !_everyDevice && chosen != photoChoice)
        if (const auto error = _store->setLastUsed(_device, chosen))
            emit message(QStringLiteral("The calibration could not be remembered: %1").arg(*error));
    _refreshChoices(chosen);
    if (_overlay) {
        // Starts from the overlay's present scale so that the unit the user reads values in
        // survives a change of calibration.
        MeasureScale scale = _overlay->scene().scale;
        scale.micrometresPerPixel =
            _active ? std::optional<double>(_active->micrometresPerPixel) : std::nullopt;
        _overlay->setScale(scale);
    }
    emit activeChanged();
}

// Gives nothing when measuring is in pixels, when the photo's size is empty, or when the
// calibration cannot be fitted to that size.
std::optional<PhotoScale> MeasureController::photoScaleFor(QSize photoSize) const {
    if (!_active || photoSize.isEmpty())
        return std::nullopt;
    const CalibrationOutcome scaled = _active->scaledTo(photoSize);
    if (!scaled.calibration)
        return std::nullopt;
    return PhotoScale{scaled.calibration->micrometresPerPixel, scaled.calibration->name};
}

void MeasureController::askForTypedScale() {
    _openDialog(std::nullopt);
}

void MeasureController::_askForLine(QLineF sourceLine) {
    _openDialog(sourceLine);
}

void MeasureController::_openDialog(std::optional<QLineF> line) {
    // There is one dialog at a time. The old one deletes itself on closing, and the QPointer then
    // becomes null by itself.
    if (_dialog)
        _dialog->close();
    if (_sourceSize.isEmpty()) {
        emit message(QStringLiteral("There is no picture to calibrate."));
        if (_overlay)
            _overlay->clearCalibrationLine();
        return;
    }
    // A child of the window, not of the dark side panel, so it keeps the dialog look.
    auto* dialog =
        new CalibrationDialog(line, _sourceSize, _device, _dialogParent ? _dialogParent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _dialog = dialog;
    connect(dialog, &CalibrationDialog::calibrated, this, &MeasureController::_saveNew);
    // finished() comes after OK and after Cancel alike, so the drawn line is cleared either way.
    // On OK, _saveNew has already run by then.
    connect(dialog, &QDialog::finished, this, [this] {
        if (_overlay)
            _overlay->clearCalibrationLine();
    });
    dialog->open();
}

// Saving has to come before _apply, which finds the calibration by looking its name up in the
// store.
void MeasureController::_saveNew(const MeasureCalibration& calibration) {
    if (!_store)
        return;
    if (const auto error = _store->save(calibration))
        emit message(QStringLiteral("The calibration could not be saved: %1").arg(*error));
    else
        emit message(QStringLiteral("Calibrated “%1”: %2 µm per pixel")
                         .arg(calibration.name, formatMeasureNumber(calibration.micrometresPerPixel)));
    _apply(calibration.name, true);
    // Only the calibrate tool is put down; another tool picked while the dialog was open stays in
    // hand.
    if (_overlay && _overlay->tool() == MeasureTool::calibrate)
        _overlay->setTool(MeasureTool::none);
}

} // namespace ivro
