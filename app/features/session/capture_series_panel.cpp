/*
 * Builds the panel for time-lapse and burst, with the button that opens it, and hands the work to
 * a TimeLapseRun and a BurstRun. Both runs' changed signals come out as the panel's own, which
 * leads to _sync, the one place that derives what is visible, enabled and written in the status
 * line. Starting a run first saves the choices to the settings, from which the constructor fills
 * the fields the next time. place sets the position, and _sync calls it again because the panel's
 * height changes with its content.
 */
#include "features/session/capture_series_panel.h"

#include "features/chrome/chrome_halo_button.h"
#include "features/chrome/chrome_style.h"
#include "features/session/live_session_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace ivro {

namespace {
constexpr ChromeGlyph timerGlyph{0xe425}; // timer

// Seconds per step of the interval's unit: seconds, minutes, hours.
constexpr int unitSeconds[] = {1, 60, 3600};

// These words are what the settings keep for the end choice, and the constructor compares against
// them. Changing one makes a saved choice unknown, and the box then stays on its first entry, a
// number of shots.
const char* endKey(TimeLapsePlan::End end) {
    switch (end) {
    case TimeLapsePlan::End::count:
        return "count";
    case TimeLapsePlan::End::duration:
        return "duration";
    case TimeLapsePlan::End::untilStopped:
        break;
    }
    return "stopped";
}

// Named for a screen reader: several of the fields stand in rows without a label.
QSpinBox* spin(const char* name, const QString& spoken, int low, int high, int value, const QString& suffix,
               QWidget* parent) {
    // std::clamp needs low <= high. A saved value outside the range is pulled to the nearest end.
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(spoken);
    box->setRange(low, high);
    box->setValue(std::clamp(value, low, high));
    box->setSuffix(suffix);
    return box;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}
} // namespace

