/*
 * Steers the application without a user, as environment variables ask. A timer calls tick() every
 * 50 ms, and each tick looks at the window's widgets and the camera source afresh and takes
 * whatever step has become possible. Flags and clocks remember what has been done, so a step that
 * is not yet possible is simply tried again on a later tick. Paint statistics can be appended to a
 * file along the way.
 */
#include "features/shell/unattended_run.h"

#include "core/support/tasks.h"
#include "features/camera/live_view_transform_layer.h"
#include "features/shell/app_shell.h"
#include "features/shell/live_capture_controller.h"
#include "features/shell/source_choice_screen.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace ivro {

namespace {

using namespace std::chrono_literals;

class UnattendedRun {
public:
    UnattendedRun(QWidget* window, bool autostartWifi, std::optional<double> recordSeconds, bool autoGallery,
                  const QString& statsPath)
        : _window(window), _autostartWifi(autostartWifi), _recordSeconds(recordSeconds),
          _autoGallery(autoGallery) {
        if (!statsPath.isEmpty()) {
            _stats = std::make_unique<QFile>(statsPath);
            // A file that cannot be opened turns the statistics off and leaves the rest of the run
            // as it is.
            if (!_stats->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
                _stats.reset();
        }
        _clock.start();
    }

    // The controller is looked up on each tick because the shell may not exist yet. Statistics
    // come last, so a line shows the state after this tick's steps.
    void tick() {
        if (!_window)
            return;
        if (_autostartWifi && !_wifiPressed)
            _pressWifi();
        LiveCaptureController* controller = _controller();
        if (_recordSeconds && controller)
            _steerRecording(*controller);
        if (_autoGallery && !_galleryOpened && controller)
            _openGallery(*controller);
        if (_stats)
            _writeStats(controller);
    }

private:
    void _pressWifi() {
        auto* button = _window->findChild<SourceMethodButton*>(QStringLiteral("sourceButton_Wi-Fi"));
        if (!button || !button->isVisible() || !button->isEnabled())
            return;
        // The path of a click and of the keys on the focused button.
        button->click();
        _wifiPressed = true;
    }

    void _openGallery(const LiveCaptureController& controller) {
        const CameraSource* source = controller.source();
        // Being live is not enough: the gallery waits until at least one picture has been painted.
        if (!source || !source->isLive() || _newPicturesPainted() == 0)
            return;
        auto* button = _window->findChild<QAbstractButton*>(QStringLiteral("galleryButton"));
        if (!button || !button->isVisible() || !button->isEnabled())
            return;
        button->click();
        _galleryOpened = true;
    }

    LiveCaptureController* _controller() const {
        auto* shell = _window->findChild<AppShell*>();
        return shell ? shell->controller() : nullptr;
    }

    // Sums the layers that exist now, so the total can fall when a layer is destroyed.
    quint64 _newPicturesPainted() const {
        quint64 painted = 0;
        for (const LiveViewTransformLayer* layer : _window->findChildren<LiveViewTransformLayer*>())
            painted += layer->newPicturesPainted();
        return painted;
    }

    // Runs one recording at most. _recordClock is invalid until a recording has been seen; once it
    // is valid, finding no recording means that it has ended. While there is no source, nothing is
    // decided.
    void _steerRecording(LiveCaptureController& controller) {
        const CameraSource* source = controller.source();
        if (_recordStopped || !source)
            return;
        if (source->isRecording()) {
            if (!_recordClock.isValid())
                _recordClock.start();
            // A setting of 2.5 stops at the first tick at or after 2500 ms on which the source is
            // not busy. The flag is set before the call, so no later tick asks again.
            if (!source->isBusy() && _recordClock.elapsed() >= qint64(*_recordSeconds * 1000)) {
                _recordStopped = true;
                spawn(controller.stopRecord(), "unattended stop");
            }
            return;
        }
        // A recording that ended without us (a lost stream) is not started again.
        if (_recordClock.isValid())
            return;
        // Live comes a moment before the first frame a recording starts from; a
        // start refused for want of one is asked again a second later.
        if (!source->isLive() || source->isBusy() || _newPicturesPainted() == 0)
            return;
        // The clock is invalid before the first request, which therefore goes out at once; later
        // ones are at least a second apart.
        if (_startAsked.isValid() && _startAsked.elapsed() < 1000)
            return;
        _startAsked.start();
        spawn(controller.startRecord(), "unattended record");
    }

    // Writes the milliseconds since the run began, the pictures painted, and the recording and
    // saving flags: "12040 360 1 0". Saving rules out recording, so the two flags are not both 1.
    // A change of either flag writes a line at once.
    void _writeStats(LiveCaptureController* controller) {
        const CameraSource* source = controller ? controller->source() : nullptr;
        const bool recording = source && source->isRecording() && !source->isSavingVideo();
        const bool saving = source && source->isSavingVideo();
        const qint64 now = _clock.elapsed();
        if (now < _nextStatsAt && recording == _wasRecording && saving == _wasSaving)
            return;
        // Rounds up to the next full second: a line written at 12040 puts the next regular one at
        // 13000, so late ticks do not add up to a drift.
        _nextStatsAt = now - now % 1000 + 1000;
        _wasRecording = recording;
        _wasSaving = saving;
        _stats->write(QStringLiteral("%1 %2 %3 %4\n")
                          .arg(now)
                          .arg(_newPicturesPainted())
                          .arg(recording ? 1 : 0)
                          .arg(saving ? 1 : 0)
                          .toUtf8());
        // Lets another process read the line at once and keeps it if this process is killed.
        _stats->flush();
    }

    QPointer<QWidget> _window;
    bool _autostartWifi = false;
    std::optional<double> _recordSeconds;
    std::unique_ptr<QFile> _stats;
    QElapsedTimer _clock;
    QElapsedTimer _recordClock; // from when the recording was first seen
    QElapsedTimer _startAsked;
    bool _autoGallery = false;
    bool _wifiPressed = false;
    bool _galleryOpened = false;
    bool _recordStopped = false;
    // Starting at 0 makes the first tick write a line.
    qint64 _nextStatsAt = 0;
    bool _wasRecording = false;
    bool _wasSaving = false;
};

} // namespace

void startUnattendedRun(QWidget* window) {
    const bool autostartWifi = qEnvironmentVariable("IVRO_AUTOSTART") == QLatin1String("wifi");
    bool ok = false;
    const double seconds = qEnvironmentVariable("IVRO_AUTORECORD").toDouble(&ok);
    // Text that is no number, zero and negative values all mean no recording.
    const std::optional<double> recordSeconds = ok && seconds > 0 ? std::optional(seconds) : std::nullopt;
    const bool autoGallery = qEnvironmentVariable("IVRO_AUTOGALLERY") == QLatin1String("1");
    const QString statsPath = qEnvironmentVariable("IVRO_PAINT_STATS");
    if (!window || (!autostartWifi && !recordSeconds && !autoGallery && statsPath.isEmpty()))
        return;
    auto run = std::make_shared<UnattendedRun>(window, autostartWifi, recordSeconds, autoGallery, statsPath);
    auto* timer = new QTimer(window);
    // Often enough that a start or end of recording is written within a few
    // frames of a 30 fps stream.
    timer->setInterval(50ms);
    // The connection's lambda holds the only lasting reference to the run, so the run lives as
    // long as the timer, which the window owns.
    QObject::connect(timer, &QTimer::timeout, window, [run] { run->tick(); });
    timer->start();
}

} // namespace ivro
