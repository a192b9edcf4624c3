#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

class QSlider;

namespace ivro {

class VideoPlayer;

// "1:05" below an hour, "1:02:05" from one hour; negative counts as 0.
QString formatPlaybackTime(std::chrono::milliseconds duration);

// A time in a fixed-width box, each digit in a cell as wide as the widest digit,
// so the text does not wobble while it counts.
class PlaybackTimeLabel : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackTimeLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
};

// The playback bar of one player: position, slider, duration. It follows the
// player on every change, except while the user drags the slider: then it shows
// the dragged position, and letting go seeks there. Whole milliseconds
// throughout; the slider is enabled only for a duration of at least 1 ms.
// Children: playbackPosition, playbackSlider, playbackDuration.
class VideoPlaybackBar : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlaybackBar(QWidget* parent = nullptr);

    void setPlayer(VideoPlayer* player);
    VideoPlayer* player() const { return _player; }

    // Shows `position` of `duration` (ms); ignored while dragging.
    void showTime(std::chrono::milliseconds position, std::chrono::milliseconds duration);
    bool isDragging() const { return _dragging; }
    QSlider* slider() const { return _slider; }
    QString positionText() const;
    QString durationText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _fromPlayer();
    void _present(qint64 positionMs, qint64 durationMs);
    void _applyScale();

    QPointer<VideoPlayer> _player;
    QMetaObject::Connection _playerConnection;
    PlaybackTimeLabel* _position;
    PlaybackTimeLabel* _duration;
    QSlider* _slider;
    bool _dragging = false;
    qint64 _dragPosition = 0;
    qint64 _durationMs = 0;
};

} // namespace ivro