CaptureSeriesPanel::CaptureSeriesPanel(std::shared_ptr<CameraSource> source, CaptureSeriesServices services,
                                       ShootPhoto shoot, std::shared_ptr<AppSettings> settings,
                                       QWidget* parent)
    : QWidget(parent), _settings(std::move(settings)) {
    setObjectName(QStringLiteral("seriesPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#seriesPanel { background: rgba(20, 20, 24, 235); border-radius: 12px; }"
                                 "#seriesPanel QLabel, #seriesPanel QCheckBox { color: #e8e8e8; }"));
    // Both runs take copies of the same source, services and shoot function, so none of the three
    // may be moved into the first.
    _timeLapse = new TimeLapseRun(source, services, shoot, this);
    _burst = new BurstRun(source, services, shoot, this);

    const CaptureSeriesChoices kept = _settings ? _settings->captureSeries() : CaptureSeriesChoices{};
    // The interval shows in the largest unit that holds it whole.
    const int seconds = std::clamp(kept.intervalSeconds.value_or(10), 1, 24 * 3600);
    int unit = 0;
    // Tries hours, then minutes; seconds is what remains. 7200 shows as 2 hours, 5400 as 90
    // minutes (it leaves 1800 over an hour), and 90 as 90 seconds. The clamp above keeps out 0,
    // which would divide evenly and show as 0 hours.
    for (int u = 2; u > 0; --u)
        if (seconds % unitSeconds[u] == 0) {
            unit = u;
            break;
        }
    _interval = spin("seriesInterval", QStringLiteral("Time-lapse interval"), 1, 86400,
                     seconds / unitSeconds[unit], {}, this);
    _intervalUnit = new QComboBox(this);
    _intervalUnit->setObjectName(QStringLiteral("seriesIntervalUnit"));
    _intervalUnit->setAccessibleName(QStringLiteral("Interval unit"));
    _intervalUnit->addItems({QStringLiteral("seconds"), QStringLiteral("minutes"), QStringLiteral("hours")});
    _intervalUnit->setCurrentIndex(unit);
    _end = new QComboBox(this);
    _end->setObjectName(QStringLiteral("seriesEnd"));
    _end->setAccessibleName(QStringLiteral("Time-lapse ends"));
    // Each entry carries its enum value as data, and the code reads that instead of the index, so
    // the entries can be put in another order.
    _end->addItem(QStringLiteral("after a number of shots"), int(TimeLapsePlan::End::count));
    _end->addItem(QStringLiteral("after a time"), int(TimeLapsePlan::End::duration));
    _end->addItem(QStringLiteral("when stopped"), int(TimeLapsePlan::End::untilStopped));
    const QString end = kept.end.value_or(QStringLiteral("count"));
    for (int i = 0; i < _end->count(); ++i)
        if (end == QLatin1String(endKey(TimeLapsePlan::End(_end->itemData(i).toInt()))))
            _end->setCurrentIndex(i);
    _count = spin("seriesCount", QStringLiteral("Number of shots"), 1, 100000, kept.count.value_or(100),
                  QStringLiteral(" shots"), this);
    // The field counts minutes while the settings keep seconds: the default 3600 shows as 60 min.
    // The division drops a part of a minute, and anything under one minute is raised to 1 by the
    // range.
    _duration = spin("seriesDuration", QStringLiteral("Time-lapse length in minutes"), 1, 100000,
                     kept.durationSeconds.value_or(3600) / 60, QStringLiteral(" min"), this);
    _makeVideo = new QCheckBox(QStringLiteral("Make a video at the end"), this);
    _makeVideo->setObjectName(QStringLiteral("seriesMakeVideo"));
    _makeVideo->setChecked(kept.makeVideo.value_or(true));
    _videoFps = spin("seriesVideoFps", QStringLiteral("Video frames per second"), 1, 120,
                     kept.videoFramesPerSecond.value_or(10), QStringLiteral(" fps"), this);
    _start = button("seriesStart", QStringLiteral("Start time-lapse"), this);
    _stop = button("seriesStop", QStringLiteral("Stop"), this);
    _makeVideoNow = button("seriesMakeVideoNow", QStringLiteral("Make video now"), this);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("seriesStatus"));
    _status->setWordWrap(true);
    _burstCount = spin("burstCount", QStringLiteral("Photos in a burst"), 2, BurstRun::mostShots,
                       kept.burstCount.value_or(10), QStringLiteral(" photos"), this);
    _burstStart = button("burstStart", QStringLiteral("Take burst"), this);

    auto* form = new QFormLayout;
    auto* every = new QHBoxLayout;
    every->addWidget(_interval);
    every->addWidget(_intervalUnit);
    form->addRow(QStringLiteral("Every"), every);
    form->addRow(QStringLiteral("Ends"), _end);
    form->addRow(QString(), _count);
    form->addRow(QString(), _duration);
    auto* video = new QHBoxLayout;
    video->addWidget(_makeVideo);
    video->addWidget(_videoFps);
    auto* actions = new QHBoxLayout;
    actions->addWidget(_start);
    actions->addWidget(_stop);
    actions->addWidget(_makeVideoNow);
    auto* burstRow = new QHBoxLayout;
    burstRow->addWidget(new QLabel(QStringLiteral("Burst"), this));
    burstRow->addWidget(_burstCount);
    burstRow->addWidget(_burstStart);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    auto* title = new QLabel(QStringLiteral("<b>Time-lapse</b>"), this);
    column->addWidget(title);
    column->addLayout(form);
    column->addLayout(video);
    column->addLayout(actions);
    column->addWidget(_status);
    column->addSpacing(8);
    column->addLayout(burstRow);

    // The button is a child of the panel's parent, not of the panel, so it stays visible while the
    // panel is hidden. It can therefore outlive the panel, and its action has to check for that.
    QPointer<CaptureSeriesPanel> self(this);
    _button = new ChromeHaloButton(timerGlyph, ChromeAction([self] {
                                       if (!self)
                                           return;
                                       // During a run the panel stays open whatever this says, but
                                       // the press is remembered: one press on an opened panel
                                       // makes it close when the run ends.
                                       self->_open = !self->_open;
                                       self->_sync();
                                   }),
                                   QStringLiteral("Time-lapse and burst"), 48, 72, 24, 0, parent);
    _button->setObjectName(QStringLiteral("seriesButton"));

    connect(_start, &QPushButton::clicked, this, &CaptureSeriesPanel::_startTimeLapse);
    connect(_stop, &QPushButton::clicked, this, &CaptureSeriesPanel::stopAll);
    connect(_makeVideoNow, &QPushButton::clicked, this, [this] { _timeLapse->makeVideo(); });
    connect(_burstStart, &QPushButton::clicked, this, &CaptureSeriesPanel::_startBurst);
    connect(_end, &QComboBox::currentIndexChanged, this, &CaptureSeriesPanel::_sync);
    connect(_makeVideo, &QCheckBox::toggled, this, &CaptureSeriesPanel::_sync);
    connect(_timeLapse, &TimeLapseRun::changed, this, &CaptureSeriesPanel::changed);
    connect(_timeLapse, &TimeLapseRun::message, this, &CaptureSeriesPanel::message);
    connect(_burst, &BurstRun::changed, this, &CaptureSeriesPanel::changed);
    connect(_burst, &BurstRun::message, this, &CaptureSeriesPanel::message);
    // _sync emits no changed itself, so this connection cannot loop. Listeners outside get the
    // same signal and can read statusText again.
    connect(this, &CaptureSeriesPanel::changed, this, &CaptureSeriesPanel::_sync);
    _sync();
}

