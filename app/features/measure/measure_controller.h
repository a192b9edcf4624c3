#pragma once

#include "core/measure/calibration_store.h"
#include "core/media/photo_metadata.h"
#include "features/measure/measure_overlay.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace ivro {

class MeasurePanel;

// Puts calibrations to work for one picture at a time: offers the current
// device's calibrations in the panel (and the one a saved photo carries),
// applies the chosen one to the overlay scaled to the picture's size, makes a
// new one when the calibrate tool draws a line or the user types a scale,
// and remembers per device the one last used. What goes wrong is said through
// `message`, never thrown. UI thread.
class MeasureController : public QObject {
    Q_OBJECT
public:
    // The choice that stands for the scale a photo carries in its metadata.
    static const QString photoChoice;

    MeasureController(MeasureOverlay* overlay, MeasurePanel* panel, CalibrationStore* store,
                      QWidget* dialogParent);

    // The device whose calibrations are offered; its last used one is applied.
    void setDevice(const MeasureDevice& device);
    // Offers every device's calibrations (a saved photo may come from any of
    // them), each named with its device.
    void setOffersEveryDevice(bool every) { _everyDevice = every; }
    // The picture's source size; the calibration in use is scaled to it again.
    void setSourceSize(QSize size);
    // A saved photo's own scale (none: the photo has none) becomes a choice, and
    // is applied when present.
    void setPhotoScale(const std::optional<PhotoScale>& scale);

    // Applies a calibration by its choice key ("" for pixels, photoChoice for
    // the photo's, the name for the device's own, choiceKey() for another's).
    void choose(const QString& key);
    static QString choiceKey(const MeasureCalibration& calibration);
    // The calibration in force for the current picture (scaled to its size).
    std::optional<MeasureCalibration> active() const { return _active; }
    QString activeName() const;
    QSize sourceSize() const { return _sourceSize; }

    // The scale a photo taken now should carry: the active calibration scaled
    // to the photo's own size (none when uncalibrated or it does not fit).
    std::optional<PhotoScale> photoScaleFor(QSize photoSize) const;

    // The dialog currently asking for a calibration, if any (tests fill it in).
    QWidget* openDialog() const { return _dialog; }
    // Opens the dialog for a calibration from a typed length per pixel.
    void askForTypedScale();

signals:
    void message(const QString& text);
    void activeChanged();

private:
    void _refreshChoices(const QString& current);
    void _apply(const QString& name, bool remember);
    void _askForLine(QLineF sourceLine);
    void _openDialog(std::optional<QLineF> line);
    void _saveNew(const MeasureCalibration& calibration);

    QPointer<MeasureOverlay> _overlay;
    QPointer<MeasurePanel> _panel;
    CalibrationStore* _store;
    QPointer<QWidget> _dialogParent;
    QPointer<QWidget> _dialog;
    MeasureDevice _device;
    QSize _sourceSize;
    std::optional<PhotoScale> _photoScale;
    QString _chosen;
    std::optional<MeasureCalibration> _active;
    bool _everyDevice = false;
};

} // namespace ivro
