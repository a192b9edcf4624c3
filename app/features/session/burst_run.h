#pragma once

#include "core/camera/camera_source.h"
#include "features/session/capture_series.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace ivro {

// One session's burst: N photos of N different frames, each taken as soon as a
// new frame has come after the one before. A shot whose pixels are those of the
// shot before (the camera sent the same frame again) is removed and taken again
// on the next frame, so no frame is kept twice. A frozen picture has no new
// frames: the burst takes one photo and says so. Widget-free; UI thread; owned by
// the session screen.
class BurstRun : public QObject {
    Q_OBJECT
public:
    static constexpr int mostShots = 100;

    BurstRun(std::shared_ptr<CameraSource> source, CaptureSeriesServices services, ShootPhoto shoot,
             QObject* parent = nullptr);

    // Starts a burst of `count` shots; the reason when it cannot.
    std::optional<QString> start(int count);
    bool running() const { return _running; }
    // "Burst 3 of 10" while running; empty otherwise.
    QString statusText() const;
    const QStringList& shots() const { return _shots; }
    // Between two shots: the next one is taken on the next new frame.
    bool waitingForFrame() const { return _running && _waitingForFrame; }

    // How long the burst waits for a new frame before it ends with what it has.
    void setFrameTimeout(int milliseconds) { _frameTimeout.setInterval(milliseconds); }

signals:
    void changed();
    void message(const QString& text);

private:
    void _onFrame();
    void _shootNext();
    QCoro::Task<> _shoot();
    void _end(const QString& text);

    std::shared_ptr<CameraSource> _source;
    CaptureSeriesServices _services;
    ShootPhoto _shootPhoto;
    QTimer _frameTimeout;
    QStringList _shots;
    QString _base;
    QByteArray _lastPixels;
    int _count = 0;
    int _repeats = 0;
    bool _running = false;
    bool _inFlight = false;
    bool _waitingForFrame = false;
    bool _frozen = false;
};

} // namespace ivro
