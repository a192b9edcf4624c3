/*
 * Keeps the user's choices in a hash in memory and mirrors them to an ini file through QSettings.
 * The file constructor copies a readable file into _values once; after that the typed readers look
 * only there, and _store() and _storeAll() update the hash first and then the file. _file doubles
 * as the switch for persistence: while it is null, from the start or after a failed read or write,
 * setters change memory only. Apart from the window size, numbers pass in and out without a range
 * check, which is left to the callers.
 */
#include "core/platform/app_settings.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace ivro {

namespace {

// The part before the slash becomes the section in the ini file, the rest the name within it.
// After a key is renamed, choices saved under the old one are no longer found.
const QString kRecordingMaxHeight = QStringLiteral("video/maxHeight");
const QString kPhotoFormat = QStringLiteral("photo/format");
const QString kPhotoJpegQuality = QStringLiteral("photo/jpegQuality");
const QString kToolsPanelOpen = QStringLiteral("live/toolsPanelOpen");
const QString kGalleryPhotosTab = QStringLiteral("gallery/photosTab");
const QString kWindowX = QStringLiteral("window/x");
const QString kWindowY = QStringLiteral("window/y");
const QString kWindowWidth = QStringLiteral("window/width");
const QString kWindowHeight = QStringLiteral("window/height");
const QString kWindowMaximized = QStringLiteral("window/maximized");
const QString kLastUsbCamera = QStringLiteral("usb/lastCamera");
const QString kMeasureCrosshair = QStringLiteral("measure/crosshair");
const QString kMeasureGrid = QStringLiteral("measure/grid");
const QString kMeasureCircles = QStringLiteral("measure/circles");
const QString kMeasureSpacing = QStringLiteral("measure/spacing");
const QString kMeasureSpacingUnit = QStringLiteral("measure/spacingUnit");
const QString kMeasureColour = QStringLiteral("measure/colour");
const QString kMeasureScaleBar = QStringLiteral("measure/scaleBar");
const QString kMeasureScaleBarCorner = QStringLiteral("measure/scaleBarCorner");
const QString kMeasureUnit = QStringLiteral("measure/unit");
const QString kMeasureBurn = QStringLiteral("measure/burnIntoPhotos");
const QString kSeriesInterval = QStringLiteral("series/intervalSeconds");
const QString kSeriesEnd = QStringLiteral("series/end");
const QString kSeriesCount = QStringLiteral("series/count");
const QString kSeriesDuration = QStringLiteral("series/durationSeconds");
const QString kSeriesMakeVideo = QStringLiteral("series/makeVideo");
const QString kSeriesVideoFps = QStringLiteral("series/videoFramesPerSecond");
const QString kSeriesBurstCount = QStringLiteral("series/burstCount");

} // namespace

AppSettings::AppSettings() = default;

AppSettings::AppSettings(const QString& filePath) {
    auto file = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    const QStringList keys = file->allKeys();
    if (file->status() == QSettings::FormatError) {
        const QString aside = filePath + QStringLiteral(".damaged");
        // QFile::rename() does not overwrite, so an earlier damaged copy has to go first; only the
        // latest is kept.
        QFile::remove(aside);
        const bool moved = QFile::rename(filePath, aside);
        qWarning().noquote() << "[Settings]" << filePath << "is damaged; using the defaults"
                             << (moved ? "(the file is kept as " + aside + ")"
                                       : QStringLiteral("(it stays as it is)"));
        file.reset();
        // If the move failed, _file stays null, so no later write from this object replaces the
        // damaged file.
        if (moved)
            _file = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
        return;
    }
    if (file->status() != QSettings::NoError) {
        qWarning().noquote() << "[Settings]" << filePath << "cannot be read; using the defaults for this run";
        return;
    }
    for (const QString& key : keys)
        _values.insert(key, file->value(key));
    _file = std::move(file);
}

AppSettings::~AppSettings() = default;

QString AppSettings::defaultFilePath(const QString& productName) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vek/") +
           productName + QStringLiteral(".conf");
}

QString AppSettings::filePath() const {
    return _file ? _file->fileName() : QString();
}

