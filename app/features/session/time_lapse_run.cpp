#include "features/session/time_lapse_run.h"

#include "core/media/photo_series_video.h"
#include "core/support/errors.h"
#include "core/support/spawn.h"

#include <QDebug>
#include <QPointer>
#include <QVideoSink>

#include <algorithm>
#include <utility>

namespace ivro {

TimeLapseRun::TimeLapseRun(std::shared_ptr<CameraSource> source, CaptureSeriesServices services,
                           ShootPhoto shoot, QObject* parent)
    : QObject(parent), _source(std::move(source)), _services(std::move(services)),
      _shootPhoto(std::move(shoot)) {
    _wake.setSingleShot(true);
    _wake.setTimerType(Qt::PreciseTimer);
    connect(&_wake, &QTimer::timeout, this, &TimeLapseRun::poll);
    _countdown.setInterval(1000);
    connect(&_countdown, &QTimer::timeout, this, &TimeLapseRun::changed);
    connect(_source.get(), &CameraSource::previewChanged, this, &TimeLapseRun::_onFrame);
    if (QVideoSink* sink = _source->previewVideoSink())
        connect(sink, &QVideoSink::videoFrameChanged, this, &TimeLapseRun::_onFrame);
}

TimeLapseRun::~TimeLapseRun() = default;

void TimeLapseRun::_onFrame() {
    const SteadyTime now = _services.clock->steadyNow();
    if (_lastFrame) {
        const Micros gap = std::chrono::duration_cast<Micros>(now - *_lastFrame);
        // Smoothed, so one late frame does not refuse a sound interval.
        _frameGap = _frameGap ? Micros((_frameGap->count() * 7 + gap.count()) / 8) : gap;
    }
    _lastFrame = now;
}

std::optional<Micros> TimeLapseRun::frameInterval() const {
    return _frameGap;
}

bool TimeLapseRun::_sourceReady() const {
    return !_shotInFlight && _source->isLive() && _source->canCapturePhoto() && !_source->isBusy();
}

std::optional<QString> TimeLapseRun::start(const TimeLapseRequest& request) {
    if (running())
        return QStringLiteral("A time-lapse is already running");
    if (std::optional<QString> problem = timeLapsePlanProblem(request.plan, frameInterval()))
        return problem;
    if (request.makeVideo && (request.videoFramesPerSecond < 1 || request.videoFramesPerSecond > 120))
        return QStringLiteral("The video's frame rate must be between 1 and 120");
    _request = request;
    _shots.clear();
    _ended = false;
    _base = _services.paths.timestamp();
    _startedAt = _services.clock->now();
    _schedule.emplace(request.plan, _services.clock->steadyNow());
    _countdown.start();
    poll();
    return std::nullopt;
}

void TimeLapseRun::stop() {
    if (!_schedule || _ended)
        return;
    _end(QStringLiteral("Time-lapse stopped"), true);
}

void TimeLapseRun::_arm() {
    const Micros wait =
        std::chrono::duration_cast<Micros>(_schedule->nextShotAt() - _services.clock->steadyNow());
    // Rounded up: a wake-up before the shot is due would find nothing to do.
    _wake.start(int(std::clamp<qint64>((wait.count() + 999) / 1000, 0, 24LL * 3600 * 1000)));
}

void TimeLapseRun::poll() {
    if (_ended)
        return;
    const std::optional<int> slot = _schedule->due(_services.clock->steadyNow(), _sourceReady());
    if (slot)
        spawn(_shoot(*slot), "time-lapse shot");
    // A shot that is already in may have ended the run.
    if (_ended)
        return;
    if (_schedule->finished()) {
        // With a shot in flight, its end ends the run.
        if (!_shotInFlight)
            _end(QStringLiteral("Time-lapse done"), true);
        return;
    }
    _arm();
    emit changed();
}

QCoro::Task<> TimeLapseRun::_shoot(int slot) {
    QPointer<TimeLapseRun> self(this);
    auto source = _source;
    _shotInFlight = true;
    std::optional<QString> path;
    try {
        auto taking = _shootPhoto();
        path = co_await std::move(taking);
    } catch (...) {
        // A shot that threw is a shot that failed; the run must not wait for it forever.
        qWarning().noquote() << "[TimeLapse] shot failed:" << currentExceptionText();
    }
    if (!self)
        co_return;
    _shotInFlight = false;
    if (path) {
        _shots.append(nameSeriesPhoto(*path, _base, slot + 1));
    } else {
        _schedule->shotMissed();
        // The source could take it and did not: the disk, not the camera. Going
        // on would fail every shot the same way.
        if (!_ended && source->isLive() && source->canCapturePhoto())
            _end(QStringLiteral("Time-lapse stopped: ") + source->statusMessage(), false);
    }
    if (!_ended && _schedule->finished())
        _end(QStringLiteral("Time-lapse done"), true);
    _afterShots();
    emit changed();
}

void TimeLapseRun::_end(const QString& text, bool video) {
    _ended = true;
    _schedule->stop();
    _wake.stop();
    _countdown.stop();
    _videoDue = video && _request.makeVideo;
    _endText = text;
    // With a shot in flight this waits for it, so the count said is the final one.
    _afterShots();
}

void TimeLapseRun::_afterShots() {
    if (_shotInFlight || _endText.isEmpty())
        return;
    QString sentence =
        _endText + QStringLiteral(" — %1 shot%2 kept").arg(_shots.size()).arg(_shots.size() == 1 ? "" : "s");
    if (_schedule->missed() > 0)
        sentence += QStringLiteral(", %1 missed").arg(_schedule->missed());
    _endText.clear();
    emit message(sentence);
    if (std::exchange(_videoDue, false))
        makeVideo();
    emit changed();
}

void TimeLapseRun::makeVideo() {
    if (_shots.isEmpty() || !_services.makeEncoder)
        return;
    spawn(_makeVideo(_shots, _request.videoFramesPerSecond), "time-lapse video");
}

QCoro::Task<> TimeLapseRun::_makeVideo(QStringList shots, int fps) {
    QPointer<TimeLapseRun> self(this);
    ++_videosMaking;
    emit changed();
    // Everything the making needs is its own: the window may close meanwhile.
    std::shared_ptr<RgbaMp4Encoder> encoder = _services.makeEncoder();
    // The video says when its series began and from what, as a recording does.
    if (encoder)
        encoder->setRecordingFacts({_startedAt, _services.device});
    auto making = makePhotoSeriesVideo(std::move(encoder), _services.paths, std::move(shots), fps);
    auto caught = captureOutcome(std::move(making));
    auto outcome = co_await std::move(caught);
    if (!self)
        co_return;
    --_videosMaking;
    if (outcome.value) {
        _lastVideo = outcome.value->path;
        emit message(QStringLiteral("Time-lapse video saved"));
    } else {
        emit message(QStringLiteral("The time-lapse video failed: ") + outcome.error);
    }
    emit changed();
}

QString TimeLapseRun::statusText() const {
    if (!running())
        return makingVideo() ? QStringLiteral("Making the time-lapse video…") : QString();
    const Micros untilNext =
        std::chrono::duration_cast<Micros>(_schedule->nextShotAt() - _services.clock->steadyNow());
    // Shots saved, not the one being taken.
    return timeLapseStatusText(int(_shots.size()), _schedule->missed(), _request.plan.shots(), untilNext);
}

} // namespace ivro
