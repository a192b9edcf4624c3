/*
 * Takes a burst as a loop driven by camera frames: _shootNext spawns _shoot, which takes a photo,
 * compares its pixels with the last one kept, and then waits for _onFrame to call _shootNext
 * again. Each way out of a running burst goes through _end, which clears the state before it tells
 * the listeners. _inFlight and _waitingForFrame mark the two halves of the loop, and the frame
 * timer runs only in the waiting half, so a slow shot does not count as a missing frame.
 */
#include "features/session/burst_run.h"

#include "core/media/photo_format.h"
#include "core/support/background_job.h"
#include "core/support/spawn.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QVideoSink>

namespace ivro {

namespace {
// Repeated frames in a row after which the camera is taken to send no new ones.
constexpr int kMostRepeats = 10;

// A digest of the photo's pixels: the same frame gives the same digest whatever
// its file says about itself.
QByteArray pixelDigest(const QString& path) {
    // Four bytes per pixel whatever the file's format, so width * 4 below covers a row's pixels
    // without its padding. A photo that cannot be decoded stays null here and gives an empty
    // digest.
    const QImage image = decodePhotoFileOrNull(path).convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < image.height(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4));
    return hash.result();
}
} // namespace

BurstRun::BurstRun(std::shared_ptr<CameraSource> source, CaptureSeriesServices services, ShootPhoto shoot,
                   QObject* parent)
    : QObject(parent), _source(std::move(source)), _services(std::move(services)),
      _shootPhoto(std::move(shoot)) {
    _frameTimeout.setSingleShot(true);
    _frameTimeout.setInterval(5000);
    connect(&_frameTimeout, &QTimer::timeout, this,
            [this] { _end(QStringLiteral("The camera sent no new picture: burst ended")); });
    // Both signals may announce a frame. The first to come clears _waitingForFrame, so a second
    // one for the same frame does nothing.
    connect(_source.get(), &CameraSource::previewChanged, this, &BurstRun::_onFrame);
    if (QVideoSink* sink = _source->previewVideoSink())
        connect(sink, &QVideoSink::videoFrameChanged, this, &BurstRun::_onFrame);
}

std::optional<QString> BurstRun::start(int count) {
    if (_running)
        return QStringLiteral("A burst is already running");
    if (count < 2 || count > mostShots)
        return QStringLiteral("A burst takes 2 to %1 photos").arg(mostShots);
    if (!_source->isLive() || !_source->canCapturePhoto())
        return QStringLiteral("The camera cannot take a photo now");
    _running = true;
    _frozen = _source->isFrozen();
    // A frozen source sends nothing to wait for, so the goal becomes one shot and the loop ends
    // after it.
    _count = _frozen ? 1 : count;
    _repeats = 0;
    _shots.clear();
    _lastPixels.clear();
    _base = _services.paths.timestamp();
    _shootNext();
    return std::nullopt;
}

QString BurstRun::statusText() const {
    return _running ? QStringLiteral("Burst %1 of %2").arg(_shots.size()).arg(_count) : QString();
}

void BurstRun::_onFrame() {
    if (!_running || !_waitingForFrame)
        return;
    _waitingForFrame = false;
    _frameTimeout.stop();
    _shootNext();
}

void BurstRun::_shootNext() {
    if (!_running || _inFlight)
        return;
    if (_source->isBusy()) {
        // Another photo runs; the next frame tries again.
        _waitingForFrame = true;
        _frameTimeout.start();
        return;
    }
    spawn(_shoot(), "burst shot");
}

QCoro::Task<> BurstRun::_shoot() {
    QPointer<BurstRun> self(this);
    // The coroutine keeps its own hold on the source, and tests self after each await before it
    // touches a member, since the burst may be deleted while a shot or a digest is under way.
    auto source = _source;
    _inFlight = true;
    emit changed();
    std::optional<QString> path;
    try {
        auto taking = _shootPhoto();
        path = co_await std::move(taking);
    } catch (...) {
        // Ended below as a failed shot: a burst must never wait for it forever.
        qWarning().noquote() << "[Burst] shot failed:" << currentExceptionText();
    }
    if (!self)
        co_return;
    if (!path) {
        _inFlight = false;
        _end(QStringLiteral("Burst stopped: ") + source->statusMessage());
        co_return;
    }
    const QString taken = *path;
    auto digestJob = [taken] { return pixelDigest(taken); };
    auto digesting = runInBackground(std::move(digestJob));
    auto caught = captureOutcome(std::move(digesting));
    const Outcome<QByteArray> digest = co_await std::move(caught);
    if (!self)
        co_return;
    _inFlight = false;
    // A failed digest counts as empty, and an empty one never matches: when in doubt the photo is
    // kept, not removed.
    const QByteArray pixels = digest.value.value_or(QByteArray());
    if (!pixels.isEmpty() && pixels == _lastPixels) {
        // The frame of the shot before, sent again: not a new photo.
        QFile::remove(taken);
        // Counts repeats in a row, since a kept photo sets it back to 0. The tenth repeat ends the
        // burst; up to the ninth, the next frame is tried.
        if (++_repeats >= kMostRepeats) {
            _end(QStringLiteral("The camera keeps sending the same picture: burst ended"));
            co_return;
        }
    } else {
        _repeats = 0;
        _lastPixels = pixels;
        // The number comes from the photos kept, so removed repeats leave no gap: with 3 kept, the
        // next one is 0004.
        _shots.append(nameSeriesPhoto(taken, _base, int(_shots.size()) + 1));
    }
    if (_shots.size() >= _count) {
        _end(_frozen ? QStringLiteral("The picture is frozen: one photo taken, no new frames for a burst")
                     : QStringLiteral("Burst saved: %1 photos").arg(_shots.size()));
        co_return;
    }
    // Set only now, after the digest: frames that came during the shot or the hashing were
    // ignored, so the next shot needs a frame that arrives from here on.
    _waitingForFrame = true;
    _frameTimeout.start();
    emit changed();
}

void BurstRun::_end(const QString& text) {
    if (!_running)
        return;
    _running = false;
    _waitingForFrame = false;
    _frameTimeout.stop();
    QString sentence = text;
    // A burst that ended early says how far it got, such as "(3 of 10 taken)".
    if (_shots.size() < _count && !_frozen)
        sentence += QStringLiteral(" (%1 of %2 taken)").arg(_shots.size()).arg(_count);
    emit message(sentence);
    emit changed();
}

} // namespace ivro
