#include "core/platform/app_settings.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace ivro {

namespace {

const QString kRecordingMaxHeight = QStringLiteral("video/maxHeight");
const QString kToolsPanelOpen = QStringLiteral("live/toolsPanelOpen");
const QString kGalleryPhotosTab = QStringLiteral("gallery/photosTab");
const QString kWindowX = QStringLiteral("window/x");
const QString kWindowY = QStringLiteral("window/y");
const QString kWindowWidth = QStringLiteral("window/width");
const QString kWindowHeight = QStringLiteral("window/height");
const QString kWindowMaximized = QStringLiteral("window/maximized");
const QString kLastUsbCamera = QStringLiteral("usb/lastCamera");

} // namespace

AppSettings::AppSettings() = default;

AppSettings::AppSettings(const QString& filePath) {
    auto file = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    const QStringList keys = file->allKeys();
    if (file->status() == QSettings::FormatError) {
        const QString aside = filePath + QStringLiteral(".damaged");
        QFile::remove(aside);
        const bool moved = QFile::rename(filePath, aside);
        qWarning().noquote() << "[Settings]" << filePath << "is damaged; using the defaults"
                             << (moved ? "(the file is kept as " + aside + ")"
                                       : QStringLiteral("(it stays as it is)"));
        file.reset();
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

std::optional<int> AppSettings::_int(const QString& key) const {
    const auto found = _values.constFind(key);
    if (found == _values.constEnd())
        return std::nullopt;
    bool ok = false;
    const int value = found->toString().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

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

void AppSettings::_store(const QString& key, const QVariant& value) {
    _values.insert(key, value);
    if (!_file)
        return;
    _file->setValue(key, value);
    _file->sync();
    if (_file->status() != QSettings::NoError) {
        qWarning().noquote() << "[Settings]" << _file->fileName()
                             << "cannot be written; choices are kept for this run only";
        _file.reset();
    }
}

std::optional<int> AppSettings::recordingMaxHeight() const {
    return _int(kRecordingMaxHeight);
}

void AppSettings::setRecordingMaxHeight(int height) {
    _store(kRecordingMaxHeight, height);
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

std::optional<WindowPlacement> AppSettings::windowPlacement() const {
    const auto x = _int(kWindowX), y = _int(kWindowY);
    const auto width = _int(kWindowWidth), height = _int(kWindowHeight);
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return WindowPlacement{QRect(*x, *y, *width, *height), _bool(kWindowMaximized).value_or(false)};
}

void AppSettings::setWindowPlacement(const WindowPlacement& placement) {
    // One sync for the five keys.
    _values.insert(kWindowX, placement.frame.x());
    _values.insert(kWindowY, placement.frame.y());
    _values.insert(kWindowWidth, placement.frame.width());
    _values.insert(kWindowHeight, placement.frame.height());
    if (_file) {
        _file->setValue(kWindowX, placement.frame.x());
        _file->setValue(kWindowY, placement.frame.y());
        _file->setValue(kWindowWidth, placement.frame.width());
        _file->setValue(kWindowHeight, placement.frame.height());
    }
    _store(kWindowMaximized, placement.maximized);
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

} // namespace ivro
