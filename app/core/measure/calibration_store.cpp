/*
 * Keeps measurement calibrations, and the name last used per device, in one JSON file. Reading
 * tolerates damage: usable entries are kept and the damaged file is copied aside before a cleaned
 * one replaces it. Every change follows the same path: reload the file if it exists, alter the
 * lists in memory, then write everything back. Lookups work on memory alone, so they see the state
 * of the last load or change.
 */
#include "core/measure/calibration_store.h"

#include "core/support/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace ivro {

namespace {
constexpr int kFormatVersion = 1;
const QString kCalibrations = QStringLiteral("calibrations");
const QString kLastUsed = QStringLiteral("lastUsed");
} // namespace

CalibrationStore::CalibrationStore(std::function<QString()> folder) : _folder(std::move(folder)) {
    if (!_folder)
        _folder = [] { return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation); };
}

// The folder is asked for on every call. An empty path means there is nowhere to store: load()
// then leaves the store empty and _write() returns an error text.
QString CalibrationStore::path() const {
    const QString folder = _folder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(fileName));
}

void CalibrationStore::load() {
    // Clearing first lets load() run repeatedly without piling up entries; a missing file
    // therefore means an empty store and no message.
    _calibrations.clear();
    _lastUsed.clear();
    _loadMessage.clear();
    const QString file = path();
    QFile in(file);
    if (file.isEmpty() || !in.exists())
        return;
    if (!in.open(QIODevice::ReadOnly)) {
        _loadMessage = QStringLiteral("The calibrations could not be read: %1").arg(in.errorString());
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &parseError);
    in.close();
    // After a parse error the document is null, so root is empty and the loops below find nothing;
    // this flag alone reports the damage.
    bool damaged = !document.isObject();
    const QJsonObject root = document.object();
    for (const QJsonValue& entry : root.value(kCalibrations).toArray()) {
        const auto calibration = MeasureCalibration::fromJson(entry.toObject());
        if (!calibration) {
            // One unusable entry marks the file as damaged but does not cost the others.
            damaged = true;
            continue;
        }
        // A hand-edited file may list a name twice; the last one wins, as a save would.
        _calibrations.removeIf([&](const MeasureCalibration& c) {
            return c.device == calibration->device && c.name == calibration->name;
        });
        _calibrations.append(*calibration);
    }
    // toArray() turns a value of another type into an empty array, so the loop above cannot notice
    // it. A missing key is not damage.
    if (root.contains(kCalibrations) && !root.value(kCalibrations).isArray())
        damaged = true;
    const QJsonObject lastUsed = root.value(kLastUsed).toObject();
    for (auto it = lastUsed.begin(); it != lastUsed.end(); ++it)
        if (it->isString())
            _lastUsed.insert(it.key(), it->toString());
    if (!damaged)
        return;
    const QString aside = _setAside(file);
    // With the original safe beside it, the file is rewritten with what could be
    // read, so the next start does not set it aside again.
    if (!aside.isEmpty())
        _write();
    _loadMessage =
        aside.isEmpty()
            ? QStringLiteral("The calibrations file is damaged and could not be copied aside.")
            : QStringLiteral("The calibrations file was damaged; it was kept as %1 and %2 could be read.")
                  .arg(QFileInfo(aside).fileName())
                  .arg(_calibrations.size());
}

// Copies the file to the first free name and returns that name, or an empty string if the copy
// fails. QFile::copy never overwrites, hence the search: with ".damaged" and ".damaged-2" taken,
// the copy becomes ".damaged-3".
QString CalibrationStore::_setAside(const QString& file) const {
    QString aside = file + QStringLiteral(".damaged");
    for (int n = 2; QFile::exists(aside); ++n)
        aside = file + QStringLiteral(".damaged-%1").arg(n);
    return QFile::copy(file, aside) ? aside : QString();
}

QList<MeasureCalibration> CalibrationStore::forDevice(const MeasureDevice& device) const {
    QList<MeasureCalibration> out;
    for (const auto& calibration : _calibrations)
        if (calibration.device == device)
            out.append(calibration);
    return out;
}

std::optional<MeasureCalibration> CalibrationStore::find(const MeasureDevice& device,
                                                         const QString& name) const {
    // Loading and saving both drop an earlier entry with the same device and name, so the first
    // match is the only one.
    for (const auto& calibration : _calibrations)
        if (calibration.device == device && calibration.name == name)
            return calibration;
    return std::nullopt;
}

// Without a file the lists in memory stay as they are, and the caller's write creates the file
// from them.
void CalibrationStore::_reloadBeforeChange() {
    // Another page of the program may have written since this one read.
    if (QFile::exists(path())) {
        // load() clears the message, so an earlier report is put back unless this load has one of
        // its own.
        const QString message = _loadMessage;
        load();
        if (_loadMessage.isEmpty())
            _loadMessage = message;
    }
}

std::optional<QString> CalibrationStore::save(const MeasureCalibration& calibration) {
    _reloadBeforeChange();
    // Device and name together identify a calibration. Saving an existing pair replaces it and
    // moves it to the end of the list, which is also the order forDevice() returns.
    _calibrations.removeIf([&](const MeasureCalibration& c) {
        return c.device == calibration.device && c.name == calibration.name;
    });
    _calibrations.append(calibration);
    _lastUsed.insert(calibration.device.key(), calibration.name);
    return _write();
}

std::optional<QString> CalibrationStore::remove(const MeasureDevice& device, const QString& name) {
    _reloadBeforeChange();
    _calibrations.removeIf([&](const MeasureCalibration& c) { return c.device == device && c.name == name; });
    // The remembered name is forgotten only if it is the one being removed; another choice for
    // this device stays.
    if (_lastUsed.value(device.key()) == name)
        _lastUsed.remove(device.key());
    return _write();
}

std::optional<MeasureCalibration> CalibrationStore::lastUsed(const MeasureDevice& device) const {
    const auto it = _lastUsed.constFind(device.key());
    if (it == _lastUsed.constEnd())
        return std::nullopt;
    // Going through find() yields nothing when the remembered name has no calibration, as a file
    // edited by hand may cause.
    return find(device, *it);
}

// An empty name clears the device's entry. Other names are stored without checking that such a
// calibration exists, since lastUsed() checks when reading.
std::optional<QString> CalibrationStore::setLastUsed(const MeasureDevice& device, const QString& name) {
    _reloadBeforeChange();
    if (name.isEmpty())
        _lastUsed.remove(device.key());
    else
        _lastUsed.insert(device.key(), name);
    return _write();
}

std::optional<QString> CalibrationStore::_write() const {
    const QString file = path();
    if (file.isEmpty())
        return QStringLiteral("There is no configuration folder to keep calibrations in.");
    // mkpath() also succeeds when the folder already exists, so this fails only if it cannot be
    // created.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return QStringLiteral("The folder %1 could not be made.").arg(QFileInfo(file).absolutePath());
    QJsonArray calibrations;
    for (const auto& calibration : _calibrations)
        calibrations.append(calibration.toJson());
    QJsonObject lastUsed;
    for (auto it = _lastUsed.begin(); it != _lastUsed.end(); ++it)
        lastUsed.insert(it.key(), *it);
    const QJsonObject root{
        {QStringLiteral("version"), kFormatVersion}, {kCalibrations, calibrations}, {kLastUsed, lastUsed}};
    return writeFileAtomically(file, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

} // namespace ivro