QString CaptureSeriesPanel::statusText() const {
    // A running burst comes first; otherwise the time-lapse gives the text.
    if (_burst->running())
        return _burst->statusText();
    return _timeLapse->statusText();
}

void CaptureSeriesPanel::stopAll() {
    _timeLapse->stop();
}

// Reads the fields that are hidden as well. Both the count and the duration are filled in, and
// plan.end says which of them applies.
TimeLapseRequest CaptureSeriesPanel::_request() const {
    TimeLapseRequest request;
    request.plan.interval =
        std::chrono::seconds(qint64(_interval->value()) * unitSeconds[_intervalUnit->currentIndex()]);
    request.plan.end = TimeLapsePlan::End(_end->currentData().toInt());
    request.plan.count = _count->value();
    request.plan.duration = std::chrono::minutes(_duration->value());
    request.makeVideo = _makeVideo->isChecked();
    request.videoFramesPerSecond = _videoFps->value();
    return request;
}

// Saves the value of the end that is not chosen too, so switching between a count and a time later
// finds both as they were left.
void CaptureSeriesPanel::_remember() {
    if (!_settings)
        return;
    const TimeLapseRequest r = _request();
    CaptureSeriesChoices choices;
    // The fields' ranges keep this within an int: at most 86400 hours, which is 311,040,000
    // seconds. The longest duration, 100000 minutes, is 6,000,000 seconds.
    choices.intervalSeconds = int(std::chrono::duration_cast<std::chrono::seconds>(r.plan.interval).count());
    choices.end = QString::fromLatin1(endKey(r.plan.end));
    choices.count = r.plan.count;
    choices.durationSeconds = int(std::chrono::duration_cast<std::chrono::seconds>(r.plan.duration).count());
    choices.makeVideo = r.makeVideo;
    choices.videoFramesPerSecond = r.videoFramesPerSecond;
    choices.burstCount = _burstCount->value();
    _settings->setCaptureSeries(choices);
}

void CaptureSeriesPanel::_startTimeLapse() {
    // Saved before the start is tried, so the choices are kept even when the run refuses.
    _remember();
    if (const std::optional<QString> problem = _timeLapse->start(_request()))
        emit message(*problem);
    _sync();
}

void CaptureSeriesPanel::_startBurst() {
    _remember();
    if (const std::optional<QString> problem = _burst->start(_burstCount->value()))
        emit message(*problem);
    _sync();
}

