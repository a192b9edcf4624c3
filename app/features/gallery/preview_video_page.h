#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace ivro {

class SpinningRing;
class VideoPlaybackBar;
class VideoPlayer;

// A video's page in the preview pager. Any page but the current one shows a
// video-camera icon. The current one shows its loaded player's picture fitted
// and centred (with the playback bar under it in playback mode), or the load
// error, or a ring while the player loads. Taps and drags go on to the pager.
class PreviewVideoPage : public QWidget {
    Q_OBJECT
public:
    explicit PreviewVideoPage(QWidget* parent = nullptr);

    void setCurrent(bool current);
    bool isCurrent() const { return _current; }
    // The loaded player of this page, or none.
    void setPlayer(VideoPlayer* player);
    VideoPlayer* player() const { return _player; }
    void setError(const std::optional<QString>& error);
    void setPlaybackMode(bool playbackMode);

    VideoPlaybackBar* playbackBar() const { return _bar; }
    QLabel* errorLabel() const { return _errorLabel; }
    // Where the picture is drawn; empty when no player shows.
    QRectF videoRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _sync();

    bool _current = false;
    bool _playbackMode = false;
    QPointer<VideoPlayer> _player;
    QMetaObject::Connection _frameConnection;
    QMetaObject::Connection _changeConnection;
    std::optional<QString> _error;
    QLabel* _errorLabel;
    SpinningRing* _ring;
    VideoPlaybackBar* _bar;
};

} // namespace ivro
