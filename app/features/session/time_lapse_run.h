#pragma once

#include "core/camera/camera_source.h"
#include "core/media/time_lapse_schedule.h"
#include "features/session/capture_series.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace ivro {

struct TimeLapseRequest {
    TimeLapsePlan plan;
    // Make the series' video once it ends, at this rate.
    bool makeVideo = true;
    int videoFramesPerSecond = 10;
};

// One session's time-lapse: wakes on the steady clock when a shot is due, takes
// it through the session's photo path while the source can, counts the ones it
// could not, names the shots as a series and, at the end or when asked, makes
// their video. A shot that fails while the source could take it (a full disk, a
// folder that went) stops the run; every shot taken stays. Widget-free; UI
// thread; owned by the session screen.
class TimeLapseRun : public QObject {
    Q_OBJECT
public:
    TimeLapseRun(std::shared_ptr<CameraSource> source, CaptureSeriesServices services, ShootPhoto shoot,
                 QObject* parent = nullptr);
    ~TimeLapseRun() override;

    // Starts a run; the reason when it cannot (a bad plan, one already running).
    std::optional<QString> start(const TimeLapseRequest& request);
    // Ends the run at once; its video follows when it was asked for.
    void stop();
    // Makes the video of the last run's shots now.
    void makeVideo();
    // Reads the clock and takes what is due. The run's own timer calls it; so
    // may whoever learns that time passed.
    void poll();

    // From start() until the last shot is in (also after stop(), while one is in flight).
    bool running() const { return _schedule.has_value() && (!_ended || _shotInFlight); }
    bool makingVideo() const { return _videosMaking > 0; }
    // "12 of 100 · next in 0:04" while running; empty otherwise.
    QString statusText() const;
    // The shots of the current (or last) run, in order.
    const QStringList& shots() const { return _shots; }
    int missed() const { return _schedule ? _schedule->missed() : 0; }
    // The time between two frames of the source, as seen lately; none before two frames.
    std::optional<Micros> frameInterval() const;
    // The newest video made, once one is.
    const QString& lastVideo() const { return _lastVideo; }

signals:
    void changed();
    // A sentence for the user: done, stopped and why, a video saved or failed.
    void message(const QString& text);

private:
    bool _sourceReady() const;
    void _onFrame();
    void _arm();
    QCoro::Task<> _shoot(int slot);
    void _end(const QString& text, bool video);
    // Once no shot is in flight: says how the run ended and starts its video.
    void _afterShots();
    QCoro::Task<> _makeVideo(QStringList shots, int fps);

    std::shared_ptr<CameraSource> _source;
    CaptureSeriesServices _services;
    ShootPhoto _shootPhoto;
    TimeLapseRequest _request;
    std::optional<TimeLapseSchedule> _schedule;
    QString _base;
    WallTime _startedAt;
    QStringList _shots;
    QString _lastVideo;
    bool _shotInFlight = false;
    bool _ended = true;
    bool _videoDue = false;
    QString _endText;
    int _videosMaking = 0;
    QTimer _wake;
    QTimer _countdown;
    std::optional<SteadyTime> _lastFrame;
    std::optional<Micros> _frameGap;
};

} // namespace ivro