// The two flags act apart: shown governs whether the button and the panel appear at all, usable
// only whether something new can be started. Hiding leaves _open as it was, so a panel that was
// open comes back open.
void CaptureSeriesPanel::setShown(bool shown, bool usable) {
    _shown = shown;
    _usable = usable;
    _sync();
}

// Works everything out from the current state instead of from what just changed, so it may be
// called at any time and as often as needed after the constructor has made the widgets.
void CaptureSeriesPanel::_sync() {
    const bool busy = running();
    const auto end = TimeLapsePlan::End(_end->currentData().toInt());
    _count->setVisible(end == TimeLapsePlan::End::count);
    _duration->setVisible(end == TimeLapsePlan::End::duration);
    _videoFps->setEnabled(_makeVideo->isChecked());
    // A run locks every choice, since it was started with the values shown. The frame rate needs
    // one thing more, the video box being ticked, and is tested here again because this loop has
    // the last word on it.
    for (QWidget* choice :
         {static_cast<QWidget*>(_interval), static_cast<QWidget*>(_intervalUnit), static_cast<QWidget*>(_end),
          static_cast<QWidget*>(_count), static_cast<QWidget*>(_duration), static_cast<QWidget*>(_makeVideo),
          static_cast<QWidget*>(_videoFps), static_cast<QWidget*>(_burstCount)})
        choice->setEnabled(!busy && (choice != _videoFps || _makeVideo->isChecked()));
    _start->setEnabled(!busy && _usable);
    _burstStart->setEnabled(!busy && _usable);
    // Stop is there for a time-lapse only; a burst ends by itself.
    _stop->setVisible(_timeLapse->running());
    // Needs shots from a series and no video already in the making.
    _makeVideoNow->setEnabled(!busy && _usable && !_timeLapse->makingVideo() &&
                              !_timeLapse->shots().isEmpty());
    QString status = statusText();
    // Once no run has anything to say, the line sums up the last series. With no shots either, it
    // is empty and the label is hidden so that it takes no room.
    if (status.isEmpty() && !_timeLapse->shots().isEmpty())
        status = QStringLiteral("Last series: %1 shots").arg(_timeLapse->shots().size());
    _status->setText(status);
    _status->setVisible(!status.isEmpty());
    _button->setVisible(_shown);
    // A running series keeps its panel open: Stop is there.
    setVisible(_shown && (_open || busy));
    // isVisibleTo asks whether the panel would show if its parent did, so the text is right even
    // while the whole page is hidden.
    _button->setToolTip(isVisibleTo(parentWidget()) ? QStringLiteral("Close time-lapse and burst")
                                                    : QStringLiteral("Time-lapse and burst"));
    if (isVisibleTo(parentWidget()))
        raise();
    // Raised after the panel, so the button stays on top and can be pressed where the two overlap.
    _button->raise();
    // Grown or shrunk (the status line comes and goes): still above its button.
    if (!_page.isEmpty())
        place(_page);
}

// Remembers the page so that _sync can place the panel again; until the first call with a real
// rectangle, _sync leaves the position alone. place must not call _sync in turn, or the two would
// call each other without end.
void CaptureSeriesPanel::place(QRect page) {
    _page = page;
    const double s = ChromeStyle::scaleOf(parentWidget());
    const QPoint at = page.topLeft() + LiveSessionPage::seriesButtonPlace(page.size(), s);
    const int x = at.x();
    const int buttonTop = at.y();
    _button->move(x, buttonTop);
    // Taken afresh each time, because the rows shown differ with the chosen end and the status
    // line.
    const QSize size = sizeHint();
    // The panel's bottom edge sits 8 scaled pixels above the button. At scale 1, with the page's
    // top at 0, the button at 600 and a height of 300, the top is 600 - 8 - 300 = 292. A height of
    // 700 would give -108, so the panel starts at 0 and reaches down over the button.
    setGeometry(x, std::max(page.top(), buttonTop - qRound(8 * s) - size.height()), size.width(),
                size.height());
}

} // namespace ivro
