#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace ivro {

// A player for one local video file: the little the preview page needs of the
// platform's playback facility, so a double can stand in for it in tests. The
// Qt Multimedia implementation is qtVideoPlayers(). UI thread.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the file paused at 0:00 (its first picture on its way). Fails
    // (IvroError) with the platform's text when the file cannot be played.
    virtual QCoro::Task<> initialize() = 0;

    virtual bool isInitialized() const = 0;
    virtual bool isPlaying() const = 0;
    // Played through to the end; cleared by the next play or seek.
    virtual bool isCompleted() const = 0;
    virtual std::chrono::milliseconds position() const = 0;
    virtual std::chrono::milliseconds duration() const = 0;
    // Width ÷ height of the picture; 0 while unknown.
    virtual double aspectRatio() const = 0;
    // The picture to show now; null before the first one.
    virtual QImage currentFrame() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekTo(std::chrono::milliseconds position) = 0;

signals:
    // Any change of state, position, duration or completion.
    void changed();
    // A new picture is ready.
    void frameChanged();
};

// Makes the player of one file (not initialised yet).
using VideoPlayerFactory = std::function<std::unique_ptr<VideoPlayer>(const QString& file)>;

// Players on Qt Multimedia (GStreamer on Linux, Media Foundation on Windows).
// `loadTimeout` bounds initialize() for a file the backend neither opens nor refuses.
VideoPlayerFactory qtVideoPlayers(std::chrono::milliseconds loadTimeout = std::chrono::seconds(15));

} // namespace ivro
