/*
 * Runs one video player from loading to its end and back to its start. load() begins with clear(),
 * which raises a generation count, then starts a coroutine that hands over the initialized player
 * only if the count still matches. From then on the player's changed() signal drives _onTick(),
 * which looks for the end and for flips between playing and paused. Both stop() and the stop at
 * the end go through _resetToStart(), which finishes on a 50 ms timer.
 */
#include "features/gallery/preview_video_playback.h"

#include "core/support/tasks.h"

#include <QPointer>
#include <QTimer>

namespace ivro {

using namespace std::chrono_literals;

PreviewVideoPlayback::PreviewVideoPlayback(VideoPlayerFactory players, QObject* parent)
    : QObject(parent), _players(std::move(players)) {}

PreviewVideoPlayback::~PreviewVideoPlayback() {
    clear();
}

QString PreviewVideoPlayback::errorText(const QString& error) {
    return QStringLiteral("Could not play this video: ") + error;
}

void PreviewVideoPlayback::load(const QString& file) {
    clear();
    // clear() has just raised _generation, so this load gets a number of its own. On a fresh
    // object load(a) gets 1 and load(b) gets 2; when a finishes it finds 1 against 2 and drops its
    // player.
    spawn(_load(_generation, file), "load video");
}

void PreviewVideoPlayback::clear() {
    // A load still running finds itself stale.
    ++_generation;
    _error.reset();
    _wasPlaying = false;
    _playbackMode = false;
    _reachedEnd = false;
    _autoStopping = false;
    if (_video) {
        // Disconnecting first keeps a signal sent during the player's destruction from reaching
        // _onTick().
        disconnect(_video.get(), nullptr, this, nullptr);
        _video.reset();
    }
}

QCoro::Task<> PreviewVideoPlayback::_load(int generation, QString file) {
    QPointer<PreviewVideoPlayback> self(this);
    // The player belongs to this load until it is shown; a stale load drops it.
    std::unique_ptr<VideoPlayer> player = _players ? _players(file) : nullptr;
    Outcome<bool> loaded;
    if (player) {
        auto initialize = player->initialize();
        loaded = co_await captureOutcome(std::move(initialize));
    } else {
        loaded.error = QStringLiteral("no video player");
    }
    // The object may have been destroyed during the wait, so self has to be tested before the
    // member _generation is read.
    if (!self || generation != _generation)
        co_return;
    if (!loaded.ok()) {
        _error = errorText(loaded.error);
        emit changed();
        co_return;
    }
    _video = std::move(player);
    connect(_video.get(), &VideoPlayer::changed, this, &PreviewVideoPlayback::_onTick);
    _wasPlaying = _video->isPlaying();
    emit changed();
}

void PreviewVideoPlayback::_onTick() {
    if (!_video)
        return;
    if (_video->isInitialized() && !_autoStopping) {
        if (_isAtEnd())
            _reachedEnd = true;
        if (_reachedEnd && (_video->isPlaying() || _isAtEnd())) {
            // Set before the reset, because pausing or seeking may make the player report again;
            // that nested _onTick() must not start a second reset.
            _autoStopping = true;
            _autoStopAtEnd();
        }
    }
    if (_video && _video->isPlaying() != _wasPlaying) {
        _wasPlaying = _video->isPlaying();
        emit changed();
    }
}

bool PreviewVideoPlayback::_isAtEnd() const {
    if (!isLoaded())
        return false;
    if (_video->isCompleted())
        return true;
    const auto duration = _video->duration();
    const auto position = _video->position();
    if (duration.count() <= 0)
        return false;
    if (position >= duration)
        return true;
    // A playing video counts as ended in its last 100 ms: at 9920 of 10000 ms, 80 ms are left and
    // it stops. Paused at the same place it has not ended.
    const auto left = duration - position;
    return _video->isPlaying() && left.count() >= 0 && left <= 100ms;
}

void PreviewVideoPlayback::_resetToStart(std::function<void()> done) {
    VideoPlayer* player = _video.get();
    if (!player) {
        if (done)
            done();
        return;
    }
    QPointer<VideoPlayer> guard(player);
    player->pause();
    player->seekTo(0ms);
    player->pause();
    // Some backends report "playing" for a moment after a seek at the end. A
    // timer owned by this object rather than a suspended coroutine: one that is
    // still waiting when the page (or the program) goes would never be resumed
    // and its frame would be lost.
    QTimer::singleShot(50ms, this, [this, guard, player, done = std::move(done)] {
        // The guard goes null with its player, so a new player at the same address is not mistaken
        // for the old one. `done` runs in either case.
        if (guard && _video.get() == player) {
            player->pause();
            _wasPlaying = player->isPlaying();
            _playbackMode = true;
            emit changed();
        }
        if (done)
            done();
    });
}

void PreviewVideoPlayback::_autoStopAtEnd() {
    _resetToStart([this] { _autoStopping = false; });
}

void PreviewVideoPlayback::play() {
    if (!isLoaded())
        return;
    // The end flags go first; otherwise the next report of a playing video would find _reachedEnd
    // still set and stop it again.
    _reachedEnd = false;
    _autoStopping = false;
    if (_isAtEnd())
        _video->seekTo(0ms);
    _video->play();
    _playbackMode = true;
    emit changed();
}

void PreviewVideoPlayback::pause() {
    if (!isLoaded())
        return;
    _video->pause();
    emit changed();
}

void PreviewVideoPlayback::stop() {
    if (!isLoaded())
        return;
    _reachedEnd = false;
    _autoStopping = false;
    _resetToStart({});
}

void PreviewVideoPlayback::leavePlayback() {
    if (isLoaded())
        _video->pause();
    _playbackMode = false;
}

} // namespace ivro
