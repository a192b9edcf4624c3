#pragma once

#include "core/platform/video_player.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ivro {

// The one video of a preview page that has a player: it loads the player, plays
// and pauses it, stops it at its end and takes it back to its start. While in
// playback mode (from the first play until the page leaves it) the page shows
// the playback controls. Every change that shows is announced with changed().
// No widget; UI thread only.
class PreviewVideoPlayback : public QObject {
    Q_OBJECT
public:
    PreviewVideoPlayback(VideoPlayerFactory players, QObject* parent = nullptr);
    ~PreviewVideoPlayback() override;

    // Loads the player of `file`; whatever was loaded or loading goes first.
    void load(const QString& file);
    // Lets the player go, and with it the error and the playback mode.
    void clear();

    // The player once it has loaded; none before, and after a failed load.
    VideoPlayer* player() const { return _video.get(); }
    bool isLoaded() const { return _video && _video->isInitialized(); }
    bool isPlaying() const { return isLoaded() && _video->isPlaying(); }
    const std::optional<QString>& error() const { return _error; }
    bool playbackMode() const { return _playbackMode; }

    void play();
    void pause();
    // Back to the start, paused.
    void stop();
    // Pauses and leaves playback mode (the page's Close while playing).
    void leavePlayback();

    static QString errorText(const QString& error);

signals:
    void changed();

private:
    QCoro::Task<> _load(int generation, QString file);
    void _onTick();
    bool _isAtEnd() const;
    // `done` runs once the player has settled, or at once without a player.
    void _resetToStart(std::function<void()> done);
    void _autoStopAtEnd();

    VideoPlayerFactory _players;
    std::unique_ptr<VideoPlayer> _video;
    std::optional<QString> _error;
    int _generation = 0;
    bool _wasPlaying = false;
    bool _playbackMode = false;
    bool _reachedEnd = false;
    bool _autoStopping = false;
};

} // namespace ivro
