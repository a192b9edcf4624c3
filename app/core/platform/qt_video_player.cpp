#include "core/platform/video_player.h"

#include "core/support/tasks.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace ivro {

namespace {

using std::chrono::milliseconds;

class QtVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    QtVideoPlayer(const QString& file, milliseconds loadTimeout) : _file(file), _loadTimeout(loadTimeout) {
        _player.setVideoSink(&_sink);
        _player.setAudioOutput(&_audio);
        connect(&_player, &QMediaPlayer::mediaStatusChanged, this, &QtVideoPlayer::_onStatus);
        connect(&_player, &QMediaPlayer::errorOccurred, this, &QtVideoPlayer::_onError);
        connect(&_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayer::changed);
        connect(&_player, &QMediaPlayer::positionChanged, this, &VideoPlayer::changed);
        connect(&_player, &QMediaPlayer::durationChanged, this, &VideoPlayer::changed);
        connect(&_sink, &QVideoSink::videoFrameChanged, this, &QtVideoPlayer::_onFrame);
        _loadProgress.setSingleShot(true);
    }

    ~QtVideoPlayer() override {
        // Signals of a player being torn down must not reach a half-destroyed us.
        disconnect(&_player, nullptr, this, nullptr);
        disconnect(&_sink, nullptr, this, nullptr);
    }

    QCoro::Task<> initialize() override {
        // This object stays alive while this runs: its owner awaits it.
        _player.setSource(QUrl::fromLocalFile(_file));
        const auto deadline = std::chrono::steady_clock::now() + _loadTimeout;
        while (!_isLoaded()) {
            if (!_error.isEmpty())
                throw IvroError(_error);
            if (_player.mediaStatus() == QMediaPlayer::InvalidMedia)
                throw IvroError(QStringLiteral("the file is not a playable video"));
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !co_await awaitSignal(&_loadProgress, &QTimer::timeout, left))
                throw IvroError(QStringLiteral("the video did not open in time"));
        }
        _initialized = true;
        // Pausing from stopped prerolls the pipeline, so the first picture shows.
        _player.pause();
        emit changed();
    }

    bool isInitialized() const override { return _initialized; }
    bool isPlaying() const override { return _player.playbackState() == QMediaPlayer::PlayingState; }
    bool isCompleted() const override { return _completed; }
    milliseconds position() const override { return milliseconds(_player.position()); }
    milliseconds duration() const override { return milliseconds(_player.duration()); }

    double aspectRatio() const override {
        QSize size = _frameSize;
        if (size.isEmpty())
            size = _player.metaData().value(QMediaMetaData::Resolution).toSize();
        return size.isEmpty() ? 0.0 : double(size.width()) / size.height();
    }

    QImage currentFrame() const override {
        if (_image.isNull() && _frame.isValid())
            _image = _frame.toImage();
        return _image;
    }

    void play() override {
        _completed = false;
        _player.play();
        emit changed();
    }
    void pause() override {
        _player.pause();
        emit changed();
    }
    void seekTo(milliseconds position) override {
        _completed = false;
        _player.setPosition(position.count());
        emit changed();
    }

private:
    bool _isLoaded() const {
        const QMediaPlayer::MediaStatus status = _player.mediaStatus();
        return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
               status == QMediaPlayer::BufferingMedia;
    }

    void _onStatus(QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            _completed = true;
        _loadProgress.start(0);
        emit changed();
    }

    void _onError(QMediaPlayer::Error, const QString& text) {
        // The first error names the cause; GStreamer follows it with a generic one.
        if (_error.isEmpty())
            _error = text.isEmpty() ? QStringLiteral("unknown playback error") : text;
        _loadProgress.start(0);
        emit changed();
    }

    void _onFrame(const QVideoFrame& frame) {
        // The backend sends an empty frame when it tears down: keep the last picture.
        if (!frame.isValid())
            return;
        _frame = frame;
        _frameSize = frame.size();
        _image = QImage(); // converted when someone draws it
        emit frameChanged();
    }

    QString _file;
    milliseconds _loadTimeout;
    // The player goes first: it holds on to its sink and output until then.
    QVideoSink _sink;
    QAudioOutput _audio;
    QMediaPlayer _player;
    QVideoFrame _frame;
    QSize _frameSize;
    mutable QImage _image;
    QString _error;
    // Wakes initialize() from the event loop, never inside the player's own
    // signals: a failed load may delete this player as soon as it resumes.
    QTimer _loadProgress;
    bool _initialized = false;
    bool _completed = false;
};

} // namespace

VideoPlayerFactory qtVideoPlayers(milliseconds loadTimeout) {
    return [loadTimeout](const QString& file) -> std::unique_ptr<VideoPlayer> {
        return std::make_unique<QtVideoPlayer>(file, loadTimeout);
    };
}

} // namespace ivro

#include "qt_video_player.moc"
