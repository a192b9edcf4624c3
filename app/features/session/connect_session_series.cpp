/*
 * Ties the time-lapse and burst panel to the session: the panel gets a callback that shoots one
 * photo, and its changes go out to the capture link and the screen's own drawing. A photo runs in
 * three steps: its inputs are gathered at once, the source captures it, then the written file is
 * finished with measurements and facts. _buildSeriesPanel must run before the series queries,
 * which use the panel pointer unchecked.
 */
#include "features/session/connect_session_screen.h"

#include "core/support/background_job.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/session/capture_series_panel.h"
#include "features/session/live_session_page.h"
#include "features/session/session_photo_facts.h"

#include <QDebug>

namespace ivro {

// The session's time-lapse and burst, and the photo step they share with Take photo.

void ConnectSessionScreen::_buildSeriesPanel() {
    // The panel keeps the callback, so it holds a guarded pointer; with the screen gone, it yields
    // a finished task without a path.
    QPointer<ConnectSessionScreen> self(this);
    CaptureSeriesServices services = _options.series;
    services.device = sessionRecordingDevice(_options);
    _series = new CaptureSeriesPanel(
        _source, std::move(services),
        [self] { return self ? self->_shootPhoto() : readyTask(std::optional<QString>()); },
        _options.settings, this);
    connect(_series, &CaptureSeriesPanel::changed, this, [this] {
        if (_link && !_link->isDisposed())
            _link->hostChanged();
        if (_stillShown())
            _render();
    });
    connect(_series, &CaptureSeriesPanel::message, this, [this](const QString& text) {
        if (_stillShown())
            showChromeSnackBar(this, text);
    });
}

QCoro::Task<std::optional<QString>> ConnectSessionScreen::_shootPhoto() {
    QPointer<ConnectSessionScreen> self(this);
    // This copy keeps the camera source alive across both waits, even if the screen is destroyed
    // meanwhile.
    auto source = _source;
    // What was measured, and what the photo says about itself, are taken as
    // they are at the press.
    const std::optional<LiveViewTransformSnapshot> bake = _transform->photoBakeOrNull();
    const PhotoMeasurement measured = _live ? _live->photoMeasurement(bake) : PhotoMeasurement{};
    const PhotoFacts facts = sessionPhotoFacts(_options, bake);
    const PhotoOutput output = _options.photoFormat ? _options.photoFormat->output() : PhotoOutput{};
    auto capturing = source->capturePhotoInFormat(bake, output);
    std::optional<QString> path = co_await std::move(capturing);
    if (!path)
        co_return path;
    auto finishing = finishPhoto(*path, measured, facts);
    const QStringList problems = co_await std::move(finishing);
    for (const QString& problem : problems)
        qWarning().noquote() << "[ConnectSession] photo measurement: " + problem;
    // Problems in finishing only warn; the photo is already written, so its path is still
    // returned.
    if (self && self->_stillShown() && !problems.isEmpty())
        showChromeSnackBar(self, problems.first());
    co_return path;
}

bool ConnectSessionScreen::seriesRunning() const {
    return _series->running();
}

QString ConnectSessionScreen::seriesStatus() const {
    return _series->statusText();
}

void ConnectSessionScreen::stopSeries() {
    _series->stopAll();
}

} // namespace ivro