// Goes through text because values loaded from an ini file are strings, while those set in this
// run are ints; both read alike. Text such as "72.5" or "high" gives no value.
std::optional<int> AppSettings::_int(const QString& key) const {
    const auto found = _values.constFind(key);
    if (found == _values.constEnd())
        return std::nullopt;
    bool ok = false;
    const int value = found->toString().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Accepts just the two spellings QVariant gives a bool, in lower case; "1" or "True" counts as no
// value.
std::optional<bool> AppSettings::_bool(const QString& key) const {
    const auto found = _values.constFind(key);
    if (found == _values.constEnd())
        return std::nullopt;
    const QString text = found->toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<double> AppSettings::_double(const QString& key) const {
    const auto found = _values.constFind(key);
    if (found == _values.constEnd())
        return std::nullopt;
    bool ok = false;
    const double value = found->toString().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// An empty text counts as missing, so storing one makes the getter report no value again.
std::optional<QString> AppSettings::_text(const QString& key) const {
    const auto found = _values.constFind(key);
    if (found == _values.constEnd() || found->toString().isEmpty())
        return std::nullopt;
    return found->toString();
}

// Holds back the first entry as `last`, writes the others without a sync and ends with _store().
// For a window placement that is four plain writes, then the fifth with the one sync. The hash has
// no fixed order, so which entry is held back does not matter.
void AppSettings::_storeAll(const QVariantHash& values) {
    if (values.isEmpty())
        return;
    auto last = values.constBegin();
    for (auto it = std::next(last); it != values.constEnd(); ++it) {
        _values.insert(it.key(), it.value());
        if (_file)
            _file->setValue(it.key(), it.value());
    }
    // The last one through _store: one sync for all.
    _store(last.key(), last.value());
}

void AppSettings::_store(const QString& key, const QVariant& value) {
    // Memory comes first, so the choice holds for this run even when the disk write fails.
    _values.insert(key, value);
    if (!_file)
        return;
    _file->setValue(key, value);
    _file->sync();
    if (_file->status() != QSettings::NoError) {
        qWarning().noquote() << "[Settings]" << _file->fileName()
                             << "cannot be written; choices are kept for this run only";
        // Dropping the file ends further attempts, so the warning appears once and filePath()
        // turns empty.
        _file.reset();
    }
}

std::optional<int> AppSettings::recordingMaxHeight() const {
    return _int(kRecordingMaxHeight);
}

void AppSettings::setRecordingMaxHeight(int height) {
    _store(kRecordingMaxHeight, height);
}

std::optional<QString> AppSettings::photoFormat() const {
    return _text(kPhotoFormat);
}

void AppSettings::setPhotoFormat(const QString& key) {
    _store(kPhotoFormat, key);
}

std::optional<int> AppSettings::photoJpegQuality() const {
    return _int(kPhotoJpegQuality);
}

void AppSettings::setPhotoJpegQuality(int quality) {
    _store(kPhotoJpegQuality, quality);
}

std::optional<bool> AppSettings::toolsPanelOpen() const {
    return _bool(kToolsPanelOpen);
}

void AppSettings::setToolsPanelOpen(bool open) {
    _store(kToolsPanelOpen, open);
}

std::optional<bool> AppSettings::galleryPhotosTab() const {
    return _bool(kGalleryPhotosTab);
}

void AppSettings::setGalleryPhotosTab(bool photos) {
    _store(kGalleryPhotosTab, photos);
}

// Positions may be negative, as on a screen left of the main one. A stored x 100, y 50, width 0,
// height 600 gives no value because the width is not positive; a missing maximized flag just reads
// as false.
std::optional<WindowPlacement> AppSettings::windowPlacement() const {
    const auto x = _int(kWindowX), y = _int(kWindowY);
    const auto width = _int(kWindowWidth), height = _int(kWindowHeight);
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return WindowPlacement{QRect(*x, *y, *width, *height), _bool(kWindowMaximized).value_or(false)};
}

void AppSettings::setWindowPlacement(const WindowPlacement& placement) {
    _storeAll({{kWindowX, placement.frame.x()},
               {kWindowY, placement.frame.y()},
               {kWindowWidth, placement.frame.width()},
               {kWindowHeight, placement.frame.height()},
               {kWindowMaximized, placement.maximized}});
}

std::optional<QString> AppSettings::lastUsbCamera() const {
    const auto found = _values.constFind(kLastUsbCamera);
    if (found == _values.constEnd() || found->toString().isEmpty())
        return std::nullopt;
    return found->toString();
}

void AppSettings::setLastUsbCamera(const QString& name) {
    _store(kLastUsbCamera, name);
}

// The values are matched to the fields by position, in the order MeasureOverlayChoices declares
// them. Swapping two of the same type would still compile and mix up the choices.
MeasureOverlayChoices AppSettings::measureOverlay() const {
    return {_bool(kMeasureCrosshair), _bool(kMeasureGrid),           _bool(kMeasureCircles),
            _double(kMeasureSpacing), _text(kMeasureSpacingUnit),    _text(kMeasureColour),
            _bool(kMeasureScaleBar),  _text(kMeasureScaleBarCorner), _text(kMeasureUnit),
            _bool(kMeasureBurn)};
}

// A part that is unset keeps whatever was stored before; this cannot erase a choice.
void AppSettings::setMeasureOverlay(const MeasureOverlayChoices& c) {
    QVariantHash values;
    const auto put = [&](const QString& key, const auto& value) {
        // Tests whether the optional holds something, not what it holds: false and 0 are stored as
        // well.
        if (value)
            values.insert(key, *value);
    };
    put(kMeasureCrosshair, c.crosshair);
    put(kMeasureGrid, c.grid);
    put(kMeasureCircles, c.circles);
    put(kMeasureSpacing, c.spacing);
    put(kMeasureSpacingUnit, c.spacingUnit);
    put(kMeasureColour, c.colour);
    put(kMeasureScaleBar, c.scaleBar);
    put(kMeasureScaleBarCorner, c.scaleBarCorner);
    put(kMeasureUnit, c.unit);
    put(kMeasureBurn, c.burnIntoPhotos);
    _storeAll(values);
}

// Also filled by position, so it must follow the field order of CaptureSeriesChoices. The end text
// is handed on as stored, even when it is none of the known words.
CaptureSeriesChoices AppSettings::captureSeries() const {
    return {_int(kSeriesInterval),   _text(kSeriesEnd),     _int(kSeriesCount),     _int(kSeriesDuration),
            _bool(kSeriesMakeVideo), _int(kSeriesVideoFps), _int(kSeriesBurstCount)};
}

void AppSettings::setCaptureSeries(const CaptureSeriesChoices& c) {
    QVariantHash values;
    const auto put = [&](const QString& key, const auto& value) {
        if (value)
            values.insert(key, *value);
    };
    put(kSeriesInterval, c.intervalSeconds);
    put(kSeriesEnd, c.end);
    put(kSeriesCount, c.count);
    put(kSeriesDuration, c.durationSeconds);
    put(kSeriesMakeVideo, c.makeVideo);
    put(kSeriesVideoFps, c.videoFramesPerSecond);
    put(kSeriesBurstCount, c.burstCount);
    // With only count set to 10, one key is written and synced; with nothing set, _storeAll()
    // returns before touching the disk.
    _storeAll(values);
}

} // namespace ivro
