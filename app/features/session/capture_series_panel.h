#pragma once

#include "core/camera/camera_source.h"
#include "core/platform/app_settings.h"
#include "features/session/burst_run.h"
#include "features/session/capture_series.h"
#include "features/session/time_lapse_run.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace ivro {

class ChromeHaloButton;

// The live page's time-lapse and burst controls: a button beside the measuring
// one and, above it, the panel where a time-lapse (interval, end, its video) or
// a burst is set up, started and stopped. It owns the session's TimeLapseRun and
// BurstRun; the choices are kept in the settings. Object names: seriesButton,
// seriesPanel, seriesInterval, seriesIntervalUnit, seriesEnd, seriesCount,
// seriesDuration, seriesMakeVideo, seriesVideoFps, seriesStart, seriesStop,
// seriesMakeVideoNow, burstCount, burstStart.
class CaptureSeriesPanel : public QWidget {
    Q_OBJECT
public:
    CaptureSeriesPanel(std::shared_ptr<CameraSource> source, CaptureSeriesServices services, ShootPhoto shoot,
                       std::shared_ptr<AppSettings> settings, QWidget* parent);

    TimeLapseRun* timeLapse() const { return _timeLapse; }
    BurstRun* burst() const { return _burst; }
    // A time-lapse or a burst is taking shots.
    bool running() const { return _timeLapse->running() || _burst->running(); }
    // What the capture bar says meanwhile; empty when nothing runs.
    QString statusText() const;
    // Stops whatever runs; a time-lapse makes its video when asked to.
    void stopAll();

    // Shown with the live picture; `usable` is false while a video is recorded.
    void setShown(bool shown, bool usable);
    // Places the button and the panel on a page of `page` pixels.
    void place(QRect page);

signals:
    void changed();
    void message(const QString& text);

private:
    TimeLapseRequest _request() const;
    void _startTimeLapse();
    void _startBurst();
    void _remember();
    void _sync();

    TimeLapseRun* _timeLapse;
    BurstRun* _burst;
    std::shared_ptr<AppSettings> _settings;
    ChromeHaloButton* _button;
    QRect _page;
    bool _open = false;
    bool _shown = false;
    bool _usable = true;
    QSpinBox* _interval;
    QComboBox* _intervalUnit;
    QComboBox* _end;
    QSpinBox* _count;
    QSpinBox* _duration;
    QCheckBox* _makeVideo;
    QSpinBox* _videoFps;
    QPushButton* _start;
    QPushButton* _stop;
    QPushButton* _makeVideoNow;
    QLabel* _status;
    QSpinBox* _burstCount;
    QPushButton* _burstStart;
};

} // namespace ivro
