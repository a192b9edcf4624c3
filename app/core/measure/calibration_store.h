#pragma once

#include "core/measure/measure_calibration.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ivro {

// The user's calibrations, every device's, and the one last used per device,
// kept in one JSON file in the per-user configuration folder.
//
// Written whole and atomically after every change. Read tolerantly: a file that
// is not JSON, or holds entries that cannot be read, is first copied aside
// (calibrations.json.damaged, then .damaged-2, …) so nothing the user made is
// lost, and what could be read is kept; loadMessage() then says so. Every
// change reads the file again first, so two pages holding a store each do not
// undo each other's calibrations. UI thread.
class CalibrationStore {
public:
    static constexpr char fileName[] = "calibrations.json";

    // `folder` gives the folder the file lives in (created when missing); the
    // default is the user's configuration folder for this program.
    explicit CalibrationStore(std::function<QString()> folder = {});

    // Reads the file again. Without a file the store is empty and silent.
    void load();
    // What went wrong at the last load (empty when nothing did).
    QString loadMessage() const { return _loadMessage; }

    QList<MeasureCalibration> all() const { return _calibrations; }
    QList<MeasureCalibration> forDevice(const MeasureDevice& device) const;
    std::optional<MeasureCalibration> find(const MeasureDevice& device, const QString& name) const;

    // Adds the calibration, replacing the device's one of the same name, and
    // makes it the device's last used. Each write returns the file system's
    // reason when the file could not be written (the change is kept in memory).
    std::optional<QString> save(const MeasureCalibration& calibration);
    std::optional<QString> remove(const MeasureDevice& device, const QString& name);
    std::optional<MeasureCalibration> lastUsed(const MeasureDevice& device) const;
    // An empty name forgets the device's last used calibration (pixels).
    std::optional<QString> setLastUsed(const MeasureDevice& device, const QString& name);

    QString path() const;

private:
    void _reloadBeforeChange();
    std::optional<QString> _write() const;
    QString _setAside(const QString& file) const;

    std::function<QString()> _folder;
    QList<MeasureCalibration> _calibrations;
    QHash<QString, QString> _lastUsed; // device key → calibration name
    QString _loadMessage;
};

} // namespace ivro
