#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace ivro::devsim {

// Paces frames at a fixed rate without drift: tick k is due at start + k × period,
// whatever the time each tick took. When it falls more than a period behind it
// starts counting afresh instead of sending a burst to catch up.
class FrameTicker : public QObject {
    Q_OBJECT
public:
    explicit FrameTicker(double fps, QObject* parent = nullptr);

    // 0 < fps <= maxRate; the next tick follows the new rate.
    void setRate(double fps);
    double rate() const { return _fps; }
    static constexpr double maxRate = 240;

    // Ticks only while active (while someone watches the stream).
    void setActive(bool active);
    bool isActive() const { return _active; }

signals:
    void tick();

private:
    void _restart();
    void _scheduleNext();
    void _onTimer();

    double _fps;
    bool _active = false;
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _originNs = 0;
    quint64 _ticks = 0;
};

} // namespace ivro::devsim
