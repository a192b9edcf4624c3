#pragma once

#include <QRect>
#include <QString>
#include <QVariantHash>

#include <memory>
#include <optional>

class QSettings;

namespace ivro {

// Where the window was and how, kept from one run to the next. `frame` is the
// normal (not maximized) window: its top-left corner with the frame, its size
// without.
struct WindowPlacement {
    QRect frame;
    bool maximized = false;

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// How the measuring overlay of the live picture was last set up. Each part is
// kept on its own, so a missing or unusable one leaves only that part at its
// default. Units and the corner are kept as the measuring code's keys, the
// colour as "#rrggbb".
struct MeasureOverlayChoices {
    std::optional<bool> crosshair;
    std::optional<bool> grid;
    std::optional<bool> circles;
    std::optional<double> spacing;
    std::optional<QString> spacingUnit;
    std::optional<QString> colour;
    std::optional<bool> scaleBar;
    std::optional<QString> scaleBarCorner;
    std::optional<QString> unit;
    std::optional<bool> burnIntoPhotos;

    friend bool operator==(const MeasureOverlayChoices&, const MeasureOverlayChoices&) = default;
};

// How time-lapses and bursts were last set up. The end is "count", "duration"
// or "stopped"; times are whole seconds.
struct CaptureSeriesChoices {
    std::optional<int> intervalSeconds;
    std::optional<QString> end;
    std::optional<int> count;
    std::optional<int> durationSeconds;
    std::optional<bool> makeVideo;
    std::optional<int> videoFramesPerSecond;
    std::optional<int> burstCount;

    friend bool operator==(const CaptureSeriesChoices&, const CaptureSeriesChoices&) = default;
};

// The user's choices that outlive a run: one ini file per product, owned here and
// nowhere else. The application context hands one object down to whatever
// remembers something; there is no process-wide instance.
//
// Reads never fail: a key that is missing or holds something unusable gives "no
// value", and the caller's default applies. A file that cannot be read is ignored
// (with one log line) and the defaults apply for the whole run; a damaged file is
// first moved aside to "<file>.damaged" so the user's next choices save again.
// Every write goes to disk at once, so a crash later loses nothing.
//
// UI thread only.
class AppSettings {
public:
    // Kept in memory only: nothing is read or written (tests, tools).
    AppSettings();
    // Backed by the ini file at `filePath`; the file and its folder are made on
    // the first write.
    explicit AppSettings(const QString& filePath);
    ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The per-user configuration folder's "Vek/<product name>.conf".
    static QString defaultFilePath(const QString& productName);

    // Empty when kept in memory, or when the file could not be read.
    QString filePath() const;

    std::optional<int> recordingMaxHeight() const;
    void setRecordingMaxHeight(int height);

    // How photos are written: PhotoFormat's key ("jpeg", "png", "tiff") and the
    // quality of the JPEGs the program encodes.
    std::optional<QString> photoFormat() const;
    void setPhotoFormat(const QString& key);
    std::optional<int> photoJpegQuality() const;
    void setPhotoJpegQuality(int quality);

    std::optional<bool> toolsPanelOpen() const;
    void setToolsPanelOpen(bool open);

    std::optional<bool> galleryPhotosTab() const;
    void setGalleryPhotosTab(bool photos);

    // None unless all of position and a positive size are stored.
    std::optional<WindowPlacement> windowPlacement() const;
    void setWindowPlacement(const WindowPlacement& placement);

    // The camera's name as the platform lists it.
    std::optional<QString> lastUsbCamera() const;
    void setLastUsbCamera(const QString& name);

    MeasureOverlayChoices measureOverlay() const;
    // Stores the parts that are set, with one write to disk.
    void setMeasureOverlay(const MeasureOverlayChoices& choices);

    CaptureSeriesChoices captureSeries() const;
    // Stores the parts that are set, with one write to disk.
    void setCaptureSeries(const CaptureSeriesChoices& choices);

private:
    std::optional<int> _int(const QString& key) const;
    std::optional<bool> _bool(const QString& key) const;
    std::optional<double> _double(const QString& key) const;
    std::optional<QString> _text(const QString& key) const;
    void _storeAll(const QVariantHash& values);
    void _store(const QString& key, const QVariant& value);

    std::unique_ptr<QSettings> _file;
    // Everything read at start plus every write since: reads never touch the disk.
    QVariantHash _values;
};

} // namespace ivro
